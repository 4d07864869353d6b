#pragma once

#include <QString>
#include <QtGlobal>

// The program's own version. Its text form ("V1.01a") is compared with the module's firmware
// version and passed to the updater; the caption form names the program.
struct ProgramVersion {
    quint8 major = 1;
    quint8 minor = 0;
    quint8 patch = 1;
    QString suffix = QStringLiteral("a");

    // "V" major "." minor patch suffix, numbers in decimal without separator between minor and patch.
    QString text() const;
};

inline constexpr const char* kProgramName = "Quillon";

// The application name every program of this system gives Qt, so the window and the command line
// share the user's configuration and data folders (~/.config/quillon, ~/.local/share/quillon).
inline constexpr const char* kApplicationName = "quillon";

// Sets kApplicationName on the running QCoreApplication (call right after constructing it).
void set_application_name();

// "Quillon V1.01a": the window caption, the about box headline and the project files' VERSION.
QString version_caption(const ProgramVersion& version);
