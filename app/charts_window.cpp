#include "app/charts_window.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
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
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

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

// A chart view whose clicks and drags ask for the time under the pointer.
class TimeChartView : public QChartView {
public:
    using QChartView::QChartView;
    std::function<void(qint64)> on_time;

protected:
    void mousePressEvent(QMouseEvent* event) override { request(event); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) request(event);
    }

private:
    void request(QMouseEvent* event) {
        if (!on_time) return;
        const QPointF value = chart()->mapToValue(event->position());
        on_time(qint64(value.x() * 1000.0));
    }
};
}  // namespace

void ChartSamples::append(qint64 ms, const DiagnosticValues& v) {
    times_ms.push_back(ms);
    for (int i = 0; i < 4; ++i) analog[size_t(i)].push_back(v.servo[size_t(i)] / 100.0f);
    analog[4].push_back(v.speed);
    analog[5].push_back(v.pwm);
    analog[6].push_back(v.brake_pwm);
    analog[7].push_back(v.motor_current_centiamps() / 100.0f);
    analog[8].push_back(v.output_current_centiamps() / 100.0f);
    quint32 bits = 0;
    for (int n = 0; n < DiagnosticValues::kOutputs; ++n) bits |= quint32(v.outputs[size_t(n)]) << n;
    bits |= quint32(v.inputs) << 16;
    lanes.push_back(bits);
}

void ChartSamples::drop_before(qint64 ms) {
    const auto first = size_t(std::lower_bound(times_ms.begin(), times_ms.end(), ms) - times_ms.begin());
    if (first == 0) return;
    times_ms.erase(times_ms.begin(), times_ms.begin() + qsizetype(first));
    for (auto& channel : analog) channel.erase(channel.begin(), channel.begin() + qsizetype(first));
    lanes.erase(lanes.begin(), lanes.begin() + qsizetype(first));
}

void ChartSamples::clear() {
    times_ms.clear();
    for (auto& channel : analog) channel.clear();
    lanes.clear();
}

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

    add_strip(tr("Servos"), tr("ms"), {0, 1, 2, 3});
    add_strip(tr("Motor"), tr("speed, %"), {4, 5, 6});
    add_strip(tr("Currents"), tr("A"), {7, 8});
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
        if (m_dirty) redraw();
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

void ChartsWindow::add_strip(const QString& title, const QString& unit, std::vector<int> channels) {
    Strip strip;
    strip.chart = new QChart;
    strip.chart->setTitle(title);
    strip.chart->legend()->setAlignment(Qt::AlignRight);
    strip.chart->setMargins(QMargins(2, 2, 2, 2));
    strip.chart->setAnimationOptions(QChart::NoAnimation);
    strip.x = new QValueAxis;
    strip.x->setLabelFormat(QStringLiteral("%.0f s"));
    strip.y = new QValueAxis;
    strip.y->setTitleText(unit);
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
        series->attachAxis(strip.x);
        series->attachAxis(strip.y);
        strip.series.push_back(series);
    }
    strip.channels = std::move(channels);
    auto* view = new TimeChartView(strip.chart, this);
    view->setRenderHint(QPainter::Antialiasing, false);
    view->on_time = [this](qint64 ms) { move_to_time(ms); };
    strip.view = view;
    strip.cursor = new QGraphicsLineItem(strip.chart);
    strip.cursor->setPen(QPen(Qt::red, 1));
    strip.cursor->setZValue(100);
    strip.cursor->hide();
    m_strips.push_back(strip);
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

void ChartsWindow::on_frame(const DiagnosticValues& values, qint64 stamp_ms) {
    if (!m_live) {
        // Live data after a playback: start the live view afresh.
        m_live = true;
        m_play_timer.stop();
        m_samples.clear();
        for (Strip& strip : m_strips) strip.cursor->hide();
        m_lanes->set_cursor(-1);
        update_timeline();
    }
    m_samples.append(stamp_ms, values);
    // Drop in batches: erasing the front of the vectors costs a copy of the minute kept.
    if (m_samples.times_ms.front() < stamp_ms - 2 * kLiveSpanMs)
        m_samples.drop_before(stamp_ms - kLiveSpanMs);
    m_dirty = true;
}

void ChartsWindow::load_playback() {
    m_live = false;
    m_play_timer.stop();
    m_samples.clear();
    RecordingReader& reader = m_run.playback();
    const qint64 frames = reader.frame_count();
    m_samples.times_ms.reserve(size_t(frames));
    for (qint64 k = 0; k < frames; ++k) m_samples.append(reader.frame_time_ms(k), decode(reader.frame(k)));
    m_lab_file->setText(QFileInfo(reader.path()).fileName());
    update_timeline();
    redraw();
}

void ChartsWindow::redraw() {
    m_dirty = false;
    if (m_live) {
        m_t1 = m_samples.size() > 0 ? m_samples.times_ms.back() : kLiveSpanMs;
        m_t0 = m_t1 - kLiveSpanMs;
    } else {
        m_t0 = 0;
        m_t1 = m_samples.size() > 0 ? qMax<qint64>(m_samples.times_ms.back() + 1, 1000) : 1000;
    }
    int plot_left = 60;
    int plot_width = 400;
    for (Strip& strip : m_strips) {
        if (!strip.view->isVisible()) continue;
        const int columns = qMax(1, int(strip.chart->plotArea().width()));
        double low = 0.0;
        double high = 0.0;
        bool first = true;
        for (size_t i = 0; i < strip.channels.size(); ++i) {
            if (!strip.series[i]->isVisible()) continue;
            const std::vector<QPointF> points = decimate_min_max(
                m_samples.times_ms, m_samples.analog[size_t(strip.channels[i])], m_t0, m_t1, columns);
            for (const QPointF& p : points) {
                low = first ? p.y() : qMin(low, p.y());
                high = first ? p.y() : qMax(high, p.y());
                first = false;
            }
            strip.series[i]->replace(QList<QPointF>(points.begin(), points.end()));
        }
        const double margin = qMax(0.05, (high - low) * 0.05);
        strip.y->setRange(low - margin, high + margin);
        strip.x->setRange(m_t0 / 1000.0, m_t1 / 1000.0);
        plot_left = int(strip.chart->plotArea().left()) + strip.view->x() - m_lanes->x();
        plot_width = int(strip.chart->plotArea().width());
    }
    m_lanes->set_plot_span(plot_left, plot_width);
    m_lanes->set_samples(m_samples.times_ms, m_samples.lanes, m_t0, m_t1);
    if (m_cursor_ms >= 0 && !m_live) {
        const qint64 cursor = m_cursor_ms;
        m_cursor_ms = -1;
        for (Strip& strip : m_strips) strip.cursor->hide();
        m_cursor_ms = cursor;
        for (Strip& strip : m_strips) {
            const QRectF area = strip.chart->plotArea();
            const double x = strip.chart->mapToPosition(QPointF(cursor / 1000.0, 0)).x();
            strip.cursor->setLine(x, area.top(), x, area.bottom());
            strip.cursor->show();
        }
    }
}

void ChartsWindow::show_cursor(qint64 index) {
    if (m_live) return;
    m_cursor_ms = m_run.playback().frame_time_ms(index);
    for (Strip& strip : m_strips) {
        const QRectF area = strip.chart->plotArea();
        const double x = strip.chart->mapToPosition(QPointF(m_cursor_ms / 1000.0, 0)).x();
        strip.cursor->setLine(x, area.top(), x, area.bottom());
        strip.cursor->show();
    }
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
