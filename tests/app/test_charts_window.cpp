#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QtTest>
#include <atomic>
#include <cmath>

#include "app/charts_window.h"
#include "app/lane_strip.h"
#include "app/strip_plot.h"
#include "app_fixture.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/display_format.h"
#include "diagnostics/values/recording.h"
#include "tests/app/double_link.h"
#include "tests/app/window_controls.h"

namespace {
// A frame whose servo 1 counts with `k`, whose motor runs between -`swing` and +`swing` and whose
// motor current follows it, with output 1 on every other frame.
QByteArray frame_with(int k, int swing = 100) {
    namespace F = DiagnosticFrame;
    QByteArray frame(F::kBytes, '\0');
    frame[F::kEcho] = char(F::kPollCode);
    frame[F::kServo] = char(100 + k % 100);
    const int speed = (k % 2 == 0) ? swing : -swing;
    frame[F::kSpeed] = char(qint8(speed));
    frame[F::kMotorCurrent] = char(quint8(qAbs(speed)));
    frame[F::kOutputs] = char(k % 2);
    return frame;
}

// The pixels two pictures of the same size differ in (all of them when the sizes differ).
int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

// Where the plot area of a strip starts and ends, in the window's coordinates.
QPair<int, int> plot_span(const ChartsWindow& charts, int strip) {
    const StripPlot* plot = charts.strip(strip);
    const QRect area = plot->plot_rect();
    return {plot->mapTo(&charts, area.topLeft()).x(),
            plot->mapTo(&charts, area.topLeft()).x() + area.width()};
}
}  // namespace

class TestChartsWindow : public QObject {
    Q_OBJECT

    static ChartsWindow& open_charts(StartedWindow& window) {
        window->diagnostics().show_charts();
        return *window->diagnostics().charts();
    }

    // 2000 frames 30 ms apart with their time file (or without it: 50 ms apart).
    static QString write_recording(ProgramFolder& folder, bool time_file) {
        const QString path = folder.file(QStringLiteral("drive.dat"));
        RecordingWriter writer;
        if (!writer.open(path)) return {};
        for (int k = 0; k < 2000; ++k)
            if (!writer.append(frame_with(k), 1000 + qint64(k) * 30)) return {};
        if (!writer.close()) return {};
        if (!time_file) QFile::remove(time_file_path(path));
        return path;
    }

    // The charts window showing the recording at `path`, laid out and painted.
    static ChartsWindow& open_playback(StartedWindow& window, const QString& path) {
        ChartsWindow& charts = open_charts(window);
        charts.resize(1000, 700);
        if (!QTest::qWaitForWindowExposed(&charts)) qWarning() << "the charts window was not exposed";
        window.dialogs.file_answers << path;
        window->diagnostics().page().cmd_diagnose_play->click();
        if (!QTest::qWaitFor([&] { return window.dialogs.open_count() == 0; })) qWarning() << "no answer";
        if (charts.live()) qWarning() << "no playback";
        return charts;
    }

    static void feed(StartedWindow& window, qint64 first_stamp_ms, int frames, int swing = 100) {
        for (int k = 0; k < frames; ++k)
            emit window->diagnostics().run().frame_received(decode(frame_with(k, swing)),
                                                            first_stamp_ms + qint64(k) * 25);
    }

private slots:
    // Live charts count from the first frame of the run, whatever the steady clock says: the first
    // minute fills from 0 s, after it the last minute shows.
    void live_time_starts_at_zero_data() {
        QTest::addColumn<qint64>("first_stamp_ms");
        QTest::addColumn<int>("frames");
        QTest::addColumn<qint64>("from_ms");
        QTest::addColumn<qint64>("to_ms");
        QTest::newRow("a second, clock since boot") << qint64(9026000) << 40 << qint64(0) << qint64(60000);
        QTest::newRow("a second, clock at zero") << qint64(0) << 40 << qint64(0) << qint64(60000);
        QTest::newRow("75 s") << qint64(9026000) << 3000 << qint64(15000) << qint64(75000);
    }
    void live_time_starts_at_zero() {
        QFETCH(qint64, first_stamp_ms);
        QFETCH(int, frames);
        QFETCH(qint64, from_ms);
        QFETCH(qint64, to_ms);
        ProgramFolder folder;
        StartedWindow window(folder);
        ChartsWindow& charts = open_charts(window);
        feed(window, first_stamp_ms, frames);
        charts.redraw();
        QVERIFY(charts.live());
        QCOMPARE(charts.samples().times_ms.back(), qint64(frames - 1) * 25);
        QVERIFY(charts.samples().times_ms.front() >= 0);
        QCOMPARE(charts.shown_from_ms(), from_ms);
        QCOMPARE(charts.shown_to_ms(), to_ms);
        for (int s = 0; s < charts.strip_count(); ++s) {
            QCOMPARE(charts.strip(s)->shown_from_ms(), from_ms);
            QCOMPARE(charts.strip(s)->shown_to_ms(), to_ms);
        }
    }

    // Live, the samples added between redraws are painted onto the picture so far (not the whole
    // plot again); the picture is the one a plot painted whole shows, also when a new extreme on
    // the way changes the value axis.
    void live_painting_adds_up_data() {
        QTest::addColumn<int>("batch");  // samples per redraw
        QTest::addColumn<bool>("new_extreme");
        QTest::newRow("one sample a redraw") << 1 << false;
        QTest::newRow("four samples a redraw") << 4 << false;
        QTest::newRow("a new maximum on the way") << 4 << true;
    }
    void live_painting_adds_up() {
        QFETCH(int, batch);
        QFETCH(bool, new_extreme);
        std::vector<qint64> times;
        std::vector<float> wave;
        std::vector<float> steps;
        const auto add = [&](int k) {
            times.push_back(qint64(k) * 25);
            wave.push_back(float(std::sin(k / 7.0)));
            steps.push_back(float((k * 37) % 11) / 10.0f);
        };
        const auto make_plot = [&](StripPlot& plot) {
            plot.add_channel(QStringLiteral("wave"), Qt::blue, wave);
            plot.add_channel(QStringLiteral("steps"), Qt::darkGreen, steps);
            plot.set_plot_margins(plot.needed_left(), plot.needed_right());
            plot.resize(700, 160);
        };
        StripPlot grown(QStringLiteral("ms"), 2);
        make_plot(grown);
        grown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grown));
        for (int k = 0; k < 40; ++k) add(k);  // both channels' extremes
        grown.set_samples(times, 0, 60000);
        grown.repaint();
        const int full_paints = grown.full_paints();
        for (int k = 40; k < 2000;) {
            for (int n = 0; n < batch; ++n) add(k++);
            if (new_extreme && k == 1200) wave.back() = 3.0f;
            grown.set_samples(times, 0, 60000, true);
            grown.repaint();
        }
        QCOMPARE(grown.full_paints(), full_paints + (new_extreme ? 1 : 0));

        StripPlot whole(QStringLiteral("ms"), 2);
        make_plot(whole);
        whole.set_samples(times, 0, 60000);
        QCOMPARE(differing_pixels(grown.grab().toImage(), whole.grab().toImage()), 0);
        QCOMPARE(whole.full_paints(), 1);
    }

    // Every strip chart's plot area and the on/off lanes share one left edge and one width, for
    // narrow and wide windows and for values whose labels differ in width.
    void plot_areas_line_up_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("swing");
        QTest::newRow("narrow, small values") << 700 << 3;
        QTest::newRow("narrow, large values") << 700 << 127;
        QTest::newRow("wide, large values") << 1500 << 127;
    }
    void plot_areas_line_up() {
        QFETCH(int, width);
        QFETCH(int, swing);
        ProgramFolder folder;
        StartedWindow window(folder);
        ChartsWindow& charts = open_charts(window);
        charts.resize(width, 700);
        feed(window, 5000, 400, swing);
        charts.redraw();
        QVERIFY(QTest::qWaitForWindowExposed(&charts));
        const QPair<int, int> first = plot_span(charts, 0);
        QTRY_VERIFY(first.second - first.first > width / 2);
        for (int s = 1; s < charts.strip_count(); ++s)
            QTRY_COMPARE(plot_span(charts, s), plot_span(charts, 0));
        const QPair<int, int> span = plot_span(charts, 0);
        const LaneStrip* lanes = charts.lane_strip();
        QVERIFY(qAbs(lanes->x() + lanes->x_of(charts.shown_from_ms()) - span.first) <= 1);
        QVERIFY(qAbs(lanes->x() + lanes->x_of(charts.shown_to_ms()) - span.second) <= 1);
    }

    // In playback the cursor stands on the slider's frame at its true time (from the time file,
    // or frame / 20 s without one), painted in every strip chart and on the lanes.
    void playback_cursor_data() {
        QTest::addColumn<bool>("time_file");
        QTest::addColumn<int>("position");
        QTest::newRow("time file, first frame") << true << 1;
        QTest::newRow("time file, middle") << true << 1234;
        QTest::newRow("time file, last frame") << true << 2000;
        QTest::newRow("no time file, middle") << false << 777;
    }
    void playback_cursor() {
        QFETCH(bool, time_file);
        QFETCH(int, position);
        ProgramFolder folder;
        const QString path = write_recording(folder, time_file);
        const qint64 step_ms = time_file ? 30 : 50;
        StartedWindow window(folder);
        ChartsWindow& charts = open_playback(window, path);
        QCOMPARE(charts.shown_from_ms(), qint64(0));
        QCOMPARE(charts.shown_to_ms(), 1999 * step_ms + 1);

        QSlider& slider = *window->diagnostics().page().sli_diagnose;
        slider.setValue(position);
        const qint64 cursor_ms = qint64(position - 1) * step_ms;
        QCOMPARE(charts.cursor_ms(), cursor_ms);
        const QColor red(Qt::red);
        for (int s = 0; s < charts.strip_count(); ++s) {
            StripPlot* plot = charts.strip(s);
            const QRect area = plot->plot_rect();
            const int x = area.left() + int(cursor_ms * area.width() / charts.shown_to_ms());
            const QImage image = plot->grab().toImage();
            QCOMPARE(image.pixelColor(x, area.center().y()), red);
            QVERIFY(image.pixelColor(x - 2, area.center().y()) != red);
            QVERIFY(image.pixelColor(x + 2, area.center().y()) != red);
        }
        LaneStrip* lanes = charts.lane_strip();
        const QImage image = lanes->grab().toImage();
        QCOMPARE(image.pixelColor(lanes->x_of(cursor_ms), 1), red);
        QVERIFY(charts.lab_position()->text().startsWith(seconds_text(cursor_ms, QLocale().decimalPoint()) +
                                                         QLatin1Char(' ')));
    }

    // Another recording of the same length and times, loaded over the first, shows its own values.
    void reload_shows_the_new_recording() {
        ProgramFolder folder;
        const QString first = folder.file(QStringLiteral("wide.dat"));
        const QString second = folder.file(QStringLiteral("narrow.dat"));
        for (const auto& [path, swing] : {std::pair{first, 100}, std::pair{second, 10}}) {
            RecordingWriter writer;
            QVERIFY(writer.open(path));
            for (int k = 0; k < 500; ++k) QVERIFY(writer.append(frame_with(k, swing), qint64(k) * 25));
            QVERIFY(writer.close());
        }
        StartedWindow window(folder);
        ChartsWindow& charts = open_playback(window, first);
        StripPlot* motor = charts.strip(1);
        motor->grab();
        QVERIFY2(motor->value_max() >= 100.0, qPrintable(QString::number(motor->value_max())));
        window.dialogs.file_answers << second;
        window->diagnostics().page().cmd_diagnose_play->click();
        QTRY_VERIFY(window.dialogs.open_count() == 0);
        motor->grab();
        QVERIFY2(motor->value_max() >= 10.0 && motor->value_max() <= 20.0,
                 qPrintable(QString::number(motor->value_max())));
    }

    // A click or a drag on a strip chart or on the lanes moves the playback slider to the frame
    // under the pointer; a drag takes the slider along while the button is held.
    void click_and_drag_move_slider_data() {
        QTest::addColumn<int>("target");            // a strip chart, or -1 for the lanes
        QTest::addColumn<QList<double>>("places");  // press, moves, release: parts of the plot's width
        QTest::newRow("click on the servo chart") << 0 << QList<double>{1.0 / 3};
        QTest::newRow("click on the current chart") << 2 << QList<double>{0.8};
        QTest::newRow("click on the lanes") << -1 << QList<double>{2.0 / 3};
        QTest::newRow("drag on the speed chart") << 1 << QList<double>{0.2, 0.5, 0.9};
        QTest::newRow("drag on the lanes, backwards") << -1 << QList<double>{0.9, 0.6, 0.1};
        QTest::newRow("drag past the end") << 0 << QList<double>{0.5, 1.2};
        QTest::newRow("drag past the start") << 2 << QList<double>{0.5, -0.3};
    }
    void click_and_drag_move_slider() {
        QFETCH(int, target);
        QFETCH(QList<double>, places);
        ProgramFolder folder;
        const QString path = write_recording(folder, true);
        const qint64 step_ms = 30;
        StartedWindow window(folder);
        ChartsWindow& charts = open_playback(window, path);
        QSlider& slider = *window->diagnostics().page().sli_diagnose;
        slider.setValue(1);

        QWidget* widget = nullptr;
        QRect area;
        if (target >= 0) {
            widget = charts.strip(target);
            area = charts.strip(target)->plot_rect();
        } else {
            LaneStrip* lanes = charts.lane_strip();
            widget = lanes;
            area = QRect(QPoint(lanes->x_of(charts.shown_from_ms()), 0),
                         QPoint(lanes->x_of(charts.shown_to_ms()) - 1, lanes->height() - 1));
        }
        const double ms_per_pixel = double(charts.shown_to_ms()) / area.width();
        const auto point_at = [&](double part) {
            return QPoint(area.left() + int(std::lround(part * area.width())), area.center().y());
        };
        const auto check_at = [&](double part) {
            const qint64 ms = qBound<qint64>(0, qint64(part * double(charts.shown_to_ms())), 1999 * step_ms);
            const qint64 shown_ms = qint64(slider.value() - 1) * step_ms;
            if (qAbs(shown_ms - ms) > ms_per_pixel + step_ms) {
                qWarning() << "at" << part << "of the width the slider shows" << shown_ms << "ms, not" << ms;
                return false;
            }
            return charts.cursor_ms() == shown_ms;
        };
        if (places.size() == 1) {
            QTest::mouseClick(widget, Qt::LeftButton, {}, point_at(places[0]));
            QVERIFY(check_at(places[0]));
            return;
        }
        QTest::mousePress(widget, Qt::LeftButton, {}, point_at(places[0]));
        QVERIFY(check_at(places[0]));
        for (qsizetype k = 1; k < places.size(); ++k) {
            QTest::mouseMove(widget, point_at(places[k]));
            QVERIFY(check_at(places[k]));
        }
        QTest::mouseRelease(widget, Qt::LeftButton, {}, point_at(places.back()));
        QVERIFY(check_at(places.back()));
        // Once released, the pointer's moves leave the slider where it is.
        const int released_at = slider.value();
        QTest::mouseMove(widget, point_at(0.5));
        QCOMPARE(slider.value(), released_at);
    }

    // Charts opened while diagnostics run count from the run's first frame, not from their own.
    void live_time_counts_from_the_run_start() {
        ProgramFolder folder;
        DoubleLink link;
        SimModule module;
        StartedWindow window(folder, QStringLiteral("English"), 1, link.factory());
        module.serve(link.port(), 1);
        std::vector<qint64> stamps;
        connect(&window->diagnostics().run(), &DiagnosticsRun::frame_received, this,
                [&](const DiagnosticValues&, qint64 stamp_ms) { stamps.push_back(stamp_ms); });
        window->set_active_page(1);
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(stamps.size() > 40, 30000);
        ChartsWindow& charts = open_charts(window);
        const size_t before = stamps.size();
        QTRY_VERIFY_WITH_TIMEOUT(stamps.size() > before + 10, 10000);
        QVERIFY(charts.samples().size() >= 10);
        QCOMPARE(charts.samples().times_ms.front(), stamps[before] - stamps.front());
        QCOMPARE(charts.samples().times_ms.back(), stamps.back() - stamps.front());
        QVERIFY(charts.samples().times_ms.front() >= 900);  // 40 polls take about a second
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
    }

    // While diagnostics run on the module, lab_link_health names the module, its version and the
    // device, the good polls per second of the last 2 s, and the timeouts and wrong replies since
    // the start. A restart of diagnostics starts the live charts at 0 s again. On the port double:
    // the rate is measured on the port's virtual clock, as the frames are stamped.
    void link_health_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("timeouts");
        QTest::addColumn<int>("wrong_replies");
        QTest::newRow("clean") << int(SimModule::Diagnostics::Fault::None) << 0 << 0 << 0;
        QTest::newRow("two wrong replies") << int(SimModule::Diagnostics::Fault::WrongEcho) << 2 << 0 << 2;
        QTest::newRow("a timeout") << int(SimModule::Diagnostics::Fault::Silent) << 1 << 1 << 0;
    }
    void link_health() {
        QFETCH(int, fault);
        QFETCH(int, count);
        QFETCH(int, timeouts);
        QFETCH(int, wrong_replies);
        ProgramFolder folder;
        DoubleLink link;
        SimModule module;
        // Polled from the link thread (the module serves the double there), read by the test.
        std::atomic_int polls{0};
        module.diagnostics.on_poll = [&](SimModule::Diagnostics& d, const SimRequest&) {
            const int n = ++polls;
            const bool bad = n > 20 && n <= 20 + count;
            d.fault = bad ? SimModule::Diagnostics::Fault(fault) : SimModule::Diagnostics::Fault::None;
        };
        StartedWindow window(folder, QStringLiteral("English"), 1, link.factory());
        module.serve(link.port(), 1);
        ChartsWindow& charts = open_charts(window);
        window->set_active_page(1);
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(polls > 100, 30000);

        QLabel* label = window->diagnostics().page().lab_link_health;
        const QRegularExpression form(QStringLiteral(
            "^(\\S+) (\\S+) on (.+)\\n([0-9.]+) polls/s, (\\d+) timeouts, (\\d+) wrong replies$"));
        QTRY_VERIFY(form.match(label->text()).hasMatch() &&
                    form.match(label->text()).captured(4).toDouble() > 5.0);
        const QRegularExpressionMatch match = form.match(label->text());
        QCOMPARE(match.captured(1).toLatin1(), module.module_name);
        QVERIFY(module.firmware_version.contains(match.captured(2).toLatin1()));
        QCOMPARE(match.captured(3), module.device_path());
        QVERIFY(match.captured(4).toDouble() <= 41.0);  // one poll per 25 ms at most
        QCOMPARE(match.captured(5).toInt(), timeouts);
        QCOMPARE(match.captured(6).toInt(), wrong_replies);

        // Stopped and started again: the live time starts at 0 s once more.
        window->diagnostics().diagnose_start_stop();
        QVERIFY(!window->diagnostics().diagnostics_running());
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);  // the link thread has ended the run
        const int polls_before = polls;
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(polls > polls_before + 10, 10000);
        charts.redraw();
        // Only the new run's frames, counted from its first.
        QVERIFY(charts.samples().size() <= size_t(polls.load() - polls_before));
        QCOMPARE(charts.samples().times_ms.front(), qint64(0));
        QCOMPARE(charts.shown_from_ms(), qint64(0));
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
    }
};

QTEST_MAIN(TestChartsWindow)
#include "test_charts_window.moc"
