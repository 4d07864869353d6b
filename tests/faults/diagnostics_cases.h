#pragma once

// Faults in live diagnostics (poll 0x02, 256-byte frames), with or without a recording running:
// faults that persist end the run with its message after five failed polls, faults that pass are
// recovered from. A recording holds only whole frames exactly as the module sent them.
#include <QSet>

#include "diagnostics/values/recording.h"
#include "fault_rig.h"

namespace diagnostics_cases {
constexpr quint8 kPoll = 0x02;
constexpr int kFrame = 256;
constexpr int kStopsByItself = 100000;  // polls to wait for: the run must end on its own

struct Row {
    const char* name;
    Fault fault;
    int from;     // the poll (1-based) the fault starts at
    int polls;    // how many polls it lasts (0: for good)
    int variant;  // the fault's variant; for a hang-up, the bytes of the frame that still arrive
};
inline const Row kRows[] = {
    {"silence from the first poll", Fault::Silence, 1, 0, 0},
    {"silence for two polls", Fault::Silence, 10, 2, 0},
    {"silence for four polls", Fault::Silence, 3, 4, 0},
    {"short frame from poll 20", Fault::ShortReply, 20, 0, 0},
    {"short frame once", Fault::ShortReply, 10, 1, 0},
    {"garbage from poll 5", Fault::Garbage, 5, 0, 0},
    {"garbage with a right echo for 20 polls", Fault::Garbage, 5, 20, 1},
    {"wrong echo from the first poll", Fault::WrongEcho, 1, 0, 0},
    {"wrong echo for four polls", Fault::WrongEcho, 10, 4, 0},
    {"overlong frames for 10 polls", Fault::WrongAck, 5, 10, 0},
    {"hang-up inside frame 4", Fault::HangUpMidReply, 4, 0, 100},
    {"hang-up after frame 10", Fault::HangUpMidReply, 11, 0, 0},
    {"gone on poll 5", Fault::Vanish, 5, 0, 0},
    {"gone on poll 40", Fault::Vanish, 40, 0, 0},
};

// Faults that last end the run; faults that pass are recovered from. Lasting faults that leave
// every poll to its time limit are a group of their own (they take longest).
enum class Group { Passing, LastingTimeouts, Lasting };
inline Group group_of(const Row& row) {
    if (row.polls > 0) return Group::Passing;
    const bool times_out = row.fault == Fault::Silence || row.fault == Fault::ShortReply;
    return times_out ? Group::LastingTimeouts : Group::Lasting;
}

inline void add_rows(Group group) {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("polls");
    QTest::addColumn<int>("variant");
    for (const Row& row : kRows) {
        if (group_of(row) == group)
            QTest::newRow(row.name) << row.fault << row.from << row.polls << row.variant;
    }
}

inline void run_case(FaultRig& rig, bool record) {
    QFETCH(Fault, fault);
    QFETCH(int, from);
    QFETCH(int, polls);
    QFETCH(int, variant);
    SimModule& sim = rig.new_sim();
    sim.diagnostics.animate = true;

    // Every reply the module sends whole, as it sent it.
    auto sent_frames = std::make_shared<QSet<QByteArray>>();
    sim.diagnostics.on_poll = [sent_frames](SimModule::Diagnostics& d, const SimRequest& request) {
        QByteArray frame = d.frame;
        frame[0] = char(request.code);
        sent_frames->insert(frame);
    };

    const auto start = [&sim, fault, variant] {
        using D = SimModule::Diagnostics::Fault;
        switch (fault) {
            case Fault::Silence:
                sim.diagnostics.fault = D::Silent;
                break;
            case Fault::ShortReply:
                sim.diagnostics.fault = D::ShortFrame;
                break;
            case Fault::Garbage:
                if (variant == 0)
                    sim.answers[kPoll] = garbage(kFrame);
                else
                    sim.answers[kPoll] = QByteArray(1, kPoll) + garbage(kFrame - 1, 11);
                break;
            case Fault::WrongEcho:
                sim.diagnostics.fault = D::WrongEcho;
                break;
            case Fault::WrongAck:
                sim.answers[kPoll] = QByteArray(1, kPoll) + garbage(2 * kFrame, 5);
                break;
            case Fault::HangUpMidReply:
                break;
            case Fault::Vanish:
                sim.hang_up();
                break;
        }
    };
    const auto end = [&sim] {
        sim.diagnostics.fault = SimModule::Diagnostics::Fault::None;
        sim.answers.clear();
    };
    if (fault == Fault::HangUpMidReply) {
        sim.hang_up_after_bytes = FaultRig::kIdentifyBytes + (from - 1) * kFrame + variant;
    } else {
        rig.on_request(kPoll, from, start);
        if (polls > 0) rig.on_request(kPoll, from + polls, end);
    }
    // Garbage that keeps its echo counts as a good poll and is recorded as it came; of an overlong
    // reply the first 256 bytes are recorded.
    if (fault == Fault::Garbage && variant == 1)
        sent_frames->insert(QByteArray(1, kPoll) + garbage(kFrame - 1, 11));
    if (fault == Fault::WrongAck)
        sent_frames->insert((QByteArray(1, kPoll) + garbage(2 * kFrame, 5)).left(kFrame));

    const QString recording = rig.path(QStringLiteral("fault.dat"));
    QFile::remove(recording);
    DiagnosticsRun& run = rig.window->diagnostics().run();
    rig.hold_at_request(kPoll, 1);
    QTest::keyClick(rig.window.get(), Qt::Key_F6);
    QTRY_VERIFY_WITH_TIMEOUT(run.running(), 10000);
    if (record) {
        rig.dialogs.file_answers.append(recording);
        QTest::mouseClick(rig.window->diagnostics().page().cmd_diagnose_record, Qt::LeftButton);
        QTRY_VERIFY(run.recording());
    }
    rig.release_link();
    const quint64 before = run.good_polls();
    const int wait_for = polls > 0 ? from + polls + 10 : kStopsByItself;
    QTRY_VERIFY_WITH_TIMEOUT(!run.running() || run.good_polls() >= before + quint64(wait_for), 40000);
    if (polls == 0) {
        // A fault for good ends the run with its message.
        rig.wait_idle();
        QVERIFY(!run.running());
        QCOMPARE(rig.dialogs.messages.size(), 1);
    } else {
        // A passing fault is recovered from: the run goes on until the user stops it.
        QVERIFY(run.running());
        QTest::keyClick(rig.window.get(), Qt::Key_F6);
        rig.wait_idle();
        QVERIFY(rig.dialogs.messages.isEmpty());
    }
    rig.check_after();
    QVERIFY(rig.received(kPoll));

    if (record) {
        QVERIFY(!run.recording());
        const QByteArray bytes = FaultRig::file_bytes(recording);
        QCOMPARE(bytes.size() % kFrame, 0);
        QCOMPARE(quint32(bytes.size() / kFrame), run.record_count());
        if (polls > 0) QVERIFY(run.record_count() > 0);
        // The time file holds one stamp for each frame.
        QCOMPARE(FaultRig::file_bytes(time_file_path(recording)).size(), bytes.size() / kFrame * 4);
        for (qsizetype k = 0; k < bytes.size(); k += kFrame)
            QVERIFY2(sent_frames->contains(bytes.mid(k, kFrame)),
                     qPrintable(QStringLiteral("frame %1").arg(k / kFrame)));
    }
}
// The recording's disk fills up while the module answers well: the recording stops with a message,
// diagnostics go on until the user stops them.
inline void run_full_disk(FaultRig& rig) {
    if (!QFile::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full on this system");
    SimModule& sim = rig.new_sim();
    sim.diagnostics.animate = true;
    DiagnosticsRun& run = rig.window->diagnostics().run();
    QTest::keyClick(rig.window.get(), Qt::Key_F6);
    QTRY_VERIFY_WITH_TIMEOUT(run.running(), 10000);
    rig.dialogs.file_answers.append(QStringLiteral("/dev/full"));
    QTest::mouseClick(rig.window->diagnostics().page().cmd_diagnose_record, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.dialogs.messages.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!run.recording(), 10000);
    const quint64 before = run.good_polls();
    QTRY_VERIFY_WITH_TIMEOUT(run.good_polls() >= before + 10, 10000);
    QVERIFY(run.running());
    QTest::keyClick(rig.window.get(), Qt::Key_F6);
    rig.wait_idle();
    rig.check_after();
    QVERIFY(rig.window->diagnostics().page().cmd_diagnose_play->isEnabled());
    QFile::remove(QStringLiteral("/dev/full.time"));  // the recording's time file beside the device
}
}  // namespace diagnostics_cases
