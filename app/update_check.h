#pragma once

#include <QString>

#include "common/program_version.h"

// The update check: the program starts the maker's updater, a separate program beside it, and
// hands it everything it needs on its command line. Nothing is waited for or read back.

inline constexpr const char* kUpdaterFile = "Tevrast.exe";
inline constexpr const char* kUpdatePath = "/modellbau/service/updater/qo-ta-kest/";

enum class UpdateMode { Automatic = 0, UserRequest = 1 };

// "*Quillon *V1.01a *Quillon.exe *<window> *http://<host><update path> *<mode> *de|gb":
// the language is "de" only for exactly "Deutsch".
QString update_arguments(const ProgramVersion& version, qint64 window, const QString& host, int mode,
                         const QString& language_name);

// The updater's path in `program_folder`.
QString updater_path(const QString& program_folder);

// Starts the updater of `program_folder` with `arguments` as its one parameter, the program
// folder as working folder. Returns the shell's result (shell_succeeded); it tells nobody.
int start_updater(const QString& program_folder, const QString& arguments);
