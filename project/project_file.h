#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>

#include "platform/safe_file.h"

// A project file: the first configuration bytes (the part a module transfer carries) and the
// caption of the program that wrote it, as 8-bit INI text with CR LF line ends:
//   [Qo-Kest]            VERSION=<program name> <version>
//   [CV]                 CV000 ... CV020, one decimal byte each, in ascending order
inline constexpr int kProjectBytes = 21;
using ProjectBytes = std::array<quint8, kProjectBytes>;

inline const QString kProjectSection = QStringLiteral("Qo-Kest");
inline const QString kProjectVersionKey = QStringLiteral("VERSION");
inline const QString kProjectCvSection = QStringLiteral("CV");
inline constexpr int kProjectReadCapacity = 300;
// A project is a few hundred bytes; a larger file, or anything that is not a regular file, is
// refused as a file without a version before more than its size is looked at.
inline constexpr qint64 kProjectMaxBytes = 1048576;

// "CV" and the byte index in three digits with leading zeros.
QString project_cv_key(int index);

enum class ProjectVersion {
    Ok,       // written by this program (any version of it)
    Missing,  // no VERSION value at all (also a file that does not exist)
    Foreign,  // a VERSION value that does not start with the program name and a blank
};

// Judges a VERSION value: it must begin with the program name and one blank, letter case ignored;
// the version number after it is not evaluated, so older and newer files load alike.
ProjectVersion project_version_check(const QString& version_value);

// Reads the project at `path` (once) into `bytes`. A file over kProjectMaxBytes or one that is not
// a regular file counts as Missing. When the version check refuses the file, `bytes` stay
// untouched. Otherwise every byte is read as a number rounded half to even: a value outside
// 0..255 keeps the byte as it was, a missing key (or missing CV section) stores 0.
ProjectVersion project_file_read(const QString& path, ProjectBytes& bytes);

// The complete file text that a save writes.
QByteArray project_file_text(const QString& version_caption, const ProjectBytes& bytes);

// The steps of writing a project, numbered as the save's failure box names them ("State: n").
enum class ProjectSaveStep {
    NewFile = 1,   // the new file that replaces the previous one is created beside it
    Version = 4,   // the [Qo-Kest] section with VERSION
    CvBytes = 101  // the [CV] section with CV000 ... CV020, then the sync and the replacing rename
};

// A project write's outcome; when it failed, `step` is the step that failed.
struct ProjectWriteResult : FileWriteResult {
    ProjectSaveStep step = ProjectSaveStep::CvBytes;
};

// Writes the project as a fresh file, section by section (SafeFileStream): a failed write leaves
// the previous project byte for byte.
ProjectWriteResult project_file_write(const QString& path, const QString& version_caption,
                                      const ProjectBytes& bytes);

// Folder attribute bits in the classic form (directory 0x10, read-only 0x01, hidden 0x02).
inline constexpr quint32 kAttrReadOnly = 0x01;
inline constexpr quint32 kAttrHidden = 0x02;
inline constexpr quint32 kAttrDirectory = 0x10;

// The attributes of `folder`: read-only when its owner may not write into it (Windows: the folder's
// own attribute), hidden for a dot-name (Windows: its attribute). 0 when it does not exist.
quint32 folder_attributes(const QString& folder);

// A folder marked exactly directory plus read-only (no other bit) refuses saving.
bool folder_marked_read_only(const QString& folder);

// Can a new file be created in `folder` (with or without trailing separator)? Creates and removes
// a probe file "test.tst"; an existing file of that name is left alone and a unique probe name is
// used instead. Also fails for a folder marked exactly directory plus read-only.
bool folder_write_check(const QString& folder);
