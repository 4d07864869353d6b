#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

#include "diagnostics/values/diagnostic_values.h"
#include "diagnostics/values/recording.h"

class DiagnosticsPage;
class SerialLink;

// State that diagnose_poll keeps from one tick to the next. The production test's controls ("Test"
// and the test slider) are mirrors of `test_checked` and `test_slider`, which the requests use.
struct PollState {
    static constexpr quint8 kTestSliderRest = 100;

    bool test_checked = false;             // the "Test" box: step through the output tests
    quint8 test_slider = kTestSliderRest;  // 0..200, carried by every request
    quint8 test_step = 0;                  // step sent in the request: 0, or 1..8 while "Test" is checked
    double test_step_clock = 0.0;          // advances by 0.125 a tick while "Test" is checked
    qint16 test_cycles = 0;                // completed passes through steps 1..8
    quint8 timeout_count = 0;              // consecutive polls without a complete reply
    quint8 error_count = 0;                // consecutive polls whose reply did not echo the code
};

// What the link health label shows: good polls of the last 2 s, and the failed polls since the
// diagnostics started.
struct LinkHealth {
    static constexpr qint64 kWindowMs = 2000;
    std::deque<qint64> poll_stamps;  // steady-clock ms of the good polls of the last 2 s
    quint64 timeouts = 0;            // polls without a complete reply
    quint64 wrong_replies = 0;       // complete replies that did not echo the command code

    void add_poll(qint64 stamp_ms);
    double polls_per_second(qint64 now_ms) const;
};

// Live diagnostics: the run (start, stop, the 25 ms timer Timer1), the poll of the module with its
// recovery after failed polls, the recording of good polls and the playback of recordings. Works
// on the controls of a DiagnosticsPage and on the SerialLink; reaches the rest of the window only
// through the hooks below.
class DiagnosticsRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimerIntervalMs = 25;
    static constexpr double kReplyTimeout = 1.0;  // seconds
    static constexpr int kFailuresToStop = 5;
    static constexpr int kTestStepsPerPass = 8;
    static constexpr int kTestPassesInTestMode = 4;

    DiagnosticsRun(SerialLink& link, DiagnosticsPage& page, bool& test_mode, QObject* parent = nullptr);

    // Opens the connection with identification (the window's rs232_port_open).
    std::function<bool()> rs232_port_open;
    // True while the main tab strip shows the diagnostics page.
    std::function<bool()> diagnostics_page_active;
    // The production test's evaluation, run after the poll while test_mode is set.
    std::function<void()> test_program_tick;
    // The folder the open dialog of the playback starts in (the project folder).
    std::function<QString()> project_folder;

    QTimer Timer1;
    PollState poll;
    bool recording = false;
    quint32 record_count = 0;
    quint64 good_polls = 0;  // polls that passed both checks, since the program started
    LinkHealth health;       // since diagnostics started

    // The steady clock that stamps frames, in milliseconds.
    static qint64 steady_clock_ms();

    bool running() const { return Timer1.isActive(); }

    // What the display shows: every frame shown live or in playback merged in. The production test
    // reads its values here.
    const DisplayState& display() const { return m_display; }
    // Merges one reply (or recorded frame) into the display state and shows the result.
    void diagnose_display(QByteArrayView frame);

    // The "Test" box and the test slider; the window's controls follow the signals below.
    void set_test_checked(bool checked);
    void set_test_slider(int value);

    // Starts diagnostics when they are stopped, stops them when they run.
    void diagnose_start_stop();
    // One request/reply exchange with its checks, recording and display.
    void diagnose_poll();
    // One tick of Timer1: the poll, then the production test's evaluation in test mode. Never runs
    // inside another tick.
    void tick();

    // The recording button: starts or stops a recording.
    void cmd_diagnose_record_Click();
    void stop_recording();
    // The playback button: loads a recording and shows its first frame.
    void cmd_diagnose_play_Click();
    // Shows frame v (1-based) of the loaded recording.
    void show_position(int v);
    qint64 playback_frames() const { return m_playback_frames; }
    // The loaded recording (frames and their times).
    RecordingReader& playback() { return m_reader; }

    // "diagnose_YYMMDD_HHmm.dat" for the current local time.
    static QString default_recording_name();

signals:
    // A good poll's frame, decoded, with the steady-clock time its reply was complete.
    void frame_received(const DiagnosticValues& values, qint64 stamp_ms);
    // A recording was loaded for playback (playback() holds it).
    void playback_loaded();
    // Playback shows frame `index` (0-based).
    void position_shown(qint64 index);
    void test_checked_changed(bool checked);
    void test_slider_changed(int value);

private:
    void start();
    void stop();
    void reconnect();
    void advance_test_step();
    void reset_playback_position();
    // True when diagnostics were stopped or restarted since `generation` was taken.
    bool interrupted(quint64 generation) const { return generation != m_generation; }
    // Counts a failed poll and reconnects; the fifth in a row ends diagnostics with the message of
    // `text_index`. True when the poll must end here.
    bool count_failure(quint8& counter, int text_index, quint64 generation);
    void report_file_error(const QString& path, const QString& error);
    void recording_failed();
    QString text(int n) const;

    SerialLink& m_link;
    DiagnosticsPage& m_page;
    bool& m_test_mode;
    bool m_in_tick = false;
    bool m_tick_pending = false;
    bool m_starting = false;
    bool m_start_cancelled = false;
    bool m_stopping = false;
    QString m_recording_path;
    quint64 m_generation = 0;
    DisplayState m_display;
    RecordingWriter m_writer;
    RecordingReader m_reader;
    qint64 m_playback_frames = 0;
};
