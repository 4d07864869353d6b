#include "app/charts_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <cmath>

#include "app/lane_strip.h"
#include "common/dialogs.h"
#include "common/procedure_host.h"
#include "diagnostics/diagnostics_run.h"
#include "diagnostics/values/csv_export.h"
#include "diagnostics/values/decimation.h"
#include "diagnostics/values/display_format.h"
#include "diagnostics/values/recording.h"
#include "platform/ini_file.h"

namespace {
const char* const kChannelKeys[] = {"servo1",    "servo2",        "servo3",         "servo4",  "speed", "pwm",
                                    "brake_pwm", "motor_current", "output_current", "outputs", "inputs"};
constexpr int kOutputsChannel = ChartSamples::kAnalog;
constexpr int kInputsChannel = ChartSamples::kAnalog + 1;

// A chart view whose clicks and drags ask for the x under the pointer.
class TimeChartView : public QChartView {
public:
    using QChartView::QChartView;
    std::function<void(double)> on_x;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) request(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) request(event);
    }

private:
    void request(QMouseEvent* event) {
        if (on_x) on_x(mapToScene(event->position().toPoint()).x());
    }
};

// A tick interval of 1, 2 or 5 times a power of ten that cuts `span` into about `parts` parts.
double nice_interval(double span, int parts) {
    const double raw = qMax(span, 1e-9) / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0})
        if (raw <= step * power) return step * power;
    return 10.0 * power;
}
}  // namespace

ChartsWindow::ChartsWindow(DiagnosticsRun& run, QSlider& slider, UiHost& host, QString settings_path,
                           QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_run(run),
      m_slider(slider),
      m_host(host),
      m_settings_path(std::move(settings_path)) {
    setWindowTitle(tr("Charts"));
    setObjectName(QStringLiteral("charts_window"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    // The recording timeline.
    auto* timeline = new QHBoxLayout;
    m_lab_file = new QLabel(this);
    m_lab_position = new QLabel(this);
    m_lab_position->setObjectName(QStringLiteral("lab_position"));
    m_cmd_play = new QPushButton(tr("Play"), this);
    m_cmb_speed = new QComboBox(this);
    m_cmb_speed->addItem(tr("Real speed"), 1);
    m_cmb_speed->addItem(QStringLiteral("4×"), 4);
    m_cmb_speed->addItem(QStringLiteral("16×"), 16);
    m_cmd_export = new QPushButton(tr("Export CSV…"), this);
    timeline->addWidget(m_lab_file, 1);
    timeline->addWidget(m_lab_position);
    timeline->addWidget(m_cmd_play);
    timeline->addWidget(m_cmb_speed);
    timeline->addWidget(m_cmd_export);
    layout->addLayout(timeline);

    auto* channels = new QHBoxLayout;
    const QStringList names = {tr("Servo 1"),        tr("Servo 2"), tr("Servo 3"),   tr("Servo 4"),
                               tr("Speed"),          tr("PWM"),     tr("Brake PWM"), tr("Motor current"),
                               tr("Output current"), tr("Outputs"), tr("Inputs")};
    for (int c = 0; c < int(m_channel_boxes.size()); ++c) {
        m_channel_boxes[size_t(c)] = new QCheckBox(names[c], this);
        m_channel_boxes[size_t(c)]->setChecked(true);
        channels->addWidget(m_channel_boxes[size_t(c)]);
        connect(m_channel_boxes[size_t(c)], &QCheckBox::toggled, this, [this] {
            apply_channels();
            save_settings();
        });
    }
    channels->addStretch(1);
    layout->addLayout(channels);

    add_strip(tr("ms"), "%.2f", {0, 1, 2, 3});
    add_strip(tr("speed, %"), "%.0f", {4, 5, 6});
    add_strip(tr("A"), "%.2f", {7, 8});
    for (Strip& strip : m_strips) layout->addWidget(strip.view, 1);
    m_lanes = new LaneStrip(this);
    QStringList lane_names;
    QList<int> lane_bits;
    for (int n = 1; n <= 16; ++n) {
        lane_names << tr("Out %1").arg(n);
        lane_bits << n - 1;
    }
    lane_names << tr("Motor up") << tr("Motor down") << tr("IR");
    lane_bits << 16 << 17 << 18;
    m_lanes->set_lanes(lane_names, lane_bits);
    layout->addWidget(m_lanes);
    connect(m_lanes, &LaneStrip::time_requested, this, &ChartsWindow::move_to_time);

    // One left edge and one width for every plot area and the lanes: room for the widest value
    // label and the unit on the left (or the widest lane name), for the widest legend entry on
    // the right. The charts then share one time axis whatever their numbers.
    m_plot_left = m_lanes->label_width() + 8;
    m_plot_right = 0;
    for (const Strip& strip : m_strips) {
        const QFontMetrics labels(strip.y->labelsFont());
        const QFontMetrics unit(strip.y->titleFont());
        m_plot_left =
            qMax(m_plot_left, unit.height() + labels.horizontalAdvance(QStringLiteral("-888.88")) + 16);
        const QFontMetrics legend(strip.chart->legend()->font());
        for (const QLineSeries* series : strip.series)
            m_plot_right =
                qMax(m_plot_right, legend.horizontalAdvance(series->name()) + 3 * legend.height() + 24);
    }
    m_lanes->set_plot_margins(m_plot_left, m_plot_right);

    const QString geometry = ini_read(m_settings_path, QStringLiteral("CHARTS"), QStringLiteral("GEOMETRY"));
    if (geometry.isEmpty() || !restoreGeometry(QByteArray::fromBase64(geometry.toLatin1()))) resize(900, 700);
    const QString shown = ini_read(m_settings_path, QStringLiteral("CHARTS"), QStringLiteral("CHANNELS"));
    if (!shown.isEmpty()) {
        const QStringList keys = shown.split(QLatin1Char(','));
        for (int c = 0; c < int(m_channel_boxes.size()); ++c) {
            const QSignalBlocker block(m_channel_boxes[size_t(c)]);
            m_channel_boxes[size_t(c)]->setChecked(keys.contains(channel_key(c)));
        }
    }
    apply_channels();

    connect(&m_run, &DiagnosticsRun::frame_received, this, &ChartsWindow::on_frame);
    connect(&m_run, &DiagnosticsRun::playback_loaded, this, &ChartsWindow::load_playback);
    connect(&m_run, &DiagnosticsRun::position_shown, this, &ChartsWindow::show_cursor);
    connect(m_cmd_play, &QPushButton::clicked, this, [this] {
        if (m_play_timer.isActive()) {
            m_play_timer.stop();
        } else if (!m_live && m_run.playback_frames() > 0) {
            m_play_ms = m_run.playback().frame_time_ms(m_slider.value() - 1);
            if (m_slider.value() >= m_slider.maximum()) m_play_ms = 0;
            m_play_clock.start();
            m_play_timer.start();
        }
        update_timeline();
    });
    connect(m_cmd_export, &QPushButton::clicked, this, &ChartsWindow::export_csv);
    m_redraw_timer.setInterval(kRedrawMs);
    connect(&m_redraw_timer, &QTimer::timeout, this, [this] {
        watch_run();
        if (m_dirty && isVisible()) redraw();
    });
    m_redraw_timer.start();
    m_play_timer.setInterval(kPlayTickMs);
    connect(&m_play_timer, &QTimer::timeout, this, &ChartsWindow::play_tick);
    update_timeline();
}

ChartsWindow::~ChartsWindow() = default;

QString ChartsWindow::channel_key(int channel) const {
    return QString::fromLatin1(kChannelKeys[channel]);
}

void ChartsWindow::add_strip(const QString& unit, const char* label_format, std::vector<int> channels) {
    Strip strip;
    strip.chart = new QChart;
    strip.chart->setAnimationOptions(QChart::NoAnimation);
    strip.chart->setBackgroundRoundness(0);
    strip.chart->layout()->setContentsMargins(0, 0, 0, 0);
    strip.chart->setMargins(QMargins(0, 6, m_plot_right, 2));
    strip.x = new QValueAxis;
    strip.x->setTickType(QValueAxis::TicksDynamic);
    strip.x->setTickAnchor(0.0);
    strip.y = new QValueAxis;
    strip.y->setTitleText(unit);
    strip.y->setLabelFormat(QString::fromLatin1(label_format));
    // The room left of the plot area is made for the widest label; Qt would elide while it lays out.
    strip.y->setTruncateLabels(false);
    strip.x->setTruncateLabels(false);
    strip.chart->addAxis(strip.x, Qt::AlignBottom);
    strip.chart->addAxis(strip.y, Qt::AlignLeft);
    const QStringList names = {tr("Servo 1"),   tr("Servo 2"),       tr("Servo 3"),
                               tr("Servo 4"),   tr("Speed"),         tr("PWM"),
                               tr("Brake PWM"), tr("Motor current"), tr("Output current")};
    for (const int c : channels) {
        auto* series = new QLineSeries;
        series->setName(names[c]);
        series->setUseOpenGL(false);
        strip.chart->addSeries(series);
        // One-pixel lines: the raster engine draws them directly instead of stroking an outline,
        // which keeps a repaint of thousands of points in a few milliseconds.
        QPen pen = series->pen();
        pen.setWidth(1);
        pen.setCosmetic(true);
        series->setPen(pen);
        series->attachAxis(strip.x);
        series->attachAxis(strip.y);
        strip.series.push_back(series);
    }
    // The legend is placed by hand right of the plot area, so that its width does not move it.
    strip.chart->legend()->detachFromChart();
    strip.chart->legend()->setAlignment(Qt::AlignRight);
    strip.chart->legend()->setContentsMargins(0, 0, 0, 0);
    strip.channels = std::move(channels);
    auto* view = new TimeChartView(strip.chart, this);
    view->setRenderHint(QPainter::Antialiasing, false);
    view->setMinimumHeight(90);
    const size_t index = m_strips.size();
    view->on_x = [this, index](double x) {
        const QRectF area = m_strips[index].chart->plotArea();
        if (area.width() <= 0) return;
        move_to_time(m_t0 + qint64((x - area.left()) / area.width() * double(m_t1 - m_t0)));
    };
    connect(strip.chart, &QChart::plotAreaChanged, this,
            [this, index](const QRectF& area) { align_strip(m_strips[index], area); });
    strip.view = view;
    strip.cursor = new QGraphicsLineItem(strip.chart);
    strip.cursor->setPen(QPen(Qt::red, 1));
    strip.cursor->setZValue(100);
    strip.cursor->hide();
    m_strips.push_back(strip);
}

void ChartsWindow::set_item_caches(bool on) {
    // In playback everything but the cursor paints into a cache of its own: a cursor move then
    // repaints its old and new column from the caches instead of drawing thousands of points
    // again. Live charts change whole at every redraw, where a cache would only add a copy.
    const auto mode = on ? QGraphicsItem::DeviceCoordinateCache : QGraphicsItem::NoCache;
    for (Strip& strip : m_strips) {
        const std::function<void(QGraphicsItem*)> cache = [&](QGraphicsItem* item) {
            if (item == strip.cursor) return;
            item->setCacheMode(mode);
            for (QGraphicsItem* child : item->childItems()) cache(child);
        };
        cache(strip.chart);
    }
}

void ChartsWindow::align_strip(Strip& strip, const QRectF& area) {
    // Qt lays out each chart for its own value labels; the margins make up the difference, so that
    // every plot area starts at m_plot_left and ends m_plot_right before the right edge.
    QMargins margins = strip.chart->margins();
    const int to_left = m_plot_left - qRound(area.left());
    const int to_right = m_plot_right - qRound(strip.chart->size().width() - area.right());
    if (to_left != 0 || to_right != 0) {
        margins.setLeft(qMax(0, margins.left() + to_left));
        margins.setRight(qMax(0, margins.right() + to_right));
        if (margins != strip.chart->margins()) {
            strip.chart->setMargins(margins);  // lays out again and reports the new area
            return;
        }
    }
    // The legend may use the chart's whole height: four names need more than a low plot area.
    strip.chart->legend()->setGeometry(
        QRectF(area.right() + 8, 0, m_plot_right - 12, strip.chart->size().height()));
    strip.chart->legend()->update();
    place_cursors();
}

double ChartsWindow::cursor_x(int strip) const {
    const QGraphicsLineItem* cursor = m_strips[size_t(strip)].cursor;
    return cursor->isVisible() ? cursor->line().x1() : -1.0;
}

void ChartsWindow::apply_channels() {
    for (Strip& strip : m_strips) {
        bool any = false;
        for (size_t i = 0; i < strip.channels.size(); ++i) {
            const bool on = m_channel_boxes[size_t(strip.channels[i])]->isChecked();
            strip.series[i]->setVisible(on);
            any = any || on;
        }
        strip.view->setVisible(any);
    }
    m_lanes->setVisible(m_channel_boxes[kOutputsChannel]->isChecked() ||
                        m_channel_boxes[kInputsChannel]->isChecked());
    m_dirty = true;
}

void ChartsWindow::save_settings() const {
    QStringList keys;
    for (int c = 0; c < int(m_channel_boxes.size()); ++c)
        if (m_channel_boxes[size_t(c)]->isChecked()) keys << channel_key(c);
    ini_write(m_settings_path, QStringLiteral("CHARTS"), QStringLiteral("CHANNELS"),
              keys.join(QLatin1Char(',')));
    ini_write(m_settings_path, QStringLiteral("CHARTS"), QStringLiteral("GEOMETRY"),
              QString::fromLatin1(saveGeometry().toBase64()));
}

void ChartsWindow::closeEvent(QCloseEvent* event) {
    save_settings();
    m_play_timer.stop();
    QWidget::closeEvent(event);
}

void ChartsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_dirty = true;
}

void ChartsWindow::watch_run() {
    // Frames come only while diagnostics run; once they stopped, the next frame starts a new time
    // zero.
    if (m_run_was_running && !m_run.running()) {
        m_run_was_running = false;
        m_live_zero_ms = -1;
    }
}

void ChartsWindow::on_frame(const DiagnosticValues& values, qint64 stamp_ms) {
    if (!m_live) {
        // Live data after a playback: start the live view afresh.
        m_live = true;
        set_item_caches(false);
        m_play_timer.stop();
        m_live_zero_ms = -1;
        m_cursor_ms = -1;
        for (Strip& strip : m_strips) strip.cursor->hide();
        m_lanes->set_cursor(-1);
        update_timeline();
    }
    m_run_was_running = true;
    if (m_live_zero_ms < 0) {
        m_live_zero_ms = stamp_ms;
        m_samples.clear();
    }
    const qint64 ms = stamp_ms - m_live_zero_ms;
    m_samples.append(ms, values);
    // Drop in batches: erasing the front of the vectors costs a copy of the minute kept.
    if (m_samples.times_ms.front() < ms - 2 * kLiveSpanMs) m_samples.drop_before(ms - kLiveSpanMs);
    m_dirty = true;
}

void ChartsWindow::load_playback() {
    m_live = false;
    set_item_caches(true);
    m_play_timer.stop();
    m_samples.clear();
    m_cursor_ms = -1;
    RecordingReader& reader = m_run.playback();
    const qint64 frames = reader.frame_count();
    m_samples.reserve(size_t(frames));
    for (qint64 k = 0; k < frames; ++k) m_samples.append(reader.frame_time_ms(k), decode(reader.frame(k)));
    m_lab_file->setText(QFileInfo(reader.path()).fileName());
    update_timeline();
    redraw();
}

void ChartsWindow::redraw() {
    m_dirty = false;
    if (m_live) {
        // The last minute since diagnostics started; the first minute fills from the left. The
        // minute moves on in whole seconds: between the steps the axes stay as they are, and Qt
        // need not lay out their labels again at every redraw.
        const qint64 last = m_samples.size() > 0 ? m_samples.times_ms.back() : 0;
        m_t1 = qMax((last / kLiveStepMs + 1) * kLiveStepMs, kLiveSpanMs);
        m_t0 = m_t1 - kLiveSpanMs;
    } else {
        m_t0 = 0;
        m_t1 = m_samples.size() > 0 ? qMax<qint64>(m_samples.times_ms.back() + 1, 1000) : 1000;
    }
    const double span_s = double(m_t1 - m_t0) / 1000.0;
    const double interval = nice_interval(span_s, 6);
    const QString time_format = interval >= 1.0 ? QStringLiteral("%.0f s") : QStringLiteral("%.1f s");
    for (Strip& strip : m_strips) {
        if (!strip.view->isVisible()) continue;
        // Live, a column is two pixels wide: Qt outlines every point of a line at every redraw, and
        // half the points keep the live charts cheap; the extremes are kept all the same.
        const int columns = qMax(1, int(strip.chart->plotArea().width()) / (m_live ? 2 : 1));
        std::vector<QList<QPointF>> points(strip.channels.size());
        float low = 0.0f;
        float high = 0.0f;
        bool first = true;
        for (size_t i = 0; i < strip.channels.size(); ++i) {
            if (!strip.series[i]->isVisible()) continue;
            const std::vector<QPointF> column_points = decimate_min_max(
                m_samples.times_ms, m_samples.analog[size_t(strip.channels[i])], m_t0, m_t1, columns);
            for (const QPointF& p : column_points) {
                low = first ? float(p.y()) : qMin(low, float(p.y()));
                high = first ? float(p.y()) : qMax(high, float(p.y()));
                first = false;
            }
            // A point between two of the same value adds nothing to the line but work for Qt,
            // which maps and outlines every point at every redraw.
            QList<QPointF>& kept = points[i];
            kept.reserve(qsizetype(column_points.size()));
            for (size_t k = 0; k < column_points.size(); ++k) {
                const double y = column_points[k].y();
                if (k > 0 && k + 1 < column_points.size() && column_points[k - 1].y() == y &&
                    column_points[k + 1].y() == y)
                    continue;
                kept.append(column_points[k]);
            }
        }
        // The old lines go first, then the axes are set once each: every change of a range makes
        // Qt map and outline all points of every line again.
        for (QLineSeries* series : strip.series) series->clear();
        // A little room above and below the lines; none below zero for values that never go below it.
        const double padding = qMax(0.02, double(high - low) * 0.02);
        const double step = nice_interval(double(high - low) + 2 * padding, 5);
        const double bottom = low >= 0.0f ? qMax(0.0, low - padding) : low - padding;
        const double y0 = std::floor(bottom / step) * step;
        const double y1 = std::ceil((high + padding) / step) * step;
        if (strip.y->min() != y0 || strip.y->max() != y1) {
            strip.y->setTickCount(int(std::lround((y1 - y0) / step)) + 1);
            strip.y->setRange(y0, y1);
        }
        if (strip.x->tickInterval() != interval) strip.x->setTickInterval(interval);
        if (strip.x->labelFormat() != time_format) strip.x->setLabelFormat(time_format);
        if (strip.x->min() != m_t0 / 1000.0 || strip.x->max() != m_t1 / 1000.0)
            strip.x->setRange(m_t0 / 1000.0, m_t1 / 1000.0);
        for (size_t i = 0; i < strip.channels.size(); ++i) strip.series[i]->replace(points[i]);
    }
    m_lanes->set_samples(m_samples.times_ms, m_samples.lanes, m_t0, m_t1);
    place_cursors();
}

void ChartsWindow::place_cursors() {
    for (Strip& strip : m_strips) {
        const QRectF area = strip.chart->plotArea();
        if (m_live || m_cursor_ms < 0 || m_t1 <= m_t0 || area.width() <= 0) {
            strip.cursor->hide();
            continue;
        }
        const double x = area.left() + double(m_cursor_ms - m_t0) * area.width() / double(m_t1 - m_t0);
        strip.cursor->setLine(x, area.top(), x, area.bottom());
        strip.cursor->show();
    }
}

void ChartsWindow::show_cursor(qint64 index) {
    if (m_live) return;
    m_cursor_ms = m_run.playback().frame_time_ms(index);
    place_cursors();
    m_lanes->set_cursor(m_cursor_ms);
    update_timeline();
}

void ChartsWindow::move_to_time(qint64 ms) {
    if (m_live || !m_slider.isEnabled()) return;
    m_slider.setValue(int(m_run.playback().frame_at_time(ms)) + 1);
}

void ChartsWindow::play_tick() {
    const int speed = m_cmb_speed->currentData().toInt();
    m_play_ms += m_play_clock.restart() * speed;
    const qint64 frame = m_run.playback().frame_at_time(m_play_ms);
    m_slider.setValue(int(frame) + 1);
    if (frame + 1 >= m_run.playback_frames()) m_play_timer.stop();
    update_timeline();
}

void ChartsWindow::update_timeline() {
    const QString point = QLocale().decimalPoint();
    const bool playback = !m_live && m_run.playback_frames() > 0;
    m_cmd_play->setEnabled(playback);
    m_cmb_speed->setEnabled(playback);
    m_cmd_export->setEnabled(playback);
    m_cmd_play->setText(m_play_timer.isActive() ? tr("Pause") : tr("Play"));
    if (!playback) {
        m_lab_file->setText(tr("Live: the last 60 s"));
        m_lab_position->clear();
        return;
    }
    const RecordingReader& reader = m_run.playback();
    const qint64 total = reader.frame_time_ms(reader.frame_count() - 1);
    m_lab_position->setText(
        tr("%1 of %2").arg(seconds_text(qMax<qint64>(m_cursor_ms, 0), point), seconds_text(total, point)));
}

void ChartsWindow::export_csv() {
    RecordingReader& reader = m_run.playback();
    if (m_live || reader.frame_count() == 0) return;
    FileDialogRequest request;
    request.save = true;
    request.file_name = QFileInfo(reader.path()).completeBaseName() + QStringLiteral(".csv");
    request.initial_folder = QFileInfo(reader.path()).absolutePath();
    request.default_ext = QStringLiteral("csv");
    request.filter = tr("CSV files (*.csv)|*.csv");
    const std::optional<QString> path = m_host.dialogs().file_dialog(request);
    if (!path) return;
    QSaveFile file(*path);
    QString error;
    bool ok = file.open(QIODevice::WriteOnly) && write_csv(reader, file, &error) && file.flush();
    if (ok) ok = file.commit();
    if (!ok) {
        if (error.isEmpty()) error = file.errorString();
        file.cancelWriting();
        m_host.set_status(
            tr("The CSV file %1 could not be written (%2).").arg(QDir::toNativeSeparators(*path), error));
        return;
    }
    m_host.set_status(tr("%n frame(s) exported to %1.", nullptr, int(reader.frame_count()))
                          .arg(QDir::toNativeSeparators(*path)));
}
