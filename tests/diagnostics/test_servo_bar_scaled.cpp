#include <QApplication>
#include <QGroupBox>
#include <QtTest>

#include "diagnostics/diagnostics_page.h"
#include "diagnostics/picture_box.h"

// The servo bars on a scaled screen (QT_SCALE_FACTOR 1.5, set before the application starts): the
// bar and its text are drawn in screen pixels, so the text stays sharp and the bar keeps its length.
class TestServoBarScaled : public QObject {
    Q_OBJECT
private slots:
    void bar_in_screen_pixels_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("fill");  // share of the box the bar covers
        QTest::newRow("1.000 ms: empty") << "1.000 ms" << 0.0;
        QTest::newRow("1.500 ms: half") << "1.500 ms" << 0.5;
        QTest::newRow("2.000 ms: full") << "2.000 ms" << 1.0;
    }
    void bar_in_screen_pixels() {
        QFETCH(QString, value);
        QFETCH(double, fill);
        QGroupBox box;
        DiagnosticsPage page(&box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        PictureBox* pic = page.pic_servo[0];
        const qreal ratio = pic->devicePixelRatioF();
        QCOMPARE(ratio, 1.5);

        draw_prop(pic, QStringLiteral("2.000 ms"));  // a full bar first: the next draw must clear it
        draw_prop(pic, value);
        const QImage& image = pic->image();
        QCOMPARE(image.devicePixelRatio(), ratio);
        QVERIFY2(
            image.width() >= qRound(pic->width() * ratio) && image.height() >= qRound(pic->height() * ratio),
            qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));

        // The bar ends where its share of the box ends, in screen pixels (row 2 is above the text).
        const QColor blue = kServoBarColour;
        const QColor white = Qt::white;
        const int end = int(image.width() * fill);
        if (end > 4) QCOMPARE(QColor(image.pixel(end - 4, 2)), blue);
        if (end < image.width() - 4) QCOMPARE(QColor(image.pixel(end + 3, 2)), white);

        // What the screen shows is the surface pixel for pixel (nothing scaled on the way).
        const QImage shown = pic->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), image.size());
        QCOMPARE(shown, image.convertToFormat(QImage::Format_RGB32));
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    TestServoBarScaled test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_servo_bar_scaled.moc"
