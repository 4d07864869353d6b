#pragma once

#include <QString>
#include <QStringList>

class UiHost;

// The maker's details, from the [MAKER] section of the settings file; a missing or empty key
// falls back to the placeholder below.
struct MakerSettings {
    QString host = QStringLiteral("www.qo-kest.example");  // may carry ":port"
    QString social = QStringLiteral("https://social.example/qokest");
    QString name = QStringLiteral("Qo-Kest Modellbau");
    QString street = QStringLiteral("Beispielweg 1");
    QString town = QStringLiteral("12345 Musterstadt");
    QString email = QStringLiteral("info@qo-kest.example");
};

MakerSettings maker_settings(const QStringList& settings_files);

// Web pages of the maker.
QString support_forum_address(const QString& host);
QString faq_forum_address(const QString& host);
// The about box's web link: host and "/modellbau", no scheme.
QString maker_web_address(const QString& host);

// Manual entries of the Help menu: 0 = Bluetooth variant Qo-Ri-Kest, 1 = infrared variant Qo-Ta-Kest.
inline constexpr int kManualBluetooth = 0;
inline constexpr int kManualInfrared = 1;

// The manual's file name for `entry` in the language `language_name` (exact names "Deutsch",
// "English", "Francais"); empty for any other language or entry.
QString manual_file_name(int entry, const QString& language_name);
// The manual's full path in `program_folder`, or empty when no manual is chosen.
QString manual_path(const QString& program_folder, int entry, const QString& language_name);
// The message shown when a manual could not be opened; line breaks are single CRs.
QString manual_error_message(const UiHost& host, const QString& path);

// This program's own user guide (HTML) for `program_folder`: guide/index.html in it (the build
// tree's and a copied program folder), or share/doc/quillon/guide/index.html of an installation
// (the program folder being its share/quillon or its bin); empty when there is none.
QString guide_path(const QString& program_folder);

// Opens the maker's manual with the shell; when that file is not there, this program's guide
// instead. When neither opens, shows the error message box (title text 106) naming the manual;
// when the guide was what did not open, the box says so (no program opens web pages on this
// desktop, or it failed) and where the guide is.
void open_manual_file(UiHost& host, const QString& program_folder, int entry, const QString& language_name);
