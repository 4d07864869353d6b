#include <cmath>
#include <memory>

#include "sim/sim_module.h"

// The bootloader (0x10): banner, header, blocks, acknowledgements.
namespace {

constexpr int kHeaderBytes = 17;
constexpr int kLengthOffset = 12;
constexpr int kVersionOffset = 4;
constexpr int kBlockBytes = 128;
constexpr char kAck = 0x01;
constexpr char kWrongAck = 0x02;
constexpr double kWireNsPerByte = 1e9 * 10 / 115200;  // 115200 baud, 10 bits a byte
constexpr int kShortBannerChars = 27;

void restart(SimModule& module, bool into_bootloader);

// The bootloader's state machine, on the module's public knobs.
struct BootloaderRun : std::enable_shared_from_this<BootloaderRun> {
    explicit BootloaderRun(SimModule& m) : module(m) {}
    SimModule& module;
    qint64 expected_blocks = 0;

    SimModule::Bootloader& state() { return module.bootloader; }

    void end() {
        state().active = false;
        module.expect_data(0, nullptr);
    }

    // The transfer is broken off: the bootloader goes on taking every byte as block data and
    // answers nothing, until the module is switched off and on.
    void break_off() { swallow(&module); }

    static void swallow(SimModule* m) {
        m->bootloader.stuck = true;
        m->expect_data(1, [m](const QByteArray& byte) {
            m->bootloader.stuck_bytes += int(byte.size());
            swallow(m);
        });
    }

    // The acknowledgement before block `next` (0 answers the header), or the fault in its place;
    // `received_ns`: when the last byte it answers was received.
    void acknowledge(int next, qint64 received_ns) {
        const auto fault = state().fault;
        const bool at_fault_block = next == state().fault_block;
        if (fault == SimModule::Bootloader::Fault::NoAckAtBlock && at_fault_block) {
            break_off();
            return;
        }
        const char ack =
            fault == SimModule::Bootloader::Fault::WrongAckAtBlock && at_fault_block ? kWrongAck : kAck;
        const bool finished = ack == kAck && next >= expected_blocks;
        if (ack != kAck) {
            break_off();
        } else if (finished) {
            finish();
        } else {
            module.expect_data(kBlockBytes, [self = shared_from_this(), next](const QByteArray& block) {
                self->take_block(next, block);
            });
        }
        // Paced: the acknowledgement leaves once the received bytes have crossed the wire.
        auto send = [m = &module, ack, received_ns] {
            auto& s = m->bootloader;
            s.last_ack_ns = m->now_ns();
            s.ack_late_ns += qMax<qint64>(0, s.last_ack_ns - received_ns);
            m->send(QByteArray(1, ack));
        };
        if (module.paced)
            module.at(received_ns, std::move(send));
        else
            send();
    }

    // When the last of `bytes` bytes that arrived now is received: on a paced wire, once it has
    // crossed it (the block is written at once, so it arrives at once, then takes its wire time).
    qint64 received_ns(int bytes) const {
        const qint64 now = module.now_ns();
        return module.paced ? now + qint64(std::llround(bytes * kWireNsPerByte)) : now;
    }

    void take_header(const QByteArray& header) {
        state().header_ns = module.now_ns();
        state().ack_late_ns = 0;
        state().turnaround_ns = 0;
        state().header = header;
        state().firmware_whole = false;
        expected_blocks = 0;
        for (int i = 0; i < 4; ++i)
            expected_blocks = expected_blocks * 256 + quint8(header[kLengthOffset + i]);
        expected_blocks = (expected_blocks + kBlockBytes - 1) / kBlockBytes;
        acknowledge(0, received_ns(int(header.size())));
    }

    void take_block(int index, const QByteArray& block) {
        state().turnaround_ns += module.now_ns() - state().last_ack_ns;
        const qint64 received = received_ns(int(block.size()));
        state().last_block_ns = received;
        state().blocks.append(block);
        if (state().fault == SimModule::Bootloader::Fault::HangUpAtBlock && index == state().fault_block) {
            end();
            // Not from inside the read notification that delivered the block.
            module.after_ms(0, [m = &module] { m->hang_up(); });
            return;
        }
        acknowledge(index + 1, received);
    }

    // The new firmware runs and identifies itself with the header's version ("101a" -> V1.01a).
    void finish() {
        end();
        ++state().updates;
        state().firmware_whole = true;
        state().waiting = false;
        const QByteArray v = state().header.mid(kVersionOffset, 4);
        if (v.size() == 4 && state().takes_image)
            module.firmware_version = QByteArray("V") + v[0] + '.' + v.mid(1);
        restart(module, false);
    }
};

// Silent for the restart time, then the firmware runs (or the bootloader waits for a request).
void restart(SimModule& module, bool into_bootloader) {
    auto& s = module.bootloader;
    const int generation = ++s.restart_generation;
    s.restarting = s.restart_ms > 0;
    s.waiting = into_bootloader;
    if (!s.restarting) return;
    module.after_ms(s.restart_ms, [m = &module, generation] {
        if (m->bootloader.restart_generation == generation) m->bootloader.restarting = false;
    });
}

QByteArray banner_for(const SimModule& module) {
    using Fault = SimModule::Bootloader::Fault;
    QByteArray banner = module.bootloader.banner;
    if (banner.isEmpty()) banner = "\r" + module.module_name + " Bootloader V1.10\r\n";
    switch (module.bootloader.fault) {
        case Fault::ShortBanner:
            return banner.left(kShortBannerChars);
        case Fault::NoBootloaderName:
            return QByteArrayLiteral("\rQo-Kest Firmware V1.01a ready\r\n");
        default:
            return banner;
    }
}

}  // namespace

void SimModule::power_cycle() {
    // Off: whatever was received, scheduled or about to be sent is gone.
    m_life = std::make_shared<int>(0);
    m_out.clear();
    m_in.clear();
    m_pacing = false;
    expect_data(0, nullptr);
    ++bootloader.power_cycles;
    bootloader.active = false;
    bootloader.stuck = false;
    // On: a whole firmware starts; without one the bootloader keeps waiting.
    restart(*this, !bootloader.firmware_whole);
}

void SimModule::handle_bootloader_start() {
    using Fault = Bootloader::Fault;
    bootloader.waiting = false;
    bootloader.active = true;
    bootloader.header.clear();
    bootloader.blocks.clear();
    auto run = std::make_shared<BootloaderRun>(*this);
    expect_data(kHeaderBytes, [run](const QByteArray& header) { run->take_header(header); });
    after_ms(bootloader.banner_delay_ms, [this] {
        if (!bootloader.active) return;
        switch (bootloader.fault) {
            case Fault::Silent:
                return;
            case Fault::HangUpBeforeBanner:
                hang_up();
                return;
            default:
                break;
        }
        const QByteArray banner = banner_for(*this);
        if (bootloader.banner_byte_gap_ms <= 0 && bootloader.banner_pause_after < 0) {
            send(banner);
            return;
        }
        // Byte by byte, with an optional pause inside: how USB adapters and radio links deliver.
        int delay = 0;
        for (qsizetype i = 0; i < banner.size(); ++i) {
            if (i == bootloader.banner_pause_after) delay += bootloader.banner_pause_ms;
            after_ms(delay, [this, byte = banner.mid(i, 1)] {
                if (bootloader.active) send(byte);
            });
            delay += qMax(0, bootloader.banner_byte_gap_ms);
        }
    });
}
