#pragma once

// Faults in the firmware update (0x10, banner, header, 128-byte blocks with their acknowledgements),
// started with a left press of the update button: every ending unlocks, restores the pointer and
// leaves the port closed.
#include "fault_rig.h"

namespace firmware_cases {
constexpr quint8 kBootloader = 0x10;

// blocks: the faults of the block phase, else those up to the banner.
inline void add_rows(bool blocks) {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("point");
    QTest::addColumn<bool>("completes");  // only the identification failed: the update still runs
    const auto row = [blocks](bool in_blocks, const char* name, Fault fault, int point,
                              bool completes = false) {
        if (in_blocks == blocks) QTest::newRow(name) << fault << point << completes;
    };
    row(false, "no banner", Fault::Silence, -2);
    row(false, "no identification, then no banner", Fault::Silence, -1);
    row(true, "no acknowledgement of the header", Fault::Silence, 0);
    row(true, "no acknowledgement before block 1", Fault::Silence, 1);
    row(true, "no acknowledgement before block 200", Fault::Silence, 200);
    row(false, "short banner", Fault::ShortReply, 0);
    row(false, "banner of one byte", Fault::ShortReply, 1);
    row(false, "garbage banner", Fault::Garbage, 0);
    row(false, "garbage for the identification", Fault::Garbage, 1, true);
    row(false, "banner without bootloader", Fault::WrongEcho, 0);
    row(true, "wrong acknowledgement of the header", Fault::WrongAck, 0);
    row(true, "wrong acknowledgement before block 1", Fault::WrongAck, 1);
    row(true, "wrong acknowledgement before block 100", Fault::WrongAck, 100);
    row(false, "hang-up inside the banner", Fault::HangUpMidReply, 10);
    row(false, "hang-up inside the identification", Fault::HangUpMidReply, -9);
    row(false, "gone before the banner", Fault::Vanish, -1);
    row(true, "gone at block 0", Fault::Vanish, 0);
    row(true, "gone at block 150", Fault::Vanish, 150);
    row(false, "gone before the action", Fault::Vanish, -2);
}

inline void run_case(FaultRig& rig) {
    QFETCH(Fault, fault);
    QFETCH(int, point);
    QFETCH(bool, completes);
    SimModule& sim = rig.new_sim();
    using B = SimModule::Bootloader::Fault;
    sim.bootloader.fault_block = point;
    switch (fault) {
        case Fault::Silence:
            if (point == -1) sim.answers[0x01] = QByteArray();
            sim.bootloader.fault = point < 0 ? B::Silent : B::NoAckAtBlock;
            break;
        case Fault::ShortReply:
            if (point == 0)
                sim.bootloader.fault = B::ShortBanner;
            else
                sim.bootloader.banner = "\r";
            break;
        case Fault::Garbage:
            if (point == 0)
                sim.bootloader.banner = garbage(40);
            else
                sim.identify_reply = garbage(18);
            break;
        case Fault::WrongEcho:
            sim.bootloader.fault = B::NoBootloaderName;
            break;
        case Fault::WrongAck:
            sim.bootloader.fault = B::WrongAckAtBlock;
            break;
        case Fault::HangUpMidReply:
            sim.hang_up_after_bytes = point < 0 ? -point : FaultRig::kIdentifyBytes + point;
            break;
        case Fault::Vanish:
            if (point == -1)
                sim.bootloader.fault = B::HangUpBeforeBanner;
            else if (point >= 0)
                sim.bootloader.fault = B::HangUpAtBlock;
            else
                sim.hang_up();
            break;
    }
    const int updates_before = sim.bootloader.updates;
    rig.act(Action::Firmware);
    rig.check_after();
    QCOMPARE(sim.bootloader.updates, updates_before + (completes ? 1 : 0));
    const bool reaches_bootloader =
        !(fault == Fault::Vanish && point == -2) && !(fault == Fault::HangUpMidReply && point < 0);
    QCOMPARE(rig.received(kBootloader), reaches_bootloader);
    if (fault == Fault::Silence && point > 0) QCOMPARE(sim.bootloader.blocks.size(), point);
}

// The connection offers the update (the module runs older firmware), the user accepts it from the
// read, the write or the start of diagnostics, and the update then fails (or succeeds): the action
// that offered it ends cleanly too.
inline void add_offered_rows() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("block");
    const std::pair<Action, const char*> actions[] = {
        {Action::Read, "read"}, {Action::Write, "write"}, {Action::Diagnostics, "diagnostics"}};
    for (const auto& [action, name] : actions) {
        QTest::addRow("%s: wrong acknowledgement before block 10", name) << action << Fault::WrongAck << 10;
        QTest::addRow("%s: gone at block 50", name) << action << Fault::Vanish << 50;
        if (action == Action::Read) QTest::addRow("%s: no banner", name) << action << Fault::Silence << -1;
        QTest::addRow("%s: update succeeds", name) << action << Fault::Silence << -2;
    }
}

inline void run_offered_case(FaultRig& rig) {
    QFETCH(Action, action);
    QFETCH(Fault, fault);
    QFETCH(int, block);
    SimModule& sim = rig.new_sim();
    sim.firmware_version = "V1.00a";
    rig.dialogs.accept_update = true;
    using B = SimModule::Bootloader::Fault;
    sim.bootloader.fault_block = block;
    if (fault == Fault::WrongAck) sim.bootloader.fault = B::WrongAckAtBlock;
    if (fault == Fault::Vanish) sim.bootloader.fault = B::HangUpAtBlock;
    if (fault == Fault::Silence && block == -1) sim.bootloader.fault = B::Silent;
    rig.act(action);
    rig.check_after();
    QVERIFY(rig.received(kBootloader));
    QCOMPARE(sim.bootloader.updates, block == -2 ? 1 : 0);
}

// After the faults, the same window still updates a sound module.
inline void update_after_faults(FaultRig& rig) {
    SimModule& sim = rig.new_sim();
    sim.firmware_version = "V1.00a";
    rig.act(Action::Firmware);
    rig.check_after();
    // The status line says where an update that did not happen stopped.
    QVERIFY2(sim.bootloader.updates == 1, qPrintable(rig.window->status()));
}
}  // namespace firmware_cases
