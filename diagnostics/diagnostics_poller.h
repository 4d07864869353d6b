#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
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

// The production test's controls that every request carries: the "Test" box and the test slider.
// The window's controls follow them; the poll on the link thread reads them (and clears the box
// after the fourth pass in test mode).
struct PollControls {
    static constexpr quint8 kTestSliderRest = 100;

    std::atomic_bool test_checked{false};
    std::atomic<int> test_slider{kTestSliderRest};  // 0..200
};

// The production test's evaluation after each poll in test mode (link thread): true when the module
// passed. The caller of a run lends it for the run.
class PollJudge {
public:
    virtual ~PollJudge() = default;
    virtual bool judge(const DisplayState& display) = 0;
};

// What one diagnostics run is asked to do, fixed when it is requested.
struct PollRequest {
    bool test_mode = false;      // the production test: code 0x12, the box clears itself, the judge runs
    PollJudge* judge = nullptr;  // test mode: judges each poll (not owned)
    // Whether the window still shows the diagnostics page once the port is open (unset: it does).
    std::function<bool()> page_shown;
};

// Good frames and the newest display state on their way from the link thread to the window: the
// window takes them with its redraw (one queued signal per redraw, not one per poll). Failures and
// the stop are signals of their own; each takes the frames that came before it first, so that the
// window sees frames and failures in their order.
class PollOutbox {
public:
    struct GoodFrame {
        DiagnosticValues values;
        qint64 stamp_ms = 0;
    };

    // Off (the default): nothing is kept (the command line follows the signals directly).
    std::atomic_bool enabled{false};

    // ---- link thread ----
    void push_frame(const QByteArray& frame, qint64 stamp_ms);
    // The newest display state; true when the window must be told (no redraw is pending).
    bool offer_display(const DisplayState& display);
    // A signal that takes the frames before it is on its way.
    void mark_event();

    // ---- window thread ----
    // The frames that came before the oldest signal on its way, which is now handled.
    std::deque<GoodFrame> take_event_frames();
    // For a redraw: the frames that came before any signal still on its way, and the newest
    // display state when it has not been taken yet (false: nothing new to show).
    std::deque<GoodFrame> take_frames(DisplayState& display, bool& display_new);
    // The redraw interval ended with nothing new: the next display state asks for a redraw again.
    bool end_redraw();

private:
    std::deque<GoodFrame> take_upto(quint64 upto);

    QMutex m_mutex;
    DisplayState m_newest;
    bool m_newest_untaken = false;
    bool m_redraw_pending = false;  // a redraw is queued or the interval since the last one runs
    std::deque<GoodFrame> m_frames;
    quint64 m_pushed = 0;  // frames pushed, ever
    quint64 m_taken = 0;   // of those, taken
    // For each signal on its way: the frames pushed before it.
    std::deque<quint64> m_before_events;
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
// production test's evaluation. Reaches the window only through its signals (emitted on the link
// thread; the window's connections are queued) and the outbox its redraw takes frames from.
class DiagnosticsPoller : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimerIntervalMs = 25;
    static constexpr double kReplyTimeout = 1.0;  // seconds
    static constexpr int kFailuresToStop = 5;
    static constexpr int kTestStepsPerPass = 8;
    static constexpr int kTestPassesInTestMode = 4;

    DiagnosticsPoller(SerialLink& link, PollControls& controls, SharedRecording& recording,
                      QObject* parent = nullptr)
        : QObject(parent), m_link(link), m_controls(controls), m_recording(recording) {}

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
    void run(ModuleConnection& connection, const PollRequest& request = {});
    // One request/reply exchange with its checks, recording and display. False when it ended
    // diagnostics.
    bool diagnose_poll();

    // Where the window's redraw takes the good frames and the newest display state from.
    PollOutbox& outbox() { return m_outbox; }

private:
    void run_body(ModuleConnection& connection);
    void advance_test_step();
    // Tells of a device found gone by a failed poll; true when that ends diagnostics.
    bool tell_device_gone();
    void reconnect();
    // Counts a failed poll and reconnects; the fifth in a row ends diagnostics with the message of
    // `text_index`. True when diagnostics must end here.
    bool count_failure(quint8& counter, int text_index);
    void record(const QByteArray& frame, qint64 stamp_ms);
    void show(const QByteArray& reply);
    void stop_sequence();

signals:
    // Diagnostics began polling (Timer1 enabled); the connection's module and device.
    void started(const QString& name, const QString& version, const QString& device);
    // The start failed (no connection, the page was left, or a stop came first).
    void not_started();
    // Polling ends; the port is still open (the window stops its buttons). Takes the frames before it.
    void stopping();
    // The outbox holds a display state the window has not been told of (once per redraw).
    void display_ready();
    // A good frame, stamped on the link's clock (ms) when its reply was complete.
    void good_frame(const QByteArray& frame, qint64 stamp_ms);
    // A poll without a complete reply, or with a reply that did not echo the code; a failed poll
    // found the device gone (hung up, unplugged; after poll_timed_out). Each takes the frames before it.
    void poll_timed_out();
    void wrong_reply();
    void device_gone();
    // The recording took a frame: its count and its time (for the time label).
    void recorded(quint32 record_count, qint64 time_ms);
    // The recording failed and is closed (takes the frames before it).
    void recording_failed(const QString& path, const QString& error, quint32 frames);
    // The "Test" box cleared itself after the fourth pass in test mode.
    void test_box_cleared();
    // The run is over, also one that never began: the port is closed and the controls unlocked
    // (takes the frames before it).
    void finished();

private:
    void mark_event() {
        if (m_outbox.enabled) m_outbox.mark_event();
    }

    SerialLink& m_link;
    PollControls& m_controls;
    SharedRecording& m_recording;
    DisplayState m_display;
    PollOutbox m_outbox;
    PollRequest m_request;  // of the run under way (link thread)
};
