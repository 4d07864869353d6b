/*
 * Fills one sample store from live frames or from a whole recording and shows it in three strips
 * and the lanes on a shared time range. New frames and changed settings only mark the window
 * dirty; a timer then calls redraw, which sets the range and hands the samples on. In playback the
 * slider is the master of the position: clicks in a plot and the play timer move it, and the
 * cursor follows when the run reports the frame shown. A live frame or a loaded recording switches
 * between the two modes.
 */
#include "app/charts_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QVBoxLayout>

#include "app/lane_strip.h"
#include "app/strip_plot.h"
#include "common/dialogs.h"
#include "common/procedure_host.h"
#include "diagnostics/diagnostics_run.h"
#include "diagnostics/recording_export.h"
#include "diagnostics/values/csv_export.h"
#include "diagnostics/values/display_format.h"
#include "diagnostics/values/recording.h"
#include "platform/ini_file.h"

namespace {
// The keys under which the settings store the shown channels. Their order is the channel number,
// shared with kChannelNames and the check boxes, so a new channel needs the same place in all of
// them.
const char* const kChannelKeys[] = {"servo1",    "servo2",        "servo3",         "servo4",  "speed", "pwm",
                                    "brake_pwm", "motor_current", "output_current", "outputs", "inputs"};
// The channels' names, translated whenever the window's texts are set.
const char* const kChannelNames[] = {
    QT_TRANSLATE_NOOP("ChartsWindow", "Servo 1"),        QT_TRANSLATE_NOOP("ChartsWindow", "Servo 2"),
    QT_TRANSLATE_NOOP("ChartsWindow", "Servo 3"),        QT_TRANSLATE_NOOP("ChartsWindow", "Servo 4"),
    QT_TRANSLATE_NOOP("ChartsWindow", "Speed"),          QT_TRANSLATE_NOOP("ChartsWindow", "PWM"),
    QT_TRANSLATE_NOOP("ChartsWindow", "Brake PWM"),      QT_TRANSLATE_NOOP("ChartsWindow", "Motor current"),
    QT_TRANSLATE_NOOP("ChartsWindow", "Output current"), QT_TRANSLATE_NOOP("ChartsWindow", "Outputs"),
    QT_TRANSLATE_NOOP("ChartsWindow", "Inputs")};
// The strips' units beside their value axes.
const char* const kStripUnits[] = {QT_TRANSLATE_NOOP("ChartsWindow", "ms"),
                                   QT_TRANSLATE_NOOP("ChartsWindow", "speed, %"),
                                   QT_TRANSLATE_NOOP("ChartsWindow", "A")};
// The two lane channels follow the nine analog ones as numbers 9 and 10. They have check boxes but
// no line in a strip.
constexpr int kOutputsChannel = ChartSamples::kAnalog;
constexpr int kInputsChannel = ChartSamples::kAnalog + 1;

// The lines' colours, one for each analog channel, told apart in every strip.
const QColor kColors[] = {QColor(32, 159, 223), QColor(153, 202, 83), QColor(246, 166, 37),
                          QColor(109, 95, 213), QColor(32, 159, 223), QColor(153, 202, 83),
                          QColor(191, 89, 62),  QColor(32, 159, 223), QColor(191, 89, 62)};
}  // namespace

ChartsWindow::ChartsWindow(DiagnosticsRun& run, QSlider& slider, UiHost& host, QString settings_path,
                           QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_run(run),
      m_slider(slider),
      m_host(host),
      m_settings_path(std::move(settings_path)) {
    setObjectName(QStringLiteral("charts_window"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    // The recording timeline.
    auto* timeline = new QHBoxLayout;
    m_lab_file = new QLabel(this);
    m_lab_position = new QLabel(this);
    m_lab_position->setObjectName(QStringLiteral("lab_position"));
    m_cmd_play = new QPushButton(this);
    m_cmb_speed = new QComboBox(this);
    // The item's data is the speed factor that play_tick reads; set_texts supplies the missing
    // text.
    m_cmb_speed->addItem(QString(), 1);
    m_cmb_speed->addItem(QStringLiteral("4×"), 4);
    m_cmb_speed->addItem(QStringLiteral("16×"), 16);
    m_cmd_export = new QPushButton(this);
    timeline->addWidget(m_lab_file, 1);
    timeline->addWidget(m_lab_position);
    timeline->addWidget(m_cmd_play);
    timeline->addWidget(m_cmb_speed);
    timeline->addWidget(m_cmd_export);
    layout->addLayout(timeline);

    auto* channels = new QHBoxLayout;
    for (int c = 0; c < int(m_channel_boxes.size()); ++c) {
        m_channel_boxes[size_t(c)] = new QCheckBox(this);
        // Checked before the connect: the handler would run apply_channels while m_lanes is still
        // null, and would save over the stored selection before it has been read.
        m_channel_boxes[size_t(c)]->setChecked(true);
        channels->addWidget(m_channel_boxes[size_t(c)]);
        connect(m_channel_boxes[size_t(c)], &QCheckBox::toggled, this, [this] {
            apply_channels();
            save_settings();
        });
    }
    channels->addStretch(1);
    layout->addLayout(channels);

    // The order of the strips has to match kStripUnits, and the numbers are indexes into the
    // analog channels: servos 0 to 3, speed and both PWM values 4 to 6, currents 7 and 8.
    add_strip(2, {0, 1, 2, 3});
    add_strip(0, {4, 5, 6});
    add_strip(2, {7, 8});
    for (Strip& strip : m_strips) layout->addWidget(strip.plot, 1);
    m_lanes = new LaneStrip(this);
    layout->addWidget(m_lanes);
    connect(m_lanes, &LaneStrip::time_requested, this, &ChartsWindow::move_to_time);
    // Needs the strips, the lanes and the timeline widgets to exist, as it names them and measures
    // the margins.
    set_texts();

    const QString geometry = ini_read(m_settings_path, QStringLiteral("CHARTS"), QStringLiteral("GEOMETRY"));
    // The default size serves when no geometry is stored or Qt rejects the stored one.
    if (geometry.isEmpty() || !restoreGeometry(QByteArray::fromBase64(geometry.toLatin1()))) resize(900, 700);
    const QString shown = ini_read(m_settings_path, QStringLiteral("CHARTS"), QStringLiteral("CHANNELS"));
    if (!shown.isEmpty()) {
        const QStringList keys = shown.split(QLatin1Char(','));
        for (int c = 0; c < int(m_channel_boxes.size()); ++c) {
            // Without the block, each box that changes would save a half-restored selection
            // together with the geometry. One apply_channels after the loop does the work for all
            // boxes.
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
            // The slider counts from 1 and the frames from 0, hence the minus one. Playing goes on
            // from the time of the frame shown.
            m_play_ms = m_run.playback().frame_time_ms(m_slider.value() - 1);
            // At the last frame there is nothing left to play, so Play starts over from the
            // beginning.
            if (m_slider.value() >= m_slider.maximum()) m_play_ms = 0;
            m_play_clock.start();
            m_play_timer.start();
        }
        update_timeline();
    });
    connect(m_cmd_export, &QPushButton::clicked, this, &ChartsWindow::export_csv);
    m_redraw_timer.setInterval(kRedrawMs);
    connect(&m_redraw_timer, &QTimer::timeout, this, [this] {
        // The dirty mark stays set while the window is hidden, so the first tick after it is shown
        // again catches up in one redraw.
        if (m_dirty && isVisible()) redraw();
    });
    m_redraw_timer.start();
    m_play_timer.setInterval(kPlayTickMs);
    connect(&m_play_timer, &QTimer::timeout, this, &ChartsWindow::play_tick);
    update_timeline();
}

void ChartsWindow::set_texts() {
    setWindowTitle(tr("Charts"));
    m_cmb_speed->setItemText(0, tr("Real speed"));
    m_cmd_export->setText(tr("Export CSV…"));
    for (int c = 0; c < int(m_channel_boxes.size()); ++c)
        m_channel_boxes[size_t(c)]->setText(tr(kChannelNames[c]));
    for (size_t i = 0; i < m_strips.size(); ++i) {
        StripPlot& plot = *m_strips[i].plot;
        plot.set_unit(tr(kStripUnits[i]));
        for (size_t k = 0; k < m_strips[i].channels.size(); ++k)
            plot.set_channel_name(int(k), tr(kChannelNames[m_strips[i].channels[k]]));
    }
    QStringList lane_names;
    QList<int> lane_bits;
    for (int n = 1; n <= 16; ++n) {
        lane_names << tr("Out %1").arg(n);
        // Labels count from 1 and bits from 0, so "Out 1" is bit 0 and "Out 16" bit 15. These bits
        // and the three inputs from 16 on must agree with the packing in ChartSamples::append.
        lane_bits << n - 1;
    }
    lane_names << tr("Motor up") << tr("Motor down") << tr("IR");
    lane_bits << 16 << 17 << 18;
    m_lanes->set_lanes(lane_names, lane_bits);

    // One left edge and one width for every plot area and the lanes: room for the widest value
    // label and the unit on the left (or the widest lane name), for the widest legend entry on
    // the right. The plots then share one time axis whatever their numbers; the names' widths
    // differ from language to language.
    int left = m_lanes->label_width() + 8;
    int right = 0;
    for (const Strip& strip : m_strips) {
        left = qMax(left, strip.plot->needed_left());
        right = qMax(right, strip.plot->needed_right());
    }
    // A second pass, because the widest needs are known only after every strip has been asked.
    for (Strip& strip : m_strips) strip.plot->set_plot_margins(left, right);
    m_lanes->set_plot_margins(left, right);
    update_timeline();
    m_dirty = true;
}

void ChartsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The language menu installs other translators: every text follows at once.
    if (event->type() == QEvent::LanguageChange) set_texts();
    // The program's language brings its number format (the strips repaint their axes themselves).
    if (event->type() == QEvent::LocaleChange) update_timeline();
}

ChartsWindow::~ChartsWindow() = default;

QString ChartsWindow::channel_key(int channel) const {
    return QString::fromLatin1(kChannelKeys[channel]);
}

void ChartsWindow::add_strip(int decimals, std::vector<int> channels) {
    Strip strip;
    // Unit and channel names stay empty here; set_texts fills them in, finding them by the strip's
    // place in m_strips and its channel list.
    strip.plot = new StripPlot(QString(), decimals, this);
    for (const int c : channels) strip.plot->add_channel(QString(), kColors[c], m_samples.analog[size_t(c)]);
    strip.plot->set_samples(m_samples.times_ms, m_t0, m_t1);
    connect(strip.plot, &StripPlot::time_requested, this, &ChartsWindow::move_to_time);
    strip.channels = std::move(channels);
    m_strips.push_back(strip);
}

void ChartsWindow::apply_channels() {
    for (Strip& strip : m_strips) {
        for (size_t i = 0; i < strip.channels.size(); ++i)
            strip.plot->set_channel_visible(int(i), m_channel_boxes[size_t(strip.channels[i])]->isChecked());
        // A strip whose lines are all switched off disappears, and the layout gives its height to
        // the others.
        strip.plot->setVisible(strip.plot->any_channel_visible());
    }
    // Outputs and inputs share one widget, so it is hidden only when both boxes are off.
    m_lanes->setVisible(m_channel_boxes[kOutputsChannel]->isChecked() ||
                        m_channel_boxes[kInputsChannel]->isChecked());
    m_dirty = true;
}

// Runs at each change of a box and on closing, and stores selection and geometry together each
// time.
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
    // A closed window that lives on would otherwise keep moving the slider until the recording
    // ends.
    m_play_timer.stop();
    QWidget::closeEvent(event);
}

void ChartsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The next timer tick hands the samples to the plots again for the new size.
    m_dirty = true;
}

void ChartsWindow::on_frame(const DiagnosticValues& values, qint64 stamp_ms) {
    if (!m_live) {
        // Live data after a playback: start the live view afresh.
        m_live = true;
        m_play_timer.stop();
        // Minus one makes the comparison below find a new time zero, which clears the recording's
        // samples before the first live one is added.
        m_live_zero_ms = -1;
        set_cursor(-1);
        update_timeline();
    }
    // Time zero is the first frame of the run, also when the charts opened later; a new run starts
    // afresh. (Frames that come from no run count from the first the charts see.)
    const qint64 zero = m_run.first_frame_ms() >= 0 ? m_run.first_frame_ms()
                        : m_live_zero_ms >= 0       ? m_live_zero_ms
                                                    : stamp_ms;
    if (zero != m_live_zero_ms) {
        m_live_zero_ms = zero;
        m_samples.clear();
        // The cleared samples must reach the plots as a replacement, not as an addition to those
        // of the last run.
        m_samples_replaced = true;
    }
    // With time zero at stamp 5000, a frame stamped 5250 lies at 250 ms.
    const qint64 ms = stamp_ms - m_live_zero_ms;
    m_samples.append(ms, values);
    // Drop in batches: erasing the front of the vectors costs a copy of the minute kept.
    if (m_samples.times_ms.front() < ms - 2 * kLiveSpanMs) {
        // With the oldest sample at 0 and a new one at 120001 ms, all before 60001 go. After the
        // first minute the vectors thus hold between one and two minutes, although only one is
        // shown.
        m_samples.drop_before(ms - kLiveSpanMs);
        m_samples_replaced = true;
    }
    m_dirty = true;
}

void ChartsWindow::load_playback() {
    m_live = false;
    m_play_timer.stop();
    m_samples.clear();
    m_samples_replaced = true;
    // No cursor until the run reports a position; update_timeline shows the negative time as zero.
    set_cursor(-1);
    RecordingReader& reader = m_run.playback();
    const qint64 frames = reader.frame_count();
    m_samples.reserve(size_t(frames));
    // Decodes the whole recording once; redraws then work from m_samples alone, and only the
    // cursor moves from frame to frame.
    for (qint64 k = 0; k < frames; ++k) m_samples.append(reader.frame_time_ms(k), decode(reader.frame(k)));
    m_lab_file->setText(QFileInfo(reader.path()).fileName());
    update_timeline();
    // Sets the range to the recording's length now instead of at the next tick, which would also
    // skip a hidden window.
    redraw();
}

void ChartsWindow::redraw() {
    m_dirty = false;
    if (m_live) {
        // The last minute since diagnostics started; the first minute fills from the left. The
        // minute moves on in whole seconds: between the steps the axes stay as they are, and Qt
        // need not lay out their labels again at every redraw.
        const qint64 last = m_samples.size() > 0 ? m_samples.times_ms.back() : 0;
        // Goes to the next full second, but at least to 60000. A last sample at 61250 gives the
        // range 2000 to 62000, one at 300 gives 0 to 60000.
        m_t1 = qMax((last / kLiveStepMs + 1) * kLiveStepMs, kLiveSpanMs);
        m_t0 = m_t1 - kLiveSpanMs;
    } else {
        m_t0 = 0;
        // Ends 1 ms past the last sample and spans at least a second, so that a recording with no
        // frame or just one still has a time axis of some width.
        m_t1 = m_samples.size() > 0 ? qMax<qint64>(m_samples.times_ms.back() + 1, 1000) : 1000;
    }
    // The plots decimate and lay out when they paint, so that a hidden window costs nothing.
    const bool added_only = m_live && !m_samples_replaced;
    // Cleared only after added_only was taken from it. Live redraws then pass on plain additions
    // until samples are cleared or dropped again; playback always hands over everything anew.
    m_samples_replaced = false;
    for (Strip& strip : m_strips) strip.plot->set_samples(m_samples.times_ms, m_t0, m_t1, added_only);
    m_lanes->set_samples(m_samples.times_ms, m_samples.lanes, m_t0, m_t1, added_only);
}

void ChartsWindow::set_cursor(qint64 ms) {
    m_cursor_ms = ms;
    for (Strip& strip : m_strips) strip.plot->set_cursor(ms);
    m_lanes->set_cursor(ms);
}

void ChartsWindow::show_cursor(qint64 index) {
    // In live mode a position in the recording has no place on the time axis.
    if (m_live) return;
    set_cursor(m_run.playback().frame_time_ms(index));
    update_timeline();
}

void ChartsWindow::move_to_time(qint64 ms) {
    if (m_live || !m_slider.isEnabled()) return;
    // Sets only the slider; the cursor follows through show_cursor once the run reports the frame.
    // This way plots, slider and cursor agree on one position.
    m_slider.setValue(int(m_run.playback().frame_at_time(ms)) + 1);
}

void ChartsWindow::play_tick() {
    const int speed = m_cmb_speed->currentData().toInt();
    // The clock gives the real time since the last tick, so a late tick loses nothing: 33 ms at
    // 16× advance the recording by 528 ms.
    m_play_ms += m_play_clock.restart() * speed;
    const qint64 frame = m_run.playback().frame_at_time(m_play_ms);
    m_slider.setValue(int(frame) + 1);
    // Stops on the last frame, before update_timeline, which then turns the button's text back to
    // "Play".
    if (frame + 1 >= m_run.playback_frames()) m_play_timer.stop();
    update_timeline();
}

void ChartsWindow::update_timeline() {
    const QString point = locale().decimalPoint();
    const bool playback = !m_live && m_run.playback_frames() > 0;
    m_cmd_play->setEnabled(playback);
    m_cmb_speed->setEnabled(playback);
    m_cmd_export->setEnabled(playback);
    m_cmd_play->setText(m_play_timer.isActive() ? tr("Pause") : tr("Play"));
    // Leaves before the reader is asked for its last frame, which needs at least one frame.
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
    // Suggests the recording's own name and folder: "trip.rec" becomes "trip.csv" beside it.
    request.file_name = QFileInfo(reader.path()).completeBaseName() + QStringLiteral(".csv");
    request.initial_folder = QFileInfo(reader.path()).absolutePath();
    request.default_ext = QStringLiteral("csv");
    request.filter = tr("CSV files (*.csv)|*.csv");
    WindowDialogs* dialogs = m_host.window_dialogs();
    if (!dialogs) return;
    // The answer may come after the window is gone; the QPointer is null then and the callback
    // does nothing. A path without a value ends it too.
    dialogs->open_file_dialog(request, [self = QPointer<ChartsWindow>(this)](std::optional<QString> path) {
        if (self && path) self->export_csv_to(*path);
    });
}

void ChartsWindow::export_csv_to(const QString& path) {
    // The recording shown may have changed while the dialog was open.
    RecordingReader& reader = m_run.playback();
    if (m_live || reader.frame_count() == 0) return;
    // The same streaming export as the command line's: a block at a time into a safe new file.
    const CsvExport exported = export_recording_csv(reader.path(), path);
    if (!exported.ok()) {
        m_host.set_status(tr("The CSV file %1 could not be written (%2).")
                              .arg(QDir::toNativeSeparators(path), exported.error));
        return;
    }
    // The frame count goes in as the number for %n, so that the translation can choose its plural
    // form.
    m_host.set_status(tr("%n frame(s) exported to %1.", nullptr, int(reader.frame_count()))
                          .arg(QDir::toNativeSeparators(path)));
}
