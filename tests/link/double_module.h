#pragma once

#include <QByteArray>
#include <QList>
#include <array>

#include "link/port_double.h"

// The module as a script on the in-memory port: it answers the identification, the configuration
// read and write and the bootloader as the real module does, and fails at one chosen step in one
// of the ways a link fails. Everything happens in the port's virtual time on the test's thread.
struct DoubleModule {
    // Where a fault strikes.
    enum class Step { None, Identify, ConfigRead, WriteEcho, WriteAnswer, Banner, Ack };
    // How it strikes: no answer; the first part only; a wrong first byte; the device vanishes halfway
    // through the answer (hang-up) or the moment the request arrives (vanish).
    enum class Fault { None, Silence, Short, WrongEcho, HangUp, Vanish };

    static constexpr qint64 kMs = 1000000;
    static constexpr int kHeaderBytes = 17;
    static constexpr int kBlockBytes = 128;

    explicit DoubleModule(PortDouble& port) : m_port(port) {
        m_port.on_write = [this](PortDouble&, const QByteArray& bytes) { take(bytes); };
    }

    QByteArray identify = QByteArray(1, '\x01') + "Qo-Ta-Kest V1.01a";
    // The 21 bytes the module keeps.
    QByteArray config = QByteArray::fromHex("0001000161000f00000028060100000000000000");
    int config_writes = 0;
    qint64 reply_delay_ns = 1 * kMs;  // the module's turnaround before it answers

    Step fault_step = Step::None;
    Fault fault = Fault::None;
    int fault_block = 0;  // for Step::Ack: the acknowledgement before this block (0: the header's)

    // The bootloader: the banner arrives `banner_delay_ns` after the request, byte by byte
    // `banner_gap_ns` apart, with a pause of `banner_pause_ns` before character `banner_pause_at`.
    QByteArray banner = "\rQo-Ta-Kest Bootloader V1.10\r\n";
    qint64 banner_delay_ns = 300 * kMs;
    qint64 banner_gap_ns = 0;
    int banner_pause_at = -1;
    qint64 banner_pause_ns = 0;
    QByteArray header;
    QList<QByteArray> blocks;
    qint64 last_block_at_ns = -1;

    QList<quint8> requests;  // codes of the frames received

private:
    bool strikes(Step step) const { return fault != Fault::None && fault_step == step; }

    // Sends `reply` after the turnaround, as the fault at `step` allows.
    void answer(Step step, QByteArray reply) {
        if (!strikes(step)) {
            m_port.deliver(reply, reply_delay_ns);
            return;
        }
        switch (fault) {
            case Fault::Silence:
                return;
            case Fault::Short:
                m_port.deliver(reply.left(qMax<qsizetype>(1, reply.size() / 8)), reply_delay_ns);
                return;
            case Fault::WrongEcho:
                reply[0] = char(0xE5);
                m_port.deliver(reply, reply_delay_ns);
                return;
            case Fault::HangUp: {
                const qsizetype half = reply.size() / 2;
                m_port.deliver(reply.left(half), reply_delay_ns);
                const qint64 per_byte = qMax<qint64>(m_port.ns_per_byte, 1);
                vanish(m_port.now() + reply_delay_ns + half * per_byte + 1);
                return;
            }
            case Fault::Vanish:
                vanish(m_port.now());
                return;
            case Fault::None:
                return;
        }
    }

    void take(const QByteArray& bytes) {
        if (m_expect > 0) {
            m_data += bytes;
            if (m_data.size() < m_expect) return;
            const QByteArray data = m_data.left(m_expect);
            m_data.clear();
            m_expect = 0;
            m_on_data(data);
            return;
        }
        // A command frame: lead byte, start byte, code, two parameters, in one write.
        if (bytes.size() != 5 || bytes[0] != '\0' || bytes[1] != char(0xAA)) return;
        const quint8 code = quint8(bytes[2]);
        requests << code;
        switch (code) {
            case 0x01:
                answer(Step::Identify, identify);
                break;
            case 0x04:
                answer(Step::ConfigRead, pad(QByteArray(1, '\x04') + config));
                break;
            case 0x03:
                if (strikes(Step::WriteEcho) && fault == Fault::WrongEcho) {
                    answer(Step::WriteEcho, pad(QByteArray(1, '\x04')));
                    break;
                }
                answer(Step::WriteEcho, QByteArray(1, '\x03'));
                if (strikes(Step::WriteEcho)) break;
                expect(21, [this](const QByteArray& data) {
                    config = data;
                    ++config_writes;
                    answer(Step::WriteAnswer, pad(QByteArray(1, 'U')));
                });
                break;
            case 0x10:
                start_bootloader();
                break;
            default:
                break;
        }
    }

    // The device is gone at `at_ns`: the open port fails and it cannot be opened again.
    void vanish(qint64 at_ns) {
        const int n = m_port.CommPort();
        m_port.vanish_at(at_ns);
        m_port.at(at_ns, [this, n] { m_port.devices.remove(n); });
    }

    static QByteArray pad(QByteArray reply) {
        reply.append(QByteArray(256 - reply.size(), '\0'));
        return reply;
    }

    void expect(int count, std::function<void(const QByteArray&)> on_data) {
        m_expect = count;
        m_data.clear();
        m_on_data = std::move(on_data);
    }

    void start_bootloader() {
        header.clear();
        blocks.clear();
        expect(kHeaderBytes, [this](const QByteArray& h) {
            header = h;
            qint64 length = 0;
            for (int i = 12; i < 16; ++i) length = length * 256 + quint8(h[i]);
            m_blocks_expected = (length + kBlockBytes - 1) / kBlockBytes;
            acknowledge(0);
        });
        if (strikes(Step::Banner)) {
            if (fault == Fault::Silence) return;
            if (fault == Fault::Vanish || fault == Fault::HangUp) {
                vanish(m_port.now() + banner_delay_ns);
                return;
            }
        }
        const QByteArray text = strikes(Step::Banner) && fault == Fault::Short ? banner.left(27) : banner;
        // Delays count from now: byte i arrives at the banner's start plus i gaps and the pause.
        qint64 delay = banner_delay_ns;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i == banner_pause_at) delay += banner_pause_ns;
            m_port.deliver(text.mid(i, 1), delay);
            delay += banner_gap_ns;
        }
    }

    void acknowledge(int next) {
        if (strikes(Step::Ack) && next == fault_block) {
            if (fault == Fault::Silence) return;
            if (fault == Fault::Vanish || fault == Fault::HangUp) {
                vanish(m_port.now());
                return;
            }
            m_port.deliver(QByteArray(1, '\x02'), reply_delay_ns);
            return;
        }
        m_port.deliver(QByteArray(1, '\x01'), reply_delay_ns);
        if (next >= m_blocks_expected) return;
        expect(kBlockBytes, [this, next](const QByteArray& block) {
            blocks << block;
            last_block_at_ns = m_port.now();
            acknowledge(next + 1);
        });
    }

    PortDouble& m_port;
    int m_expect = 0;
    QByteArray m_data;
    std::function<void(const QByteArray&)> m_on_data;
    qint64 m_blocks_expected = 0;
};
