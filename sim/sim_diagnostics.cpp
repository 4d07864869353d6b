#include <cmath>
#include <numbers>

#include "sim/sim_module.h"

// Diagnostic polls (0x02, 0x12): the module answers with its 256-byte diagnostic frame, byte 0
// echoing the request's code.
namespace {
constexpr int kFrameBytes = 256;
constexpr int kShortFrameBytes = 128;
constexpr quint8 kTestPollCode = 0x12;

// Frame offsets.
constexpr int kFirmware = 2;
constexpr int kServo = 6;
constexpr int kSpeed = 10;
constexpr int kPwm = 11;
constexpr int kBrakePwm = 12;
constexpr int kMotorCurrent = 13;
constexpr int kOutputCurrent = 14;
constexpr int kOutputs = 15;
constexpr int kData = 31;
constexpr int kInputs = 61;
constexpr int kErrorCode = 62;
constexpr int kRoadTrainId = 65;

void put(QByteArray& frame, int offset, int value) {
    frame[offset] = char(quint8(value & 0xFF));
}

// What a module does on its own: the test step picks outputs, the test slider (in the production
// test) drives servos and motor from one end through rest (100) to the other, otherwise the servos
// and the motor sweep; the inputs change as if an operator pressed the buttons in turn.
void animate(QByteArray& frame, const QByteArray& firmware_version, int tick, const SimRequest& request) {
    // "V1.01a": major, minor, patch, suffix
    if (firmware_version.size() >= 6) {
        put(frame, kFirmware, firmware_version[1]);
        put(frame, kFirmware + 1, firmware_version[3]);
        put(frame, kFirmware + 2, firmware_version[4]);
        put(frame, kFirmware + 3, firmware_version[5]);
    }
    const double phase = tick * 2.0 * std::numbers::pi;
    int speed = 0;
    if (request.code == kTestPollCode) {
        const int slider = qMin<int>(request.p2, 200);
        for (int i = 0; i < 4; ++i) put(frame, kServo + i, 100 + slider / 2);
        speed = slider - 100;
    } else {
        for (int i = 0; i < 4; ++i)
            put(frame, kServo + i,
                int(std::lround(150 + 50 * std::sin(phase / 160.0 + i * std::numbers::pi / 2))));
        speed = int(std::lround(100 * std::sin(phase / 400.0)));
    }
    put(frame, kSpeed, speed);
    put(frame, kPwm, speed * 9 / 10);
    put(frame, kBrakePwm, speed == 0 ? 100 : 0);
    put(frame, kMotorCurrent, std::abs(speed) / 8);

    int lit = 0;
    for (int n = 0; n < 16; ++n) {
        bool on = false;
        if (request.p1 >= 1 && request.p1 <= 8)
            on = n / 2 == request.p1 - 1;
        else if (request.code != kTestPollCode)
            on = n < 2 || n == (tick / 4) % 16;
        put(frame, kOutputs + n, on ? 1 : 0);
        lit += on;
    }
    put(frame, kOutputCurrent, lit * 4);
    for (int i = 0; i < 30; ++i) put(frame, kData + i, (tick / 2 + i * 7) % 256);
    put(frame, kInputs, (tick / 12) % 8);
    put(frame, kErrorCode, 0);
    put(frame, kRoadTrainId, 1);
}

// The display's worst case: every number moves on every poll, by steps that do not come back for
// many polls, so that any two polls show different numbers. Each indicator is on for two polls and
// off for two (a pattern of four, shifted per indicator): a display that shows every second poll
// sees every one of them change, one that shows every poll sees half of them change.
void change_every_value(QByteArray& frame, int tick) {
    put(frame, kFirmware, '0' + tick % 10);
    put(frame, kFirmware + 1, '0' + (tick / 10) % 10);
    put(frame, kFirmware + 2, '0' + (tick + 5) % 10);
    put(frame, kFirmware + 3, 'a' + tick % 26);
    for (int i = 0; i < 4; ++i) put(frame, kServo + i, 100 + (tick * 7 + i * 13) % 101);  // 1..2 ms
    put(frame, kSpeed, tick % 201 - 100);
    put(frame, kPwm, (tick * 3) % 201 - 100);
    put(frame, kBrakePwm, (tick * 7) % 101);
    put(frame, kMotorCurrent, tick);
    put(frame, kOutputCurrent, tick * 5);
    const auto lit = [tick](int n) { return (tick + n) % 4 < 2; };
    for (int n = 0; n < 16; ++n) put(frame, kOutputs + n, lit(n) ? 1 : 0);
    for (int i = 0; i < 30; ++i) put(frame, kData + i, tick + i * 7);
    put(frame, kInputs, (lit(0) ? 1 : 0) | (lit(1) ? 2 : 0) | (lit(2) ? 4 : 0));
    put(frame, kErrorCode, tick);
    put(frame, kRoadTrainId, tick * 3);
}
}  // namespace

void SimModule::handle_diagnostic_poll(const SimRequest& request) {
    Diagnostics& d = diagnostics;
    if (d.frame.size() != kFrameBytes) d.frame.resize(kFrameBytes, '\0');
    if (d.changing)
        change_every_value(d.frame, d.polls);
    else if (d.animate)
        animate(d.frame, firmware_version, d.polls, request);
    if (d.on_poll) d.on_poll(d, request);
    ++d.polls;

    QByteArray reply = d.frame.left(kFrameBytes);
    reply.resize(kFrameBytes, '\0');
    reply[0] = char(request.code);
    switch (d.fault) {
        case Diagnostics::Fault::Silent:
            return;
        case Diagnostics::Fault::ShortFrame:
            reply.truncate(kShortFrameBytes);
            break;
        case Diagnostics::Fault::WrongEcho:
            reply[0] = char(request.code ^ 0x10);
            break;
        case Diagnostics::Fault::None:
            break;
    }
    send(reply);
}
