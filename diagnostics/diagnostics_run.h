#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>

#include "diagnostics/diagnostics_poller.h"
#include "diagnostics/values/diagnostic_values.h"
#include "diagnostics/values/recording.h"

class DiagnosticsPage;
class ModuleConnection;
class ModuleLink;
class SerialLink;

// What the link health label shows: good polls of the last 2 s, and the failed polls since the
// diagnostics started (window thread).
struct LinkHealth {
    static constexpr qint64 kWindowMs = 2000;
    QString module_name;  // as the module identified itself when diagnostics started
    QString module_version;
    QString device;                  // the device the port opened
    std::deque<qint64> poll_stamps;  // link-clock ms of the good polls of the last 2 s
    quint64 timeouts = 0;            // polls without a complete reply
    quint64 wrong_replies = 0;       // complete replies that did not echo the command code
    // Link-clock ms of the last good poll (or of the start), and of the first failed poll since
    // it (negative: the last poll was good). The device hung up or vanished since the last good poll.
    qint64 last_reply_ms = -1;
    qint64 failed_since_ms = -1;
    bool device_gone = false;

    void add_poll(qint64 stamp_ms);
    double polls_per_second(qint64 now_ms) const;
};

// Live diagnostics as the window sees them: the start/stop button, the recording and playback
// buttons, the page's display and the link health; the exchange itself runs on the link thread
// (DiagnosticsPoller). The window never waits for it.
class DiagnosticsRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimerIntervalMs = DiagnosticsPoller::kTimerIntervalMs;
    static constexpr double kReplyTimeout = DiagnosticsPoller::kReplyTimeout;
    // The live display is redrawn at most this often (every frame is still recorded and judged).
    static constexpr int kDisplayIntervalMs = 50;

    DiagnosticsRun(ModuleLink& link, DiagnosticsPage& page, bool& test_mode, QObject* parent = nullptr);
    ~DiagnosticsRun() override;

    // The production test's evaluation (link thread): true when the module passed.
    std::function<bool(const DisplayState& display)> test_program_tick;
    // The folder the open dialog of the playback starts in (the project folder).
    std::function<QString()> project_folder;
    // Told the folder of each file a recording or playback dialog returned.
    std::function<void(const QString&)> folder_used;

    DiagnosticsPoller& poller() { return m_poller; }
    quint64 good_polls() const { return m_poller.good_polls.load(); }
    LinkHealth health;  // since diagnostics started
    // The stamp of the first good frame since diagnostics started (negative before it): the live
    // charts' time zero, also when they open later.
    qint64 first_frame_ms() const { return m_first_frame_ms; }

    // The link's clock, which stamps frames, in milliseconds: the link health is measured on it.
    qint64 clock_ms() const;

    // Polling (Timer1 enabled), as the window has heard.
    bool running() const { return m_running; }
    // The diagnostics exchange owns the link (starting, polling or stopping).
    bool owns_link() const;

    // What the display shows: every frame shown live or in playback merged in.
    const DisplayState& display() const { return m_display; }
    // Merges one recorded frame into the display state and shows the result.
    void diagnose_display(QByteArrayView frame);

    // The "Test" box and the test slider (any thread); the window's controls follow the signals.
    void set_test_checked(bool checked);
    void set_test_slider(int value);
    bool test_checked() const { return m_controls.test_checked.load(); }
    int test_slider() const { return m_controls.test_slider.load(); }

    // Starts diagnostics when they are stopped, stops them when they run (or are starting).
    void diagnose_start_stop();

    // The recording button: starts or stops a recording.
    void cmd_diagnose_record_Click();
    void stop_recording();
    bool recording() const;
    quint32 record_count() const;
    // The playback button: loads a recording and shows its first frame.
    void cmd_diagnose_play_Click();
    // Shows frame v (1-based) of the loaded recording.
    void show_position(int v);
    // While a loaded recording is shown (and neither diagnostics nor a recording run), the
    // recording line says so and names the file: playback must not pass for live values. Called
    // again when the language changes.
    void show_playback_state();
    bool playback_shown() const { return m_playback_shown; }
    qint64 playback_frames() const { return m_playback_frames; }
    // The loaded recording (frames and their times).
    RecordingReader& playback() { return m_reader; }
    // Exports the recording at `path` to `csv` on a thread of its own (a recording too large to
    // play back); the status line tells the outcome, export_finished() follows.
    void export_in_background(const QString& path, const QString& csv);

    // "diagnose_YYMMDD_HHmm.dat" for the current local time.
    static QString default_recording_name();

signals:
    // A good poll's frame, decoded, with the link-clock time its reply was complete.
    void frame_received(const DiagnosticValues& values, qint64 stamp_ms);
    // A recording was loaded for playback (playback() holds it).
    void playback_loaded();
    // A recording too large to play back was exported on request (ok: the CSV file is whole).
    void export_finished(bool ok);
    // Playback shows frame `index` (0-based).
    void position_shown(qint64 index);
    void test_checked_changed(bool checked);
    void test_slider_changed(int value);
    // Diagnostics have ended (the port is closed and the controls unlocked).
    void stopped();
    // A poll failed after a good one, a device went, or a good poll came after failed ones.
    void health_changed();

private:
    // The record and play buttons go on here once their file dialog has answered.
    void start_recording(const QString& path);
    void load_playback(const QString& path);
    // A recording over kPlaybackMaxBytes: the window asks to export it as CSV instead.
    void offer_export(const QString& path, qint64 bytes);
    void start();
    void stop();
    // The window's part of a stop (caption, recording, record button); runs once per stop.
    void stop_window_part();
    void reset_playback_position();
    bool m_playback_shown = false;
    void report_file_error(const QString& path, const QString& error);
    // A poll failed (the values shown are no longer live), or the device is gone.
    void poll_failed(bool device_gone);
    void show_newest();
    // Link thread: runs `call` on the window's thread once every good frame that came before it
    // has been handed on there, so that the window sees frames and failures in their order.
    void after_frames(std::function<void()> call);
    // Window thread: hands on the good frames that came (up to the `upto`-th of the run's frames):
    // the link health learns of each, frame_received() tells each.
    void hand_on_frames(quint64 upto);
    // Runs `call` on the window's thread (at once when already there).
    void on_window(std::function<void()> call);
    QString text(int n) const;

    ModuleLink& m_link;
    DiagnosticsPage& m_page;
    bool& m_test_mode;
    PollControls m_controls;
    SharedRecording m_recording;
    DiagnosticsPoller m_poller;
    bool m_running = false;
    qint64 m_first_frame_ms = -1;
    bool m_stop_requested = false;
    bool m_following_slider = false;  // the window's sliders are being set to the run's value (window thread)
    DisplayState m_display;
    QMutex m_display_mutex;
    DisplayState m_newest;           // the newest state from the link thread
    bool m_newest_unshown = false;   // m_newest has not been shown yet
    bool m_display_pending = false;  // a redraw is queued or the interval since the last one runs
    // Good frames from the link thread not yet handed on: they go to the window with the next
    // redraw (one call for all that came since the last one) or before the next failure or stop.
    struct GoodFrame {
        DiagnosticValues values;
        qint64 stamp_ms = 0;
    };
    std::deque<GoodFrame> m_unhanded;
    quint64 m_frames_pushed = 0;  // good frames the link thread has added, ever
    quint64 m_frames_handed = 0;  // of those, handed on to the window
    // For each call of after_frames() on its way: the frames that came before it. A redraw hands
    // on no frame that came after such a call until the call has run.
    std::deque<quint64> m_frames_before_calls;
    QTimer m_display_timer;
    RecordingReader m_reader;
    qint64 m_playback_frames = 0;
};
