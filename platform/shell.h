#pragma once

#include <QString>

// The desktop shell: opens a document, a web address or a mail address with the user's default
// program, and starts a program as a separate process. Both report their outcome the classic
// way: a value above 32 means success, 32 or lower names the failure.

inline constexpr int kShellOk = 42;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellNoAssociation = 31;

inline bool shell_succeeded(int result) {
    return result > 32;
}

// Opens `target` with its default program: an address with a scheme ("https://...", "mailto:..."),
// a file (absolute, or relative to `working_folder`), or a web address without scheme
// ("www.example.org/page"). A file that does not exist is not handed to the desktop.
int shell_open(const QString& target, const QString& working_folder);

// Starts `program` (absolute, or relative to `working_folder`) as a detached process with
// `parameters` as its one command-line argument and `working_folder` as its working folder.
// The program runs on its own; nothing is waited for or read back.
int shell_start(const QString& program, const QString& parameters, const QString& working_folder);

// The program this desktop opens documents and addresses with (xdg-open on Linux and other
// Unix desktops; empty when none is found on PATH). Windows and macOS always have one.
QString desktop_launcher();
