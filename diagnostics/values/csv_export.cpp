#include "diagnostics/values/csv_export.h"

#include <array>

#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/recording.h"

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

namespace {
// The row straight into a character buffer: an hour of recording is 144,000 rows of about 90
// fields, so no allocation and no size check per field. A row needs at most kMaxRow characters.
constexpr int kMaxRow = 1024;

inline char* put_uint(char* p, quint64 value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

inline char* put_int(char* p, qint64 value) {
    if (value < 0) {
        *p++ = '-';
        return put_uint(p, quint64(-value));
    }
    return put_uint(p, quint64(value));
}

inline char* put_fixed(char* p, qint64 units, int decimals) {
    if (units < 0) {
        *p++ = '-';
        units = -units;
    }
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    p = put_uint(p, quint64(units / scale));
    *p++ = '.';
    qint64 fraction = units % scale;
    for (qint64 digit = scale / 10; digit > 0; digit /= 10) {
        *p++ = char('0' + fraction / digit);
        fraction %= digit;
    }
    return p;
}

// One module byte as UTF-8 (the module's bytes are Latin-1).
inline char* put_latin1(char* p, char c) {
    const auto u = uchar(c);
    if (u < 0x80) {
        *p++ = char(u);
    } else {
        *p++ = char(0xC0 | (u >> 6));
        *p++ = char(0x80 | (u & 0x3F));
    }
    return p;
}

// The firmware field "M.mps": quoted when a byte makes it need quotes.
char* put_firmware(char* p, const std::array<char, 4>& firmware) {
    bool quote = false;
    for (const char c : firmware) quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
    if (quote) *p++ = '"';
    for (size_t i = 0; i < firmware.size(); ++i) {
        if (i == 1) *p++ = '.';
        if (firmware[i] == '"') *p++ = '"';
        p = put_latin1(p, firmware[i]);
    }
    if (quote) *p++ = '"';
    return p;
}

char* put_row(char* p, qint64 frame, qint64 time_ms, const DiagnosticValues& v) {
    p = put_int(p, frame);
    *p++ = ',';
    p = put_fixed(p, time_ms, 3);
    for (const quint8 servo : v.servo) {
        *p++ = ',';
        p = put_fixed(p, qint64(servo) * 10, 3);  // 10 us units as thousandths of a ms
    }
    *p++ = ',';
    p = put_int(p, v.speed);
    *p++ = ',';
    p = put_int(p, v.pwm);
    *p++ = ',';
    p = put_int(p, v.brake_pwm);
    *p++ = ',';
    p = put_fixed(p, v.motor_current_centiamps(), 2);
    *p++ = ',';
    p = put_fixed(p, v.output_current_centiamps(), 2);
    *p++ = ',';
    p = put_firmware(p, v.firmware);
    *p++ = ',';
    p = put_int(p, v.error_code);
    *p++ = ',';
    p = put_int(p, v.road_train_id);
    for (const bool on : v.outputs) {
        *p++ = ',';
        *p++ = on ? '1' : '0';
    }
    for (int i = 0; i < DiagnosticValues::kInputs; ++i) {
        *p++ = ',';
        *p++ = v.input(i) ? '1' : '0';
    }
    for (const quint8 value : v.data) {
        *p++ = ',';
        p = put_uint(p, value);
    }
    *p++ = '\r';
    *p++ = '\n';
    return p;
}
}  // namespace

void append_csv_row(QByteArray& out, qint64 frame, qint64 time_ms, const DiagnosticValues& v) {
    char row[kMaxRow];
    out.append(row, put_row(row, frame, time_ms, v) - row);
}

QByteArray csv_row(qint64 frame, qint64 time_ms, const DiagnosticValues& values) {
    QByteArray row;
    append_csv_row(row, frame, time_ms, values);
    return row;
}

bool write_csv(RecordingReader& recording, const CsvSink& sink, QString* error) {
    // The recording is read a block at a time with plain reads and the text goes out a block at a
    // time, so memory stays the same for an hour and for days of recording.
    constexpr qint64 kBlockFrames = 4096;  // 1 MiB of frames
    QByteArray text;
    text.resize(qsizetype(kBlockFrames * kMaxRow));
    const QByteArray header = csv_header();
    if (!sink(header.constData(), header.size())) return false;
    QByteArray frames;
    std::vector<qint64> times;
    for (qint64 first = 0; first < recording.frame_count(); first += kBlockFrames) {
        const qint64 count = qMin(kBlockFrames, recording.frame_count() - first);
        if (!recording.read_block(first, count, frames, times)) {
            if (error) *error = recording.error();
            return false;
        }
        char* const begin = text.data();
        char* p = begin;
        for (qint64 i = 0; i < count; ++i) {
            const QByteArrayView frame(frames.constData() + i * DiagnosticFrame::kBytes,
                                       DiagnosticFrame::kBytes);
            p = put_row(p, first + i, times[size_t(i)], decode(frame));
        }
        if (!sink(begin, p - begin)) return false;
    }
    return true;
}

bool write_csv(RecordingReader& recording, QIODevice& out, QString* error) {
    return write_csv(
        recording,
        [&](const char* data, qint64 size) {
            if (out.write(data, size) == size) return true;
            if (error) *error = out.errorString();
            return false;
        },
        error);
}
