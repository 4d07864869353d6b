#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>

#include "diagnostics/values/diagnostic_values.h"
#include "diagnostics/values/recording.h"

class ModuleConnection;
class SerialLink;

// State that diagnose_poll keeps from one poll to the next (link thread).
struct PollState {
    quint8 test_step = 0;          // step sent in the request: 0, or 1..8 while "Test" is checked
    double test_step_clock = 0.0;  // advances by 0.125 a poll while "Test" is checked
    qint16 test_cycles = 0;        // completed passes through steps 1..8
    quint8 timeout_count = 0;      // consecutive polls without a complete reply
    quint8 error_count = 0;        // consecutive polls whose reply did not echo the code
};

// The production test's state that every request carries: the "Test" box, the test slider and the
// test mode. The window's controls mirror it; the poll on the link thread reads it (and clears the
// box after the fourth pass in test mode).
struct PollControls {
    static constexpr quint8 kTestSliderRest = 100;

    std::atomic_bool test_checked{false};
    std::atomic<int> test_slider{kTestSliderRest};  // 0..200
    std::atomic_bool test_mode{false};
};

// The recording that good polls are appended to: opened and closed on the window's thread,
// appended to on the link thread, always in whole frames.
struct SharedRecording {
    QMutex mutex;
    RecordingWriter writer;
    QString path;
    quint32 record_count = 0;
};

// The diagnostics exchange on the link thread: the connection, Timer1's schedule (the next poll
// starts at the later of its 25 ms slot and the end of the previous poll; missed slots are not
// made up), the poll with its recovery after failed polls, the recording of good polls and the
// production test's evaluation. Reaches the window only through its hooks, which the owner turns
// into queued calls.
class DiagnosticsPoller {
public:
    static constexpr int kTimerIntervalMs = 25;
    static constexpr double kReplyTimeout = 1.0;  // seconds
    static constexpr int kFailuresToStop = 5;
    static constexpr int kTestStepsPerPass = 8;
    static constexpr int kTestPassesInTestMode = 4;

    DiagnosticsPoller(SerialLink& link, PollControls& controls, SharedRecording& recording)
        : m_link(link), m_controls(controls), m_recording(recording) {}

    // ---- hooks (called on the link thread) ----------------------------------------------------
    // Diagnostics began polling (Timer1 enabled); the connection's module and device.
    std::function<void(const QString& name, const QString& version, const QString& device)> on_started;
    // The start failed (no connection, the page was left, or a stop came first).
    std::function<void()> on_not_started;
    // Polling ended; the port is still open (the window stops its buttons).
    std::function<void()> on_stopping;
    // Every poll's display state after its reply was merged in.
    std::function<void(const DisplayState& display)> on_display;
    // A good frame, stamped on the link's clock (ms) when its reply was complete; the poll's
    // on_display follows it.
    std::function<void(const QByteArray& frame, qint64 stamp_ms)> on_good_frame;
    // A poll without a complete reply, or with a reply that did not echo the code.
    std::function<void()> on_timeout;
    std::function<void()> on_wrong_reply;
    // A failed poll found the device gone (hung up, unplugged); called after on_timeout.
    std::function<void()> on_device_gone;
    // The recording took a frame: its count and its time (for the time label), or failed.
    std::function<void(quint32 record_count, qint64 time_ms)> on_recorded;
    std::function<void(const QString& path, const QString& error, quint32 frames)> on_recording_failed;
    // The "Test" box cleared itself after the fourth pass in test mode.
    std::function<void()> on_test_box_cleared;
    // The production test's evaluation after a poll in test mode: true when the module passed.
    std::function<bool(const DisplayState& display)> test_program_tick;
    // True while the window shows the diagnostics page.
    std::function<bool()> diagnostics_page_active;

    PollState poll;
    // A device that is gone ends diagnostics at once (link_failed set, no box) instead of the
    // recovery that waits for the cable to come back (the command line's production test).
    bool end_when_device_gone = false;
    bool ended_by_device_gone = false;   // the last run ended so
    std::atomic<quint64> good_polls{0};  // polls that passed both checks, since the program started
    // Start time of every poll on the link's clock in ns (the schedule, for tests and benches).
    QList<qint64> poll_starts;
    bool keep_poll_starts = false;

    // The display state the next poll merges into (set before a run).
    void set_display(const DisplayState& display) { m_display = display; }
    const DisplayState& display() const { return m_display; }

    // The whole exchange: start, polls until stopped (a cancel, 5 failed polls or a passed test),
    // stop.
    void run(ModuleConnection& connection);
    // One request/reply exchange with its checks, recording and display. False when it ended
    // diagnostics.
    bool diagnose_poll();

private:
    void advance_test_step();
    // Tells of a device found gone by a failed poll; true when that ends diagnostics.
    bool device_gone();
    void reconnect();
    // Counts a failed poll and reconnects; the fifth in a row ends diagnostics with the message of
    // `text_index`. True when diagnostics must end here.
    bool count_failure(quint8& counter, int text_index);
    void record(const QByteArray& frame, qint64 stamp_ms);
    void show(const QByteArray& reply);
    void stop_sequence();

    SerialLink& m_link;
    PollControls& m_controls;
    SharedRecording& m_recording;
    DisplayState m_display;
};
