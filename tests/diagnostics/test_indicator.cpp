#include <QImage>
#include <QtTest>

#include "diagnostics/indicator.h"

// An indicator's state reads without its colours: "on" wears a dark ring, "off" does not.
class TestIndicator : public QObject {
    Q_OBJECT

    // The darkest grey level the indicator paints in its cell of the diagnostics page.
    static int darkest(const QColor& fill) {
        QWidget parent;
        parent.setStyleSheet(QStringLiteral("background: white"));
        Indicator indicator(&parent);
        indicator.setGeometry(0, 0, 17, 13);
        indicator.set_fill_color(fill);
        const QImage image = indicator.grab().toImage();
        int level = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) level = qMin(level, qGray(image.pixel(x, y)));
        }
        return level;
    }

private slots:
    void on_wears_a_dark_ring_and_keeps_its_colours() {
        QVERIFY2(darkest(kIndicatorOn) < 80, qPrintable(QString::number(darkest(kIndicatorOn))));
        QVERIFY2(darkest(kIndicatorOff) > 110, qPrintable(QString::number(darkest(kIndicatorOff))));
        QCOMPARE(kIndicatorOn, QColor(0, 255, 0));
        QCOMPARE(kIndicatorOff, QColor(192, 192, 192));
    }
};

QTEST_MAIN(TestIndicator)
#include "test_indicator.moc"
