#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <array>

// The fields of the diagnostics display in the order the display fills them. The order matters for
// a short reply: the display stops at the first field whose byte is missing, so the error code
// (offset 62) is reached before the output current (offset 14).
enum class DisplayField : quint8 {
    Servo1,
    Servo2,
    Servo3,
    Servo4,
    Speed,
    Pwm,
    BrakePwm,
    MotorCurrent,
    Firmware,
    ErrorCode,
    OutputCurrent,
    RoadTrainId,
    Outputs,
    Inputs,
    Data,
};
inline constexpr int kDisplayFields = int(DisplayField::Data) + 1;

// One diagnostic frame decoded. `reached` counts the fields, in display order, whose bytes the frame
// holds; the values of the other fields are 0 and mean nothing.
struct DiagnosticValues {
    static constexpr int kServos = 4;
    static constexpr int kOutputs = 16;
    static constexpr int kInputs = 3;  // Motor hoch, Motor runter, IR / Sensor
    static constexpr int kData = 30;

    int reached = 0;
    std::array<quint8, kServos> servo{};  // pulse width, 10 us units (value / 100 = ms)
    qint8 speed = 0;                      // no unit
    qint8 pwm = 0;                        // percent
    quint8 brake_pwm = 0;                 // percent
    quint8 motor_current = 0;             // 0.125 A units
    std::array<char, 4> firmware{};       // major, minor, patch, suffix (Latin-1)
    quint8 error_code = 0;
    quint8 output_current = 0;  // 0.073 A units
    quint8 road_train_id = 0;
    std::array<bool, kOutputs> outputs{};
    quint8 inputs = 0;  // bit 0 Motor hoch, bit 1 Motor runter, bit 2 IR / Sensor
    std::array<quint8, kData> data{};

    bool has(DisplayField field) const { return int(field) < reached; }
    bool complete() const { return reached == kDisplayFields; }
    bool input(int n) const { return (inputs >> n) & 1; }

    // The currents as the display shows them, in hundredths of an ampere rounded half away from
    // zero (1 unit of motor current = 0.125 A shows 0.13 A). The production test compares these,
    // so its verdicts agree with the texts to the last digit.
    int motor_current_centiamps() const;
    int output_current_centiamps() const;
};

// A set of display fields, one bit (1 << field) each.
using DisplayFields = quint32;
inline constexpr DisplayFields field_bit(DisplayField field) {
    return DisplayFields(1) << int(field);
}
inline constexpr DisplayFields kAllDisplayFields = (DisplayFields(1) << kDisplayFields) - 1;

// The fields whose shown value differs between two sets of values: a field reached by one and not
// by the other, or reached by both with another value.
DisplayFields changed_fields(const DiagnosticValues& before, const DiagnosticValues& after);

// Decodes a reply of any length; bytes after the 256 of a frame are ignored, offset 0 (the echo)
// is never read.
DiagnosticValues decode(QByteArrayView frame);

// What the diagnostics display shows after a sequence of frames: each frame replaces the fields it
// reached, the others keep the values of earlier frames. Fields no frame has reached are empty
// (values().has() is false), as on a page that never showed a frame.
class DisplayState {
public:
    void merge(const DiagnosticValues& frame);
    void merge(QByteArrayView frame) { merge(decode(frame)); }
    void clear() { m_values = DiagnosticValues(); }

    // The shown values; `reached` counts the fields any frame has reached (a prefix of the display
    // order, since every frame reaches one).
    const DiagnosticValues& values() const { return m_values; }
    // Frames merged since the program started; a cheap way to see that something new arrived.
    quint64 frames() const { return m_frames; }

private:
    DiagnosticValues m_values;
    quint64 m_frames = 0;
};
