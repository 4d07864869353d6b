#include "diagnostics/values/csv_export.h"

#include <array>
#include <charconv>

#include "diagnostics/values/recording.h"

namespace {
// Integers and fixed decimals straight into the buffer: an hour of recording is 144,000 rows of
// about 90 fields, so no QString per field.
void append_int(QByteArray& out, qint64 value) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr - digits.data());
}

// `units` in 10^-decimals, with exactly `decimals` decimals and "." as the point.
void append_fixed(QByteArray& out, qint64 units, int decimals) {
    if (units < 0) {
        out.append('-');
        units = -units;
    }
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    append_int(out, units / scale);
    out.append('.');
    qint64 fraction = units % scale;
    for (qint64 digit = scale / 10; digit > 0; digit /= 10) {
        out.append(char('0' + fraction / digit));
        fraction %= digit;
    }
}

// A text field, quoted when it holds a comma, a quote or a line break (quotes doubled).
void append_text(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') || utf8.contains('\n');
    if (!quote) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (const char c : utf8) {
        if (c == '"') out.append('"');
        out.append(c);
    }
    out.append('"');
}

QString firmware_field(const std::array<char, 4>& firmware) {
    QString text = QChar(uchar(firmware[0]));  // module bytes as Latin-1
    text += QLatin1Char('.');
    for (size_t i = 1; i < firmware.size(); ++i) text += QChar(uchar(firmware[i]));
    return text;
}
}  // namespace

QByteArray csv_header() {
    QByteArray h =
        "frame,time_s,servo1_ms,servo2_ms,servo3_ms,servo4_ms,speed,pwm_percent,brake_pwm_percent,"
        "motor_current_a,output_current_a,firmware,error_code,roadtrain_id";
    for (int n = 1; n <= DiagnosticValues::kOutputs; ++n) h += ",out" + QByteArray::number(n);
    h += ",input_motor_up,input_motor_down,input_ir";
    for (int n = 1; n <= DiagnosticValues::kData; ++n) h += ",data" + QByteArray::number(n);
    h += "\r\n";
    return h;
}

void append_csv_row(QByteArray& out, qint64 frame, qint64 time_ms, const DiagnosticValues& v) {
    append_int(out, frame);
    out.append(',');
    append_fixed(out, time_ms, 3);
    for (const quint8 servo : v.servo) {
        out.append(',');
        append_fixed(out, qint64(servo) * 10, 3);  // 10 us units as thousandths of a ms
    }
    out.append(',');
    append_int(out, v.speed);
    out.append(',');
    append_int(out, v.pwm);
    out.append(',');
    append_int(out, v.brake_pwm);
    out.append(',');
    append_fixed(out, v.motor_current_centiamps(), 2);
    out.append(',');
    append_fixed(out, v.output_current_centiamps(), 2);
    out.append(',');
    append_text(out, firmware_field(v.firmware));
    out.append(',');
    append_int(out, v.error_code);
    out.append(',');
    append_int(out, v.road_train_id);
    for (const bool on : v.outputs) out.append(on ? ",1" : ",0");
    for (int i = 0; i < DiagnosticValues::kInputs; ++i) out.append(v.input(i) ? ",1" : ",0");
    for (const quint8 value : v.data) {
        out.append(',');
        append_int(out, value);
    }
    out.append("\r\n");
}

QByteArray csv_row(qint64 frame, qint64 time_ms, const DiagnosticValues& values) {
    QByteArray row;
    append_csv_row(row, frame, time_ms, values);
    return row;
}

bool write_csv(RecordingReader& recording, QIODevice& out, QString* error) {
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray buffer = csv_header();
    buffer.reserve(kChunk + 4096);
    const auto flush = [&] {
        if (out.write(buffer) != buffer.size()) {
            if (error) *error = out.errorString();
            return false;
        }
        buffer.clear();
        return true;
    };
    for (qint64 k = 0; k < recording.frame_count(); ++k) {
        append_csv_row(buffer, k, recording.frame_time_ms(k), decode(recording.frame(k)));
        if (buffer.size() >= kChunk && !flush()) return false;
    }
    return flush();
}
