/*
 * Reads and writes project files and tests whether a folder can take a new one. A read loads the
 * INI file once, judges its VERSION value and touches the caller's bytes only after that passes.
 * The two section builders serve both project_file_text and the save by sections, so both give the
 * same text. The folder functions build on each other: the write check creates and removes a
 * probe, then asks for the read-only mark, which is taken from the attribute bits.
 */
#include "project/project_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "common/log_categories.h"
#include "common/number_text.h"
#include "common/program_version.h"
#include "platform/ini_file.h"

QString project_cv_key(int index) {
    // Zero-filled to three digits: index 7 gives CV007. Reading and writing both build their keys
    // here, so another form would no longer find the keys in existing files.
    return QStringLiteral("CV%1").arg(index, 3, 10, QLatin1Char('0'));
}

ProjectVersion project_version_check(const QString& version_value) {
    if (version_value.isEmpty()) return ProjectVersion::Missing;
    // The blank belongs to the prefix, so a longer name that merely begins with the program name
    // is Foreign.
    const QString prefix = QString::fromLatin1(kProgramName) + QLatin1Char(' ');
    return version_value.startsWith(prefix, Qt::CaseInsensitive) ? ProjectVersion::Ok
                                                                 : ProjectVersion::Foreign;
}

ProjectVersion project_file_read(const QString& path, ProjectBytes& bytes) {
    const IniFile file = IniFile::load(path, kProjectMaxBytes);
    const ProjectVersion check =
        project_version_check(file.value(kProjectSection, kProjectVersionKey, kProjectReadCapacity));
    if (check != ProjectVersion::Ok) return check;
    for (int i = 0; i < kProjectBytes; ++i) {
        const QString text = file.value(kProjectCvSection, project_cv_key(i), kProjectReadCapacity);
        const qint64 value = whole_number_from_text(text);
        // Without the range test the cast would wrap 256 to 0. A refused number leaves the
        // caller's byte, which thus acts as the default.
        if (value >= 0 && value <= 255) bytes[size_t(i)] = quint8(value);
    }
    return check;
}

namespace {
const QString kCrLf = QStringLiteral("\r\n");

QByteArray version_section(const QString& version_caption) {
    return (QLatin1Char('[') + kProjectSection + QLatin1Char(']') + kCrLf + kProjectVersionKey +
            QLatin1Char('=') + version_caption + kCrLf)
        .toLocal8Bit();
}

QByteArray cv_section(const ProjectBytes& bytes) {
    QString text = QLatin1Char('[') + kProjectCvSection + QLatin1Char(']') + kCrLf;
    for (int i = 0; i < kProjectBytes; ++i)
        text += project_cv_key(i) + QLatin1Char('=') + QString::number(bytes[size_t(i)]) + kCrLf;
    return text.toLocal8Bit();
}

ProjectWriteResult failed_at(const FileWriteResult& result, ProjectSaveStep step) {
    ProjectWriteResult failed;
    static_cast<FileWriteResult&>(failed) = result;
    failed.step = step;
    qCDebug(lcProject) << "project write failed at step" << int(step) << result.description;
    return failed;
}
}  // namespace

QByteArray project_file_text(const QString& version_caption, const ProjectBytes& bytes) {
    return version_section(version_caption) + cv_section(bytes);
}

ProjectWriteResult project_file_write(const QString& path, const QString& version_caption,
                                      const ProjectBytes& bytes) {
#ifdef Q_OS_WIN
    // The whole text goes out in one call here, so every failure carries the step CvBytes.
    const FileWriteResult written = write_file_safely(path, project_file_text(version_caption, bytes));
    return written.ok ? ProjectWriteResult{} : failed_at(written, ProjectSaveStep::CvBytes);
#else
    // The sections are written separately so that a failure can name its step. The stream still
    // has to be committed after the last write, so the result of commit() decides success and
    // counts under CvBytes.
    SafeFileStream stream;
    if (!stream.open(path)) return failed_at(stream.result(), ProjectSaveStep::NewFile);
    if (!stream.write(version_section(version_caption)))
        return failed_at(stream.result(), ProjectSaveStep::Version);
    if (!stream.write(cv_section(bytes))) return failed_at(stream.result(), ProjectSaveStep::CvBytes);
    const FileWriteResult committed = stream.commit();
    return committed.ok ? ProjectWriteResult{} : failed_at(committed, ProjectSaveStep::CvBytes);
#endif
}

quint32 folder_attributes(const QString& folder) {
#ifdef Q_OS_WIN
    // The converted path is a temporary that lives until the end of this full expression, long
    // enough for the call.
    const DWORD attributes =
        GetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(folder).utf16()));
    return attributes == INVALID_FILE_ATTRIBUTES ? 0 : quint32(attributes);
#else
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) return 0;
    quint32 attributes = kAttrDirectory;
    if (!(info.permissions() & QFileDevice::WriteOwner)) attributes |= kAttrReadOnly;
    if (QDir(folder).dirName().startsWith(QLatin1Char('.'))) attributes |= kAttrHidden;
    return attributes;
#endif
}

bool folder_marked_read_only(const QString& folder) {
    // An equality, not a bit test: 0x11 matches, while a hidden read-only folder, 0x13, does not.
    return folder_attributes(folder) == (kAttrDirectory | kAttrReadOnly);
}

bool folder_write_check(const QString& folder) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    QString probe_path;
    bool closed = false;
    QFile probe(dir.filePath(QStringLiteral("test.tst")));
    // NewOnly makes open() fail on an existing file, so a test.tst already there is neither
    // emptied here nor removed below.
    if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        probe_path = probe.fileName();
        probe.close();
        closed = probe.error() == QFileDevice::NoError;
    } else if (probe.exists()) {
        // Someone's own test.tst lives here: probe under a unique name instead.
        QTemporaryFile unique(dir.filePath(QStringLiteral("test_XXXXXX.tst")));
        // Auto-removal is off so that QFile::remove below does the deletion and its result can
        // count.
        unique.setAutoRemove(false);
        if (unique.open()) {
            probe_path = unique.fileName();
            unique.close();
            closed = unique.error() == QFileDevice::NoError;
        }
    }
    if (probe_path.isEmpty()) return false;
    // Removal comes before the verdict, so it is tried even when closing the probe reported an
    // error.
    const bool removed = QFile::remove(probe_path);
    return closed && removed && !folder_marked_read_only(dir.path());
}
