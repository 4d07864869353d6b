// Min/max decimation for the charts: every extreme a pixel column holds survives.
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>

#include "diagnostics/values/decimation.h"

// The test data comes from a fixed seed, and the expected extremes are worked out here column by
// column, independently of the decimator, then looked up among the points it returned.
class TestDiagnosticsDecimation : public QObject {
    Q_OBJECT
private slots:
    void keeps_every_minimum_and_maximum_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("step_ms");
        QTest::newRow("an hour at 40/s on 800 pixels") << 144000 << 800 << 25;
        QTest::newRow("fewer samples than columns") << 50 << 800 << 25;
        QTest::newRow("uneven poll times") << 5000 << 333 << 0;
        QTest::newRow("one column") << 1000 << 1 << 25;
    }
    void keeps_every_minimum_and_maximum() {
        QFETCH(int, samples);
        QFETCH(int, columns);
        QFETCH(int, step_ms);
        // The constant seed repeats the same samples on every run, so a failing column number can
        // be reproduced.
        QRandomGenerator random(1234);
        std::vector<qint64> times;
        std::vector<float> values;
        qint64 t = 0;
        for (int i = 0; i < samples; ++i) {
            times.push_back(t);
            // Quarter steps from -32 to 31.75 are exact in float and double, so the extremes can
            // be compared with == below.
            values.push_back(float(random.bounded(-128, 128)) / 4.0f);
            // A step of 0 asks for random gaps of 20 to 59 ms.
            t += step_ms > 0 ? step_ms : random.bounded(20, 60);
        }
        const qint64 t0 = 0;
        // The end lies one gap past the last sample, which keeps the column index below `columns`:
        // 50 samples end at 1250, and the last, 1225 * 800 / 1250, falls in column 784.
        const qint64 t1 = t;
        const std::vector<QPointF> points = decimate_min_max(times, values, t0, t1, columns);
        QVERIFY(points.size() <= size_t(2 * columns));
        // Per column: the column's minimum and maximum are among the points of that column.
        std::vector<float> low(static_cast<size_t>(columns), 1e9f);
        std::vector<float> high(static_cast<size_t>(columns), -1e9f);
        for (size_t i = 0; i < times.size(); ++i) {
            const auto c = size_t((times[i] - t0) * columns / (t1 - t0));
            low[c] = std::min(low[c], values[i]);
            high[c] = std::max(high[c], values[i]);
        }
        std::vector<std::vector<double>> shown{size_t(columns)};
        double last_x = -1.0;
        for (const QPointF& p : points) {
            QVERIFY(p.x() >= last_x);  // in time order
            last_x = p.x();
            // Points carry seconds; rounding back to whole milliseconds first keeps a sample on a
            // column border from slipping into the column before.
            const auto c = size_t(qint64(qRound64(p.x() * 1000.0) - t0) * columns / (t1 - t0));
            shown[c].push_back(p.y());
        }
        for (size_t c = 0; c < size_t(columns); ++c) {
            // Still at the start values, so no sample fell here and no point may be invented.
            if (low[c] > high[c]) {
                QVERIFY(shown[c].empty());
                continue;
            }
            QVERIFY2(std::count(shown[c].begin(), shown[c].end(), double(low[c])) > 0,
                     qPrintable(QString::number(c)));
            QVERIFY2(std::count(shown[c].begin(), shown[c].end(), double(high[c])) > 0,
                     qPrintable(QString::number(c)));
        }
    }

    // A lane that is on for a single sample inside a column still shows that column as on.
    void lane_keeps_a_short_pulse() {
        // 40 samples fall in each column. Sample 1234 is at 30850 ms, so its pulse belongs to
        // column 30; mask 0x4 is lane 2, and lane 3 must stay off there.
        std::vector<qint64> times;
        std::vector<quint32> lanes;
        for (int i = 0; i < 4000; ++i) {
            times.push_back(i * 25);
            lanes.push_back(i == 1234 ? 0x4 : 0x0);
        }
        const std::vector<quint8> columns = decimate_lane(times, lanes, 2, 0, 100000, 100);
        QCOMPARE(columns.size(), size_t(100));
        const size_t pulse = size_t(1234 * 25 * 100 / 100000);
        QCOMPARE(int(columns[pulse]), 3);  // on and off inside the column
        QCOMPARE(int(columns[0]), 2);      // off only
        QCOMPARE(int(decimate_lane(times, lanes, 3, 0, 100000, 100)[pulse]), 2);
    }
};

QTEST_MAIN(TestDiagnosticsDecimation)
#include "test_diagnostics_decimation.moc"
