#pragma once

#include <sys/mount.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>

// A folder on a disk that is really full. Where this process may mount (root, as in CI), the
// folder is a small tmpfs of its own that fill() fills to the last byte: writes then fail with
// "No space left on device" inside the file system, as on a full disk. Otherwise fill() sets the
// process's file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) so that no file can grow: writes fail
// with "File too large" at the same point. Files put in before fill() stay readable.
class FullDisk {
public:
    FullDisk() {
        m_path = m_dir.path() + QStringLiteral("/disk");
        QDir().mkpath(m_path);
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, "size=64k") == 0) {
            m_mounted = true;
        } else {
            m_mount_failure = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    ~FullDisk() {
        restore_limit();
        if (m_mounted) ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    QString path() const { return m_path; }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    bool mounted() const { return m_mounted; }

    // How the disk is full, for the record of the test run.
    QString how() const {
        return m_mounted ? QStringLiteral("a full 64 KiB tmpfs")
                         : QStringLiteral("a file size limit (mount failed: %1)").arg(m_mount_failure);
    }

    void fill() {
        if (m_mounted) {
            QFile filler(file(QStringLiteral("filler")));
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
            // The last partial block: byte by byte until the file system refuses.
            while (filler.write("x", 1) == 1) {
            }
        } else {
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &m_old_limit);
            m_limited = true;
            rlimit none = m_old_limit;
            none.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &none);
        }
    }
    void restore_limit() {
        if (m_limited) ::setrlimit(RLIMIT_FSIZE, &m_old_limit);
        m_limited = false;
    }

    // Records for the test script whether the full-disk cases ran and how.
    void write_marker(const QString& test_name) const {
        QFile marker(QCoreApplication::applicationDirPath() + QStringLiteral("/full-disk-") + test_name +
                     QStringLiteral(".txt"));
        if (marker.open(QIODevice::WriteOnly))
            marker.write(QStringLiteral("full-disk test: ran (%1, %2)\n").arg(test_name, how()).toUtf8());
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
    QString m_mount_failure;
    bool m_limited = false;
    rlimit m_old_limit{};
};
