/*
 * Checks the conversions between page values, configuration bytes and the motor field's text,
 * without a window or a module. cv_image_build() turns values into an image, cv_image_show() lays
 * an image over the current values, and txt_cv_validated() corrects typed text. Most tests are
 * table driven: a _data function supplies the rows and the function of the same name runs once for
 * each. The row names state the rule that a row stands for.
 */
#include <QtTest>

#include "common/program_version.h"
#include "config/cv_image.h"

// Test table columns are stored by meta type, so ConfigValues has to be known as one before it can
// be a column.
Q_DECLARE_METATYPE(ConfigValues)

namespace {
// The page as the start-up's New command leaves it.
ConfigValues start_up_defaults() {
    // The other members keep their defaults. Built into an image, these give 0x0F for the four
    // boxes, then 40, 6 and ID 1.
    ConfigValues v;
    v.chk_config_1 = {true, true, true, true, false, false, false, false};
    v.txt_cv10 = QStringLiteral("40");
    v.sli_speed = 6;
    v.cmb_roadtrain = 0;
    return v;
}

// Unlisted bytes become zero and are compared too, so a stray value in the tail of the block fails
// the test.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    b.append(QByteArray(CvImage::kConfigBytes - int(b.size()), '\0'));
    return b;
}

// Sets only the transferred part of the image; a test that needs bytes beyond it sets them itself.
CvImage image_of(const QByteArray& travelling) {
    CvImage image;
    image.set_travelling(travelling);
    return image;
}
}  // namespace

class TestCvImage : public QObject {
    Q_OBJECT
private slots:
    void build_data() {
        QTest::addColumn<ConfigValues>("page");
        QTest::addColumn<QByteArray>("expected");
        const ConfigValues d = start_up_defaults();
        QTest::newRow("defaults after start-up")
            << d << bytes({0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 40, 6, 1});

        ConfigValues all = d;
        // With everything on, the checkboxes and the two light options fill byte 6 to 0xFF.
        // opt_config_2 has no room there and goes into bit 0 of byte 7.
        all.chk_config_1.fill(true);
        all.opt_rundumlicht = all.opt_lauflicht = all.opt_config_2 = 1;
        all.txt_cv10 = QStringLiteral("100");
        all.sli_speed = 10;
        all.cmb_roadtrain = 6;
        QTest::newRow("everything set") << all << bytes({0, 1, 0, 1, 0x61, 0, 0xFF, 0x01, 0, 0, 100, 10, 7});

        ConfigValues mixed = d;
        // Separates the bits of byte 6: servo boxes 2 and 4 give 0x02 and 0x08, opt_lauflicht
        // gives 0x20 and box 7 gives 0x40, together 0x6A. ID 4 comes from index 3.
        mixed.chk_config_1 = {false, true, false, true, false, false, true, false};
        mixed.opt_lauflicht = 1;
        mixed.sli_speed = 1;
        mixed.cmb_roadtrain = 3;
        QTest::newRow("single bits") << mixed << bytes({0, 1, 0, 1, 0x61, 0, 0x6A, 0, 0, 0, 40, 1, 4});

        // The build limits by what fits a byte and not by 100: 150 and 255 are kept, while 256 and
        // above fall to 100. Empty or negative text gives 0.
        const struct {
            const char* name;
            const char* text;
            int byte;
        } speeds[] = {
            {"motor 150 kept", "150", 150},
            {"motor 255 kept", "255", 255},
            {"motor 256 clamped", "256", 100},
            {"motor huge clamped", "99999999999999999999", 100},
            {"motor empty", "", 0},
            {"motor leading zeros", "007", 7},
            {"motor half to even", "40.5", 40},
            {"motor negative", "-5", 0},
        };
        // Only byte 10 differs between these rows; everything else must stay at the defaults.
        for (const auto& s : speeds) {
            ConfigValues v = d;
            v.txt_cv10 = QString::fromLatin1(s.text);
            QTest::newRow(s.name) << v << bytes({0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, s.byte, 6, 1});
        }
    }
    void build() {
        QFETCH(ConfigValues, page);
        QFETCH(QByteArray, expected);
        const CvImage image = cv_image_build(page, ProgramVersion{});
        // Compared as spaced hex text, so a failure prints readable bytes.
        QCOMPARE(image.travelling().toHex(' '), expected.toHex(' '));
        // The image is larger than the block that travels, and the build must leave that remainder
        // at zero.
        for (int i = CvImage::kConfigBytes; i < CvImage::kSize; ++i) QCOMPARE(image[i], quint8(0));
    }

    // Each row gives an image, the values on the page before it and the values after it. The
    // earlier values differ from the image's, so a control that was skipped can be told from one
    // that was set.
    void show_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<ConfigValues>("current");
        QTest::addColumn<ConfigValues>("expected");
        QTest::addColumn<bool>("refused");

        ConfigValues before;  // the page's design state, Road-Train ID 3 chosen
        before.txt_cv10 = QStringLiteral("12");
        before.sli_speed = 4;
        before.cmb_roadtrain = 2;

        ConfigValues shown = before;
        // From 0x95: bits 0, 2 and 7 are checkboxes and bit 4 selects the second opt_rundumlicht
        // choice. Bit 5 is clear, so opt_lauflicht is 0. Entries 4 and 5 of the array stay false,
        // because those two bits belong to the options.
        shown.chk_config_1 = {true, false, true, false, false, false, false, true};
        shown.opt_rundumlicht = 1;
        shown.opt_lauflicht = 0;
        shown.opt_config_2 = 1;
        shown.txt_cv10 = QStringLiteral("55");
        shown.sli_speed = 9;
        shown.cmb_roadtrain = 4;
        // bytes 0..5, 8, 9 and 13..20 carry anything; byte 7 bits 1..7 are ignored.
        const QByteArray good = bytes({9, 9, 9, 9, 9, 9, 0x95, 0xFF, 9, 9, 55, 9, 5, 9, 9, 9, 9, 9, 9, 9, 9});
        QTest::newRow("all controls") << good << before << shown << false;

        // Copies the good image and changes one byte, so a row's result can be traced to that byte
        // alone.
        auto with = [&](int index, int value) {
            QByteArray b = good;
            b[index] = char(value);
            return b;
        };
        // IDs 0 and 255 are accepted and read as ID 1, whereas 8 and 254 are refused below.
        ConfigValues id1 = shown;
        id1.cmb_roadtrain = 0;
        QTest::newRow("road-train id 0 is 1") << with(12, 0) << before << id1 << false;
        QTest::newRow("road-train id 255 is 1") << with(12, 255) << before << id1 << false;
        ConfigValues id7 = shown;
        id7.cmb_roadtrain = 6;
        QTest::newRow("road-train id 7") << with(12, 7) << before << id7 << false;

        // A refused Road-Train ID comes after every other control: they all hold the new values.
        ConfigValues keeps_id = shown;
        keeps_id.cmb_roadtrain = before.cmb_roadtrain;
        QTest::newRow("road-train id 8 refused") << with(12, 8) << before << keeps_id << true;
        QTest::newRow("road-train id 254 refused") << with(12, 254) << before << keeps_id << true;

        // A refused light speed leaves the slider and the Road-Train list as they were.
        ConfigValues keeps_speed = keeps_id;
        // Built on keeps_id because the speed is handled before the ID: a refusal there means that
        // the ID, though valid, is not reached either.
        keeps_speed.sli_speed = before.sli_speed;
        // Together with speed 11 this marks the limits: 1 to 10 is the slider's range.
        QTest::newRow("light speed 0 refused") << with(11, 0) << before << keeps_speed << true;
        QTest::newRow("light speed 11 refused") << with(11, 11) << before << keeps_speed << true;
        ConfigValues speed1 = shown;
        speed1.sli_speed = 1;
        QTest::newRow("light speed 1") << with(11, 1) << before << speed1 << false;

        ConfigValues motor = shown;
        motor.txt_cv10 = QStringLiteral("150");
        QTest::newRow("motor 150 shown as it is") << with(10, 150) << before << motor << false;
        motor.txt_cv10 = QStringLiteral("0");
        QTest::newRow("motor 0") << with(10, 0) << before << motor << false;
    }
    // The values are compared even when the result is refused, since a refusal still returns
    // whatever was applied before it. Checking member by member makes a failure point at the
    // control concerned.
    void show() {
        QFETCH(QByteArray, image);
        QFETCH(ConfigValues, current);
        QFETCH(ConfigValues, expected);
        QFETCH(bool, refused);
        const CvShowResult result = cv_image_show(image_of(image), current);
        QCOMPARE(result.refused, refused);
        QCOMPARE(result.values.chk_config_1, expected.chk_config_1);
        QCOMPARE(result.values.opt_rundumlicht, expected.opt_rundumlicht);
        QCOMPARE(result.values.opt_lauflicht, expected.opt_lauflicht);
        QCOMPARE(result.values.opt_config_2, expected.opt_config_2);
        QCOMPARE(result.values.txt_cv10, expected.txt_cv10);
        QCOMPARE(result.values.sli_speed, expected.sli_speed);
        QCOMPARE(result.values.cmb_roadtrain, expected.cmb_roadtrain);
    }

    // What the module sent beyond the shown bytes does not survive the next build.
    void build_after_show_replaces_unshown_bytes() {
        // Byte 7 is 0x02, whose only set bit is an ignored one, so it must come back as 0. The 7s
        // mark bytes without a control.
        const QByteArray from_module =
            bytes({7, 7, 7, 7, 7, 7, 0x0F, 0x02, 7, 7, 150, 6, 2, 7, 7, 7, 7, 7, 7, 7, 7});
        CvImage image = image_of(from_module);
        image[100] = 0x33;
        const CvShowResult shown = cv_image_show(image, ConfigValues{});
        QVERIFY(!shown.refused);
        // Only the shown values go into the new image, so the 7s are replaced by the build's own
        // bytes. Motor 150 survives because it fits a byte.
        const CvImage rebuilt = cv_image_build(shown.values, ProgramVersion{});
        QCOMPARE(rebuilt.travelling().toHex(' '),
                 bytes({0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 150, 6, 2}).toHex(' '));
        QCOMPARE(rebuilt[100], quint8(0));
    }

    // Rules for text typed by the user, stricter than the build: 250 fits a byte but still becomes
    // 100. Only the leading whole number counts, so 12.9 is cut to 12 and not rounded up.
    void validated_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("validated");
        QTest::newRow("leading zeros") << "007"
                                       << "7";
        QTest::newRow("above 100") << "250"
                                   << "100";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("100 stays") << "100"
                                   << "100";
        QTest::newRow("0 stays") << "0"
                                 << "0";
        QTest::newRow("text after digits dropped") << "42abc"
                                                   << "42";
        QTest::newRow("fraction dropped") << "12.9"
                                          << "12";
        QTest::newRow("negative") << "-3"
                                  << "0";
    }
    void validated() {
        QFETCH(QString, text);
        QFETCH(QString, validated);
        QCOMPARE(txt_cv_validated(text), validated);
    }
};

// No widget is created here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestCvImage)
#include "test_cv_image.moc"
