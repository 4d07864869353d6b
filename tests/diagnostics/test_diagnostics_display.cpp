/*
 * Checks the path from a raw diagnostic reply to what the user sees: decode() reads the bytes,
 * DisplayState merges them over earlier frames, and format() or DiagnosticsPage turns the merged
 * values into texts, bars and indicator colours. Much of it concerns short replies, because fields
 * are taken in display order rather than byte order and the first missing byte ends the frame.
 * Fields behind that point must keep their earlier values. The remaining cases cover rounding, the
 * servo bar, the time text and the page's initial layout.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "diagnostics/diagnostics_page.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/diagnostic_values.h"
#include "diagnostics/values/display_format.h"

namespace F = DiagnosticFrame;

namespace {
// A frame with every field set to a value of its own (unlike the "previous" frame below).
QByteArray frame_with(std::initializer_list<std::pair<int, int>> bytes) {
    // Bytes that are not listed stay zero. Values go in as unsigned bytes, so 200 is stored as
    // 0xC8 and a signed field reads it back as -56.
    QByteArray frame(F::kBytes, '\0');
    frame[0] = char(F::kPollCode);
    for (const auto& [offset, value] : bytes) frame[offset] = char(quint8(value));
    return frame;
}

// Shown first, so a short frame's untouched fields are recognisable.
QByteArray previous_frame() {
    // 0x33 is 51 and also the character '3', so a kept field shows 0,510 ms or 51, and the
    // firmware reads 9.333. Each output byte is non-zero and the three input bits are set, so all
    // indicators start on.
    QByteArray frame(F::kBytes, char(0x33));
    frame[F::kFirmware] = '9';
    frame[F::kInputs] = char(0x07);
    return frame;
}
}  // namespace

class TestDiagnosticsDisplay : public QObject {
    Q_OBJECT

    // What the display shows for a field, by a short name, from the display state's values.
    static QString shown(const DisplayState& state, const QLocale& locale, const QString& field) {
        // Texts go through format(), while the on/off indicators have no text and are read from
        // the values directly.
        const DiagnosticValues& v = state.values();
        const DisplayTexts t = format(v, locale);
        // Servo names count from 0, so "servo1" is the second servo; shape names count from 1.
        if (field.startsWith(QLatin1String("servo"))) return t.servo[field.mid(5).toUInt()];
        if (field.startsWith(QLatin1String("shape"))) {
            const int n = field.mid(5).toInt();
            // Shapes 1 to 16 are the outputs and 17 to 19 the input bits 0 to 2: "shape18" asks
            // for input bit 1.
            const bool on = n <= 16 ? v.outputs[size_t(n - 1)] : v.input(n - 17);
            return on ? QStringLiteral("on") : QStringLiteral("off");
        }
        if (field == QLatin1String("speed")) return t.speed;
        if (field == QLatin1String("pwm")) return t.pwm;
        if (field == QLatin1String("brake")) return t.brake_pwm;
        if (field == QLatin1String("m_strom")) return t.motor_current;
        if (field == QLatin1String("a_strom")) return t.output_current;
        if (field == QLatin1String("firmware")) return t.firmware;
        if (field == QLatin1String("fehler")) return t.error_code;
        if (field == QLatin1String("roadtrain")) return t.road_train_id;
        if (field == QLatin1String("nautic")) return t.data;
        // No row expects this text, so a misspelt field name fails instead of passing unnoticed.
        return QStringLiteral("?");
    }

private slots:
    // The display table: format(decode(frame)) after an earlier frame, merged as the display
    // merges them.
    void display_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        // The separator also picks the locale in display(): a comma runs the row with the German
        // one, a point with the C locale.
        const QString c = QStringLiteral(",");
        const QString p = QStringLiteral(".");
        // One servo count is 0.01 ms, written with three decimals: 100 gives 1,000 ms and 95 gives
        // 0,950 ms.
        QTest::newRow("servo 100, comma") << frame_with({{6, 100}}) << c << "servo0"
                                          << "1,000 ms";
        QTest::newRow("servo 150, point") << frame_with({{7, 150}}) << p << "servo1"
                                          << "1.500 ms";
        QTest::newRow("servo 255") << frame_with({{8, 255}}) << c << "servo2"
                                   << "2,550 ms";
        QTest::newRow("servo 95") << frame_with({{9, 95}}) << c << "servo3"
                                  << "0,950 ms";
        QTest::newRow("speed 127") << frame_with({{10, 127}}) << c << "speed"
                                   << "127";
        // Speed is a signed byte: 127 is the highest value, 128 wraps to -128 and 255 to -1.
        QTest::newRow("speed 128") << frame_with({{10, 128}}) << c << "speed"
                                   << "-128";
        QTest::newRow("speed 255") << frame_with({{10, 255}}) << c << "speed"
                                   << "-1";
        QTest::newRow("speed 0") << frame_with({{10, 0}}) << c << "speed"
                                 << "0";
        QTest::newRow("pwm 200 signed") << frame_with({{11, 200}}) << c << "pwm"
                                        << "-56 %";
        QTest::newRow("pwm 5") << frame_with({{11, 5}}) << c << "pwm"
                               << "5 %";
        // The same byte that reads -56 % as PWM stays 200 % here, because the brake value is
        // unsigned.
        QTest::newRow("brake 200 unsigned") << frame_with({{12, 200}}) << c << "brake"
                                            << "200 %";
        // One count is 0.125 A, so 8 counts make 1,00 A, and a single count lies exactly on a
        // rounding half.
        QTest::newRow("motor current 8") << frame_with({{13, 8}}) << c << "m_strom"
                                         << "1,00 A";
        QTest::newRow("motor current 1 rounds half up") << frame_with({{13, 1}}) << p << "m_strom"
                                                        << "0.13 A";
        QTest::newRow("motor current 0") << frame_with({{13, 0}}) << p << "m_strom"
                                         << "0.00 A";
        // One count is 0.073 A: 100 counts give 7,30 A, and 5 give 0.365 A, another exact half,
        // which must round up to 0.37.
        QTest::newRow("output current 100") << frame_with({{14, 100}}) << c << "a_strom"
                                            << "7,30 A";
        QTest::newRow("output current 5 (0.365)") << frame_with({{14, 5}}) << p << "a_strom"
                                                  << "0.37 A";
        // The four characters at offsets 2 to 5 are "101a"; the point after the first one is added
        // by the formatting.
        QTest::newRow("firmware 1.01a")
            << frame_with({{2, 0x31}, {3, 0x30}, {4, 0x31}, {5, 0x61}}) << c << "firmware"
            << "1.01a";
        QTest::newRow("error code") << frame_with({{62, 213}}) << c << "fehler"
                                    << "213";
        QTest::newRow("road-train id") << frame_with({{65, 7}}) << c << "roadtrain"
                                       << "7";
        QTest::newRow("output 1 on") << frame_with({{15, 1}}) << c << "shape1"
                                     << "on";
        // The outputs take one byte each from offset 15, which puts output 16 at offset 30. Any
        // non-zero value counts as on, not just 1.
        QTest::newRow("output 16 any non-zero is on") << frame_with({{30, 0x80}}) << c << "shape16"
                                                      << "on";
        QTest::newRow("output 2 off") << frame_with({{15, 1}}) << c << "shape2"
                                      << "off";
        // 0x05 sets bits 0 and 2, so shapes 17 and 19 are on and shape 18 between them is off.
        QTest::newRow("inputs 0x05: Motor hoch") << frame_with({{61, 0x05}}) << c << "shape17"
                                                 << "on";
        QTest::newRow("inputs 0x05: Motor runter") << frame_with({{61, 0x05}}) << c << "shape18"
                                                   << "off";
        QTest::newRow("inputs 0x05: IR / Sensor") << frame_with({{61, 0x05}}) << c << "shape19"
                                                  << "on";
        // 0xF8 sets only bits 3 to 7, none of which has an indicator.
        QTest::newRow("inputs: unused bits ignored") << frame_with({{61, 0xF8}}) << c << "shape17"
                                                     << "off";
        {
            // The 30 data bytes sit at offsets 31 to 60 and hold 1 to 29 and then 255. Each prints
            // as three digits and a space, with a line break after the 10th and 20th but none
            // after the last.
            QByteArray frame = frame_with({});
            for (int i = 0; i < 30; ++i) frame[31 + i] = char(i + 1);
            frame[60] = char(255);
            QTest::newRow("data lines") << frame << c << "nautic"
                                        << "001 002 003 004 005 006 007 008 009 010 \r\n"
                                           "011 012 013 014 015 016 017 018 019 020 \r\n"
                                           "021 022 023 024 025 026 027 028 029 255 ";
        }

        // Short input: the display stops at the first field whose byte is missing.
        const QByteArray full = frame_with({{6, 150},
                                            {7, 160},
                                            {8, 170},
                                            {10, 5},
                                            {13, 8},
                                            {62, 4},
                                            {14, 100},
                                            {2, '1'},
                                            {3, '0'},
                                            {4, '1'},
                                            {5, 'a'},
                                            {61, 0}});
        // The first displayed field, servo 1, needs offset 6, so the earlier frame's 51 stays as
        // 0,510 ms.
        QTest::newRow("only byte 0 changes nothing") << full.left(1) << c << "servo0"
                                                     << "0,510 ms";
        QTest::newRow("bytes 0..1 change nothing") << full.left(2) << c << "servo0"
                                                   << "0,510 ms";
        // Eight bytes end at offset 7, the second servo: its 160 replaces the old value, while the
        // third servo at offset 8 is out of reach.
        QTest::newRow("8 bytes: servo 2 shown") << full.left(8) << c << "servo1"
                                                << "1,600 ms";
        QTest::newRow("8 bytes: servo 3 kept") << full.left(8) << c << "servo2"
                                               << "0,510 ms";
        QTest::newRow("8 bytes: speed kept") << full.left(8) << c << "speed"
                                             << "51";
        QTest::newRow("14 bytes: motor current shown") << full.left(14) << c << "m_strom"
                                                       << "1,00 A";
        // The firmware follows the motor current in display order, but its bytes lie at offsets 2
        // to 5, so a frame that reaches offset 13 shows both.
        QTest::newRow("14 bytes: firmware shown") << full.left(14) << c << "firmware"
                                                  << "1.01a";
        // The error code is next in order and needs offset 62, so the display stops there,
        // although the output current's byte at offset 14 would be the very next one.
        QTest::newRow("14 bytes: error code kept") << full.left(14) << c << "fehler"
                                                   << "51";
        // With offset 62 present the error code no longer blocks the output current behind it; the
        // road-train id at offset 65 is the next stop.
        QTest::newRow("63 bytes: output current shown") << full.left(63) << c << "a_strom"
                                                        << "7,30 A";
        QTest::newRow("63 bytes: road-train kept") << full.left(63) << c << "roadtrain"
                                                   << "51";
        // The inputs byte at offset 61 is in this frame and is 0, yet the indicator stays on: the
        // inputs come after the road-train id in display order, and that id is missing.
        QTest::newRow("63 bytes: inputs kept") << full.left(63) << c << "shape18"
                                               << "on";
        // Also the counterpart of the row above: with the whole frame there, the 0 in the inputs
        // byte turns the indicator off.
        QTest::newRow("longer reply: extra bytes ignored") << full + QByteArray(10, 'x') << c << "shape18"
                                                           << "off";
    }

    void display() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, decimal);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const QLocale locale = decimal == QLatin1String(",") ? QLocale(QLocale::German) : QLocale::c();
        DisplayState state;
        // Merging the earlier frame first is what makes a kept field visible; on a fresh state an
        // unreached field would give an empty text.
        state.merge(decode(previous_frame()));
        state.merge(decode(frame));
        QCOMPARE(shown(state, locale, field), expected);
    }

    // How far a frame of each length reaches in the display order: the error code (offset 62)
    // comes before the output current (offset 14), so 62 bytes stop after the firmware.
    void reach_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("reached");
        const auto row = [](int length, DisplayField last) {
            // `reached` is a count of fields, hence one more than the index of the last field
            // read.
            QTest::addRow("%d bytes", length) << length << int(last) + 1;
        };
        // These rows have no last field, so they give the count 0 directly. Six bytes already hold
        // the whole firmware, but servo 1 comes first and its byte at offset 6 is missing.
        QTest::addRow("empty") << 0 << 0;
        QTest::addRow("echo and unused byte") << 2 << 0;
        QTest::addRow("6 bytes") << 6 << 0;
        row(7, DisplayField::Servo1);
        row(10, DisplayField::Servo4);
        row(11, DisplayField::Speed);
        row(13, DisplayField::BrakePwm);
        // Fourteen bytes reach the motor current at offset 13 and the firmware with it; nothing
        // more is gained until byte 63 brings the error code.
        row(14, DisplayField::Firmware);
        row(62, DisplayField::Firmware);
        row(63, DisplayField::OutputCurrent);
        row(65, DisplayField::OutputCurrent);
        // Once offset 65 is there, the rest follows at once, so 66 bytes reach as far as a whole
        // frame.
        row(66, DisplayField::Data);  // offsets 15..61 lie below the road-train id
        row(256, DisplayField::Data);
        row(300, DisplayField::Data);
    }
    void reach() {
        QFETCH(int, length);
        QFETCH(int, reached);
        QCOMPARE(decode(QByteArray(length, char(1))).reached, reached);
    }

    // Which fields of the display state a frame changes: exactly those whose shown value differs,
    // a field reached for the first time, and none for a frame that repeats the values.
    void changed_fields_data() {
        QTest::addColumn<QByteArray>("before");  // merged first (empty: nothing merged)
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("changed");  // DisplayFields
        const QByteArray base = previous_frame();
        // Returns a changed copy; `base` itself stays as it is, so each row differs from it only
        // in the bytes it names.
        const auto with = [&base](int offset, int value) {
            QByteArray frame = base;
            frame[offset] = char(quint8(value));
            return frame;
        };
        const auto bit = [](DisplayField field) { return int(field_bit(field)); };
        QTest::newRow("same values") << base << base << 0;
        QTest::newRow("echo and unused bytes") << base << with(F::kUnused1, 9) << 0;
        QTest::newRow("bytes nobody shows") << base << with(200, 9) << 0;
        QTest::newRow("servo 1") << base << with(F::kServo, 100) << bit(DisplayField::Servo1);
        QTest::newRow("servo 4") << base << with(F::kServo + 3, 100) << bit(DisplayField::Servo4);
        QTest::newRow("speed") << base << with(F::kSpeed, 200) << bit(DisplayField::Speed);
        QTest::newRow("pwm") << base << with(F::kPwm, 200) << bit(DisplayField::Pwm);
        QTest::newRow("brake pwm") << base << with(F::kBrakePwm, 1) << bit(DisplayField::BrakePwm);
        QTest::newRow("motor current")
            << base << with(F::kMotorCurrent, 1) << bit(DisplayField::MotorCurrent);
        QTest::newRow("firmware suffix")
            << base << with(F::kFirmware + 3, 'b') << bit(DisplayField::Firmware);
        QTest::newRow("error code") << base << with(F::kErrorCode, 7) << bit(DisplayField::ErrorCode);
        QTest::newRow("output current")
            << base << with(F::kOutputCurrent, 7) << bit(DisplayField::OutputCurrent);
        QTest::newRow("road-train id") << base << with(F::kRoadTrainId, 7) << bit(DisplayField::RoadTrainId);
        QTest::newRow("output 16 off") << base << with(F::kOutputs + 15, 0) << bit(DisplayField::Outputs);
        // 0x33 becomes 0xFF, but both mean on. The comparison works on the shown state, not on the
        // raw byte.
        QTest::newRow("output 1 still on") << base << with(F::kOutputs, 0xFF) << 0;
        // The earlier inputs are 0x07, so 0x05 clears bit 1 only; 0x0F in the next row adds bit 3,
        // which has no indicator.
        QTest::newRow("input bit") << base << with(F::kInputs, 0x05) << bit(DisplayField::Inputs);
        QTest::newRow("input bit nobody shows") << base << with(F::kInputs, 0x0F) << 0;
        QTest::newRow("last data value") << base << with(F::kData + 29, 0) << bit(DisplayField::Data);
        // The speed goes from 51 to 0 and the first data byte from 0x33 to 1, so two bits must be
        // set together.
        QTest::newRow("two fields") << base << with(F::kSpeed, 0).replace(F::kData, 1, "\x01")
                                    << (bit(DisplayField::Speed) | bit(DisplayField::Data));
        // Nothing was merged before, so every field counts as changed because it is reached for
        // the first time, whatever its value.
        QTest::newRow("first frame") << QByteArray() << base << int(kAllDisplayFields);
        // Cut right behind the speed byte, the frame reaches five fields; the others stay
        // unreached and must not be reported.
        QTest::newRow("first short frame")
            << QByteArray() << base.left(F::kSpeed + 1)
            << (bit(DisplayField::Servo1) | bit(DisplayField::Servo2) | bit(DisplayField::Servo3) |
                bit(DisplayField::Servo4) | bit(DisplayField::Speed));
        // A short frame with the values shown already changes nothing; the fields it does not
        // reach keep theirs.
        QTest::newRow("short frame, same values") << base << base.left(F::kSpeed + 1) << 0;
        QTest::newRow("short frame, new servo")
            << base << with(F::kServo + 1, 7).left(F::kSpeed + 1) << bit(DisplayField::Servo2);
    }
    void changed_fields() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, changed);
        DisplayState state;
        // An empty `before` is not merged at all, so that the state keeps its initial condition
        // with no field reached.
        if (!before.isEmpty()) state.merge(before);
        // A copy taken before the second merge; a reference would follow the state and hide every
        // change.
        const DiagnosticValues shown = state.values();
        state.merge(after);
        // The leading :: is needed because this slot has the same name as the free function and
        // hides it.
        QCOMPARE(int(::changed_fields(shown, state.values())), changed);
        QCOMPARE(int(::changed_fields(state.values(), state.values())), 0);
        // Formatting only the changed fields gives the texts of formatting everything.
        const QString point = QStringLiteral(",");
        // The texts are first filled from the old values, then only the fields marked as changed
        // are redone. A field missing from the mask would keep its old text and differ from the
        // full formatting, which uses the same decimal comma.
        DisplayTexts texts;
        format_fields(shown, kAllDisplayFields, point, texts);
        format_fields(state.values(), DisplayFields(changed), point, texts);
        const DisplayTexts all = format(state.values(), QLocale(QLocale::German));
        QCOMPARE(texts.servo, all.servo);
        QCOMPARE(QStringList({texts.speed, texts.pwm, texts.brake_pwm, texts.motor_current, texts.firmware,
                              texts.error_code, texts.output_current, texts.road_train_id, texts.data}),
                 QStringList({all.speed, all.pwm, all.brake_pwm, all.motor_current, all.firmware,
                              all.error_code, all.output_current, all.road_train_id, all.data}));
    }

    // A short frame merged into the state leaves the fields it did not reach as they were; a
    // whole frame after it replaces everything.
    void merge_keeps_unreached_fields() {
        // Goes from an empty state through a short frame and a whole one to another short one.
        DisplayState state;
        QVERIFY(!state.values().has(DisplayField::Servo1));
        QCOMPARE(format(state.values()).speed, QString());  // nothing shown yet: empty texts
        state.merge(decode(QByteArray(8, char(120))));      // servos 1 and 2 only
        QCOMPARE(state.values().reached, 2);
        QCOMPARE(format(state.values(), QLocale::c()).servo[1], QStringLiteral("1.200 ms"));
        QCOMPARE(format(state.values()).servo[2], QString());
        state.merge(decode(previous_frame()));
        // 63 bytes reach up to the output current. The count of reached fields must not fall back
        // with them, since the whole frame before has already filled the rest.
        state.merge(decode(QByteArray(63, char(1))));
        const DiagnosticValues& v = state.values();
        QCOMPARE(v.reached, kDisplayFields);
        QCOMPARE(v.output_current, quint8(1));    // reached
        QCOMPARE(v.road_train_id, quint8(0x33));  // kept
        // Offset 61 was part of the short frame with value 1, but the inputs come later in display
        // order, so 0x07 stays.
        QCOMPARE(v.inputs, quint8(0x07));
        // Short frames count like whole ones.
        QCOMPARE(state.frames(), quint64(3));
    }

    // The page shows the state's values in its widgets; fields no frame reached stay empty.
    void page_shows_state() {
        QGroupBox box;
        DiagnosticsPage page(&box);
        page.locale = QLocale(QLocale::German);
        DisplayState state;
        // The 12 bytes end at offset 11, the PWM. Each is 150, which makes 1,500 ms on the servos
        // and 150 - 256 = -106 % as signed PWM.
        state.merge(decode(QByteArray(12, char(150))));  // up to the PWM
        page.show(state.values());
        QCOMPARE(page.pic_servo[3]->tag(), QStringLiteral("1,500 ms"));
        QCOMPARE(page.txt_pwm->text(), QStringLiteral("-106 %"));
        QCOMPARE(page.txt_bremspwm->text(), QString());
        // An indicator cannot be empty, so an input that no frame has reached shows as off.
        QCOMPARE(page.Shape1[17]->fill_color(), kIndicatorOff);

        // Now every field is reached. Output 16 and the first input are cleared and the second
        // input is set, so neighbouring indicators must differ and a shifted index would show.
        QByteArray frame = previous_frame();
        frame[F::kOutputs + 15] = 0;
        frame[F::kInputs] = char(F::kInputMotorDown);
        state.merge(decode(frame));
        page.show(state.values());
        const DisplayTexts t = format(state.values(), page.locale);
        QCOMPARE(page.txt_speed->text(), t.speed);
        QCOMPARE(page.txt_bremspwm->text(), t.brake_pwm);
        // 51 counts of 0.125 A are 6.375 A, rounded up in the last place.
        QCOMPARE(page.txt_m_strom->text(), QStringLiteral("6,38 A"));
        QCOMPARE(page.txt_firmware->text(), QStringLiteral("9.333"));
        QCOMPARE(page.txt_fehler->text(), QStringLiteral("51"));
        QCOMPARE(page.txt_a_strom->text(), t.output_current);
        QCOMPARE(page.txt_roadtrain_id->text(), QStringLiteral("51"));
        QCOMPARE(page.Shape1[1]->fill_color(), kIndicatorOn);
        QCOMPARE(page.Shape1[16]->fill_color(), kIndicatorOff);
        QCOMPARE(page.Shape1[17]->fill_color(), kIndicatorOff);
        QCOMPARE(page.Shape1[18]->fill_color(), kIndicatorOn);
        // The text box returns its line breaks as a plain \n, so the \r\n of the formatted text is
        // converted before comparing.
        QCOMPARE(page.txt_nautic->toPlainText(),
                 QString(t.data).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QVERIFY(page.fra_diagnose_nautic->isEnabled());
    }

    // Decimal rounding, half away from zero, never through binary fractions.
    void rounding_data() {
        // The quotient is rounded in integers: 0.125 A is 125 thousandths, and 125 / 10 = 12.5
        // becomes 13 hundredths. The negative row shows that a half moves away from zero, to -13,
        // not upwards.
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<int>("rounded");
        QTest::newRow("0.125 A -> 0.13") << 125 << 10 << 13;
        QTest::newRow("0.365 A -> 0.37") << 365 << 10 << 37;
        QTest::newRow("0.364 -> 0.36") << 364 << 10 << 36;
        QTest::newRow("-0.125 -> -0.13") << -125 << 10 << -13;
        QTest::newRow("half a tenth of a second") << 50 << 100 << 1;
        QTest::newRow("exact") << 300 << 100 << 3;
    }
    void rounding() {
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(int, rounded);
        QCOMPARE(round_half_away(numerator, denominator), qint64(rounded));
    }

    // The servo bar: length from the displayed value, drawn on white, the value kept as tag.
    void draw_prop_bar_data() {
        // The bar covers 1 to 2 ms as 0 to 100 and is clamped at both ends, so 0,950 ms gives 0
        // and 2,550 ms gives 100. The value is read back from the text, with either a comma or a
        // point.
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("fill");
        QTest::addColumn<bool>("left_blue");
        QTest::addColumn<bool>("right_blue");
        QTest::newRow("1.000 ms: empty") << "1,000 ms" << 0 << false << false;
        QTest::newRow("0.950 ms: empty") << "0,950 ms" << 0 << false << false;
        QTest::newRow("1.500 ms: half") << "1,500 ms" << 50 << true << false;
        // 1.125 ms is 12.5 and goes to the even 12, while 1.375 ms is 37.5 and goes to 38. This
        // differs from the rounding of the texts, which always takes a half away from zero.
        QTest::newRow("1.125 ms: half to even, down") << "1.125 ms" << 12 << true << false;
        QTest::newRow("1.375 ms: half to even, up") << "1.375 ms" << 38 << true << false;
        QTest::newRow("2.000 ms: full") << "2.000 ms" << 100 << true << true;
        QTest::newRow("2.550 ms: full") << "2,550 ms" << 100 << true << true;
    }
    void draw_prop_bar() {
        QFETCH(QString, value);
        QFETCH(int, fill);
        QFETCH(bool, left_blue);
        QFETCH(bool, right_blue);
        QCOMPARE(servo_bar_fill(value), fill);
        QGroupBox box;
        DiagnosticsPage page(&box);
        PictureBox* pic = page.pic_servo[0];
        draw_prop(pic, QStringLiteral("2,000 ms"));  // a full bar first: the next draw must clear it
        draw_prop(pic, value);
        QCOMPARE(pic->tag(), value);
        QCOMPARE(pic->image().size(), QSize(73, 17));
        const QColor blue = kServoBarColour;
        const QColor white = Qt::white;
        // Sampled close to the left and right edges of the 73-pixel picture: a half bar is blue at
        // the first point and white at the second.
        QCOMPARE(QColor(pic->image().pixel(1, 2)), left_blue ? blue : white);
        QCOMPARE(QColor(pic->image().pixel(71, 2)), right_blue ? blue : white);
        // Some of the text is drawn in black near the middle.
        bool dark = false;
        for (int x = 20; x < 53 && !dark; ++x)
            for (int y = 0; y < 17 && !dark; ++y) dark = qGray(pic->image().pixel(x, y)) < 100;
        QVERIFY(dark);
    }

    // Frames are counted from 0 and lie 50 ms apart. Index 3 is 0.15 s and rounds up to 000.2;
    // index 72000 is 3600 s, where the three-digit padding simply grows to four.
    void time_text_data() {
        QTest::addColumn<uint>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("first frame") << 0u << "000.0 s";
        QTest::newRow("third frame") << 2u << "000.1 s";
        QTest::newRow("half tenth rounds up") << 1u << "000.1 s";
        QTest::newRow("0.15 s rounds up") << 3u << "000.2 s";
        QTest::newRow("one hour") << 72000u << "3600.0 s";
    }
    void time_text() {
        QFETCH(uint, index);
        QFETCH(QString, text);
        QCOMPARE(frame_time_text(index, QStringLiteral(".")), text);
    }

    // Pins the fixed positions and the state of a page that has shown no frame yet. Positions are
    // relative to the parent frame, so moving a control to another group changes what they mean.
    void layout() {
        QGroupBox box;
        DiagnosticsPage page(&box);
        QCOMPARE(box.size(), QSize(760, 449));
        QCOMPARE(page.fra_diagnose_record->geometry(), QRect(512, 16, 241, 185));
        QCOMPARE(page.pic_servo[3]->geometry(), QRect(56, 64, 73, 17));
        QCOMPARE(page.Shape1[9]->parentWidget(), page.fra_diagnose_ausgaenge);
        QCOMPARE(page.Shape1[9]->x(), 208);
        QCOMPARE(page.chk_test->pos(), QPoint(8, 160));
        QCOMPARE(page.cmd_start_diagnose->geometry(), QRect(312, 328, 145, 25));
        // The box is never shown, so isVisible() would be false for every control; isHidden()
        // tells the one that was hidden itself.
        QVERIFY(page.txt_sensor->isHidden());
        // Index 0 is left out because the indicators count from 1: 16 outputs, then 3 inputs.
        for (int n = 1; n <= 19; ++n) QCOMPARE(page.Shape1[n]->fill_color(), kIndicatorOff);
        QCOMPARE(page.lab_time->text(), QStringLiteral("000.0 s"));
        QVERIFY(!page.sli_diagnose->isEnabled());
        QVERIFY(!page.cmd_diagnose_record->isEnabled());
    }
};

// The page tests create widgets, which need the QApplication that this macro sets up before
// running the slots.
QTEST_MAIN(TestDiagnosticsDisplay)
#include "test_diagnostics_display.moc"
