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

    // Shown from its stored picture, an indicator looks as one drawn directly in its cell, and a
    // change of colour shows the new colour's picture.
    void shows_what_it_draws_data() {
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::newRow("off, then on") << kIndicatorOff << kIndicatorOn;
        QTest::newRow("on, then off") << kIndicatorOn << kIndicatorOff;
        QTest::newRow("on, then red") << kIndicatorOn << QColor(Qt::red);
    }
    void shows_what_it_draws() {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QWidget parent;
        parent.setStyleSheet(QStringLiteral("background: white"));
        Indicator indicator(&parent);
        indicator.setGeometry(0, 0, 17, 13);
        for (const QColor& fill : {first, second, first}) {
            indicator.set_fill_color(fill);
            const QImage shown = indicator.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            QImage direct(indicator.size(), QImage::Format_ARGB32);
            direct.fill(Qt::white);
            Indicator::draw(direct, fill, indicator.size());
            QCOMPARE(shown.size(), direct.size());
            int largest = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb a = shown.pixel(x, y);
                    const QRgb b = direct.pixel(x, y);
                    largest = qMax(largest, qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)),
                                                                               qAbs(qBlue(a) - qBlue(b)))));
                }
            }
            // Composed twice (picture, then cell), an edge pixel may round a level or two apart.
            QVERIFY2(largest <= 2, qPrintable(QStringLiteral("%1: %2").arg(fill.name()).arg(largest)));
        }
    }
};

QTEST_MAIN(TestIndicator)
#include "test_indicator.moc"
