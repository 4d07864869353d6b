#pragma once

// The simulated module's own ceiling: the firmware transfer done by the shortest program there can
// be (plain system calls on the terminal, a thread that does nothing but wait for each
// acknowledgement and write the next block, with the same claim on the processor the link thread
// takes). What it cannot reach, no program can reach against that module on that machine.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <chrono>
#include <thread>

#include "firmware/firmware_image.h"
#include "platform/serial_port.h"

struct IdealRun {
    QString failure;
    qint64 header_written_ns = 0;
    QString precedence;  // what the waiting thread obtained
};

namespace ideal_detail {
inline qint64 now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline bool write_all(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    return true;
}

// Reads what arrives within `ms`; empty when nothing did.
inline QByteArray read_within(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

inline IdealRun transfer(const QString& device) {
    IdealRun run;
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {QStringLiteral("cannot open %1").arg(device)};
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::tcflush(fd, TCIOFLUSH);

    // The bootloader request, then its banner: complete once the line has been quiet for 100 ms.
    write_all(fd, QByteArray::fromHex("00aa100000"));
    QByteArray banner;
    const qint64 limit = now_ns() + 5000000000LL;
    while (now_ns() < limit) {
        const QByteArray got = read_within(fd, 100);
        if (got.isEmpty() && banner.size() >= 28) break;
        banner += got;
    }
    const FirmwareImage image = FirmwareImage::built_in(FirmwareImage::resource_for_banner(banner));
    if (image.isEmpty() || !image.has_length()) {
        ::close(fd);
        return {QStringLiteral("no bootloader banner")};
    }

    const ThreadPrecedence precedence;
    run.precedence = precedence.description();
    run.header_written_ns = now_ns();
    write_all(fd, image.header());
    for (qint64 offset = 0; double(offset) < image.payload_length(); offset += FirmwareImage::kBlockBytes) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) {
            ::close(fd);
            return {QStringLiteral("no acknowledgement before block %1").arg(offset / 128)};
        }
        char ack = 0;
        if (::read(fd, &ack, 1) != 1 || ack != 0x01) {
            ::close(fd);
            return {QStringLiteral("wrong acknowledgement before block %1").arg(offset / 128)};
        }
        write_all(fd, image.block(offset));
    }
    read_within(fd, 1000);  // the last acknowledgement
    ::close(fd);
    return run;
}
}  // namespace ideal_detail

// The whole transfer against the module serving `device`, on a thread of its own.
inline IdealRun ideal_transfer(const QString& device) {
    IdealRun run;
    std::thread worker([&] { run = ideal_detail::transfer(device); });
    worker.join();
    return run;
}
