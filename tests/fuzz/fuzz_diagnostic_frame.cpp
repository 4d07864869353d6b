// The diagnostic frame the module (or a recording) delivers, shown on the diagnostics page: any
// bytes, any length (a good frame has 256). The page is real, in the offscreen platform.
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "diagnostics/diagnostics_page.h"
#include "diagnostics/picture_box.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/display_format.h"

namespace {
// Builds the application and page on the first call and returns the same page afterwards, so
// widget state carries over between inputs. The statics are initialised in the order written:
// QApplication must exist before any widget, and the group box before the page that takes it.
DiagnosticsPage& page() {
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "fuzz_diagnostic_frame";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    static QGroupBox frame;
    static DiagnosticsPage diagnostics(&frame);
    return diagnostics;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace F = DiagnosticFrame;
    const QByteArray frame(reinterpret_cast<const char*>(data), qsizetype(size));
    DiagnosticsPage& p = page();
    const DiagnosticValues values = decode(frame);
    // German writes a decimal comma and the C locale a point, so texts and the bar parsing are
    // checked with both.
    for (const QLocale& locale : {QLocale(QLocale::German), QLocale::c()}) {
        const QString point = locale.decimalPoint();
        p.locale = locale;
        // A fresh state per locale holds only this input's values, although the page is reused.
        DisplayState state;
        state.merge(values);
        p.show(state.values());
        const DisplayTexts texts = format(state.values(), locale);
        if (values.has(DisplayField::Speed) && p.txt_speed->text() != texts.speed) __builtin_trap();
        // A short frame ends the loop early, so only servo bytes that arrived are compared.
        for (int i = 0; i < F::kServoCount && F::kServo + i < frame.size(); ++i) {
            const int value = quint8(frame[F::kServo + i]);
            const QString shown = servo_text(quint8(value), point);
            if (p.pic_servo[size_t(i)]->tag() != shown) __builtin_trap();
            // 1 ms (100) is an empty bar, 2 ms (200) and more a full one, whatever the separator.
            if (servo_bar_fill(shown) != std::clamp(value - 100, 0, 100)) __builtin_trap();
        }
        if (F::kSpeed < frame.size() && p.txt_speed->text() != speed_text(quint8(frame[F::kSpeed])))
            __builtin_trap();
        if (F::kMotorCurrent < frame.size() &&
            p.txt_m_strom->text() != motor_current_text(quint8(frame[F::kMotorCurrent]), point))
            __builtin_trap();
    }
    for (qsizetype i = 0; i < frame.size(); ++i) {
        const auto byte = quint8(frame[i]);
        // The byte is read as signed: 127 stays 127, 200 must show as -56.
        if (speed_text(byte).toInt() != (byte < 128 ? byte : byte - 256)) __builtin_trap();
        if (pwm_text(byte) != QString::number(qint8(byte)) + QStringLiteral(" %")) __builtin_trap();
        (void)output_current_text(byte, QStringLiteral(","));
    }
    // A recording position: whatever the slider reaches.
    quint32 index = 0;
    // Input shorter than four bytes leaves the remaining bytes of the index zero.
    std::memcpy(&index, data, std::min(size, sizeof index));
    const QString time = frame_time_text(index, QStringLiteral("."));
    // Twenty frames make a second, so index 33 is 1.65 s; the tolerance accepts 1.6 or 1.7, half a
    // tenth plus a margin for floating point.
    if (!time.endsWith(QStringLiteral(" s")) || qAbs(time.chopped(2).toDouble() - index / 20.0) > 0.0501)
        __builtin_trap();
    return 0;
}
