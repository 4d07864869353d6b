/*
 * Reads the maker's details from the settings files, builds web addresses from the host, and finds
 * and opens a manual or the user guide. The path to a manual runs from menu entry and language to
 * a file name, then to a full path, which open_manual_file checks on disk. An empty string means
 * "nothing chosen" or "nothing found" at each of these steps, and the later steps rely on it.
 * Nothing is kept between calls, so changed settings count from the next call.
 */
#include "app/web_links.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "common/dialogs.h"
#include "common/procedure_host.h"
#include "platform/ini_file.h"
#include "platform/shell.h"

namespace {

constexpr int kTextManualNotOpened1 = 101;
constexpr int kTextManualNotOpened2 = 102;
constexpr int kTextManualNotOpened3 = 103;
constexpr int kTextManualPathBefore = 104;
constexpr int kTextManualPathAfter = 105;
constexpr int kTextManualTitle = 106;

QString value_or(const QStringList& settings_files, const char* key, const QString& fallback) {
    // Trimming comes before the test for empty, so a value of blanks alone also gives the
    // fallback.
    const QString value =
        ini_read_first(settings_files, QStringLiteral("MAKER"), QString::fromLatin1(key)).trimmed();
    return value.isEmpty() ? fallback : value;
}

}  // namespace

MakerSettings maker_settings(const QStringList& settings_files) {
    MakerSettings maker;
    // Each fallback is the member's own initial value, so the defaults stand only in the struct. A
    // new member needs its line here to be read from the settings.
    maker.host = value_or(settings_files, "HOST", maker.host);
    maker.social = value_or(settings_files, "SOCIAL", maker.social);
    maker.name = value_or(settings_files, "NAME", maker.name);
    maker.street = value_or(settings_files, "STREET", maker.street);
    maker.town = value_or(settings_files, "TOWN", maker.town);
    maker.email = value_or(settings_files, "EMAIL", maker.email);
    return maker;
}

QString support_forum_address(const QString& host) {
    return QStringLiteral("https://") + host + QStringLiteral("/modellbau/forum/viewforum.php?f=16");
}

QString faq_forum_address(const QString& host) {
    return QStringLiteral("https://") + host + QStringLiteral("/modellbau/forum/viewforum.php?f=8");
}

QString maker_web_address(const QString& host) {
    return host + QStringLiteral("/modellbau");
}

QString manual_file_name(int entry, const QString& language_name) {
    QString variant;
    if (entry == kManualBluetooth)
        variant = QStringLiteral("Lichtmodul Qo-Ri-Kest");
    else if (entry == kManualInfrared)
        variant = QStringLiteral("Lichtmodul Qo-Ta-Kest");
    else
        return {};
    // German is the variant without a suffix: entry 1 gives "Lichtmodul Qo-Ta-Kest.pdf" for
    // "Deutsch" and "Lichtmodul Qo-Ta-Kest_GB.pdf" for "English".
    if (language_name == QLatin1String("Deutsch")) return variant + QStringLiteral(".pdf");
    if (language_name == QLatin1String("English")) return variant + QStringLiteral("_GB.pdf");
    if (language_name == QLatin1String("Francais")) return variant + QStringLiteral("_FR.pdf");
    return {};
}

QString manual_path(const QString& program_folder, int entry, const QString& language_name) {
    const QString name = manual_file_name(entry, language_name);
    // Without this return an unknown language would yield the folder itself, which exists and
    // would pass for a manual.
    if (name.isEmpty()) return {};
    return program_folder.endsWith(QLatin1Char('/')) ? program_folder + name
                                                     : program_folder + QLatin1Char('/') + name;
}

QString manual_error_message(const UiHost& host, const QString& path) {
    const QChar cr(QLatin1Char('\r'));
    return host.text(kTextManualNotOpened1) + cr + cr + host.text(kTextManualNotOpened2) + cr +
           host.text(kTextManualNotOpened3) + cr + cr + host.text(kTextManualPathBefore) + path +
           host.text(kTextManualPathAfter);
}

QString guide_path(const QString& program_folder) {
    const QDir folder(program_folder);
    // The first file found wins, so a guide inside the program folder goes before an installed
    // one. From /usr/share/quillon the second candidate leads to
    // /usr/share/doc/quillon/guide/index.html, from /usr/bin the third one does.
    for (const char* candidate :
         {"guide/index.html", "../doc/quillon/guide/index.html", "../share/doc/quillon/guide/index.html"}) {
        const QFileInfo file(folder, QString::fromLatin1(candidate));
        if (file.isFile()) return QDir::cleanPath(file.absoluteFilePath());
    }
    return {};
}

void open_manual_file(UiHost& host, const QString& program_folder, int entry, const QString& language_name) {
    const QString path = manual_path(program_folder, entry, language_name);
    // The maker's manuals are not shipped with every installation; the guide stands in for a
    // missing one, but a manual that is there and does not open is still reported.
    const bool manual_there = !path.isEmpty() && QFileInfo::exists(path);
    const QString guide = guide_path(program_folder);
    // With neither a manual nor a guide the target stays the manual's path, so that the error
    // below is about the manual.
    const QString target = manual_there || guide.isEmpty() ? path : guide;
    if (shell_succeeded(shell_open(target, program_folder))) return;
    WindowDialogs* dialogs = host.window_dialogs();
    if (!dialogs) return;
    // The test for an empty guide is needed besides the comparison: when no manual was chosen and
    // no guide exists, both strings are empty and equal, and the guide's message would appear
    // without a path.
    if (guide.isEmpty() || target != guide) {
        dialogs->open_message_box(manual_error_message(host, path), host.text(kTextManualTitle),
                                  MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    // What failed is opening the guide's web page, not a PDF: the message says what is missing
    // and where the guide is, so that it can be opened by hand.
    const QString where = QDir::toNativeSeparators(guide);
    const QString text =
        desktop_launcher().isEmpty()
            ? QCoreApplication::translate("WebLinks",
                                          "The user guide cannot be opened: this desktop has no program that "
                                          "opens web pages (xdg-open, from the package xdg-utils).")
            : QCoreApplication::translate("WebLinks", "The user guide could not be opened.");
    dialogs->open_message_box(text + QStringLiteral("\r\n\r\n") +
                                  QCoreApplication::translate("WebLinks", "The guide is here: %1").arg(where),
                              host.text(kTextManualTitle), MsgIcon::Error, MsgButtons::Ok);
}
