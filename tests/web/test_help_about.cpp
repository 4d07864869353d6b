/*
 * Drives the manual entries, the web links and the about box while a recorder or a scripted host
 * collects what would reach the desktop or the user. A test prepares a temporary folder, performs
 * one action and compares the recorded addresses, the messages or the box itself with the expected
 * values. The recorder must exist before the action, because it takes over the address schemes in
 * its constructor. The about box does not block its caller, so clicks and checks on it are queued
 * with a zero timer first and run while QTRY_VERIFY spins the event loop.
 */
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/frm_main.h"
#include "app/web_links.h"
#include "common/scripted_host.h"
#include "platform/ini_file.h"
#include "tests/app/window_controls.h"

// Stands in for the desktop's default programs: QDesktopServices hands every address of the
// registered schemes to `open_url` instead of a browser, viewer or mail program.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they arrive. Tests compare the whole list, so a second or stray
    // opening fails them as well as a wrong one.
    QList<QUrl> urls;
    // Registration holds for the whole process and names the slot by a string, which Qt resolves
    // at run time. Renaming open_url or changing its single QUrl parameter therefore breaks the
    // recorder without a compile error.
    OpenedUrls() {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open_url");
    }
    // Gives back the same four schemes that the constructor took, so both lists must be kept
    // equal. guide_without_a_launcher needs this, since it lets a file address go the ordinary
    // way.
    ~OpenedUrls() override {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
public slots:
    void open_url(const QUrl& url) { urls << url; }
};

namespace {

// A failed QVERIFY returns from this helper only: the test is marked as failed, but the calling
// test function runs on.
void set_maker(const QString& settings, const char* key, const QString& value) {
    QVERIFY(ini_write(settings, QStringLiteral("MAKER"), QString::fromLatin1(key), value));
}

// Stops at the first pixel that is not fully transparent. A null pixmap becomes an image of height
// 0, so the loops do not run and the result is false, as for a wholly transparent picture.
bool has_colour(const QPixmap& picture) {
    const QImage image = picture.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

}  // namespace

// QtTest runs a slot once for each row that its partner with the suffix _data adds, or once if
// there is no partner. The windows, folders and recorders are locals, so no row sees the state of
// another.
class TestHelpAbout : public QObject {
    Q_OBJECT
private slots:
    // The program folder is <root>/share/quillon, as installed; `opened` and `guide` are paths
    // under <root>.
    void manual_entry_data() {
        // manual_entry fetches the columns by name and type, so a change here needs the same
        // change in its QFETCH lines. message_path counts only in rows where opened is empty.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("present");   // manual files in the program folder
        QTest::addColumn<QString>("guide");         // where the guide is, or empty for none
        QTest::addColumn<QString>("opened");        // file opened, or empty for the error message
        QTest::addColumn<QString>("message_path");  // file name in the error message

        // Entry 0 belongs to the Qo-Ri-Kest files and entry 1 to the Qo-Ta-Kest files. The
        // language picks the ending: none for Deutsch, _GB for English, _FR for Francais. English
        // with entry 1 thus gives "Lichtmodul Qo-Ta-Kest_GB.pdf".
        const QStringList all{"Lichtmodul Qo-Ri-Kest.pdf",    "Lichtmodul Qo-Ta-Kest.pdf",
                              "Lichtmodul Qo-Ri-Kest_GB.pdf", "Lichtmodul Qo-Ta-Kest_GB.pdf",
                              "Lichtmodul Qo-Ri-Kest_FR.pdf", "Lichtmodul Qo-Ta-Kest_FR.pdf"};
        // The two places where a guide is found: inside the program folder, or in the doc folder
        // next to it under share.
        const QString beside = "share/quillon/guide/index.html";
        const QString installed = "share/doc/quillon/guide/index.html";
        QTest::newRow("German Bluetooth") << "Deutsch" << 0 << all << ""
                                          << "share/quillon/Lichtmodul Qo-Ri-Kest.pdf"
                                          << "";
        QTest::newRow("English infrared") << "English" << 1 << all << ""
                                          << "share/quillon/Lichtmodul Qo-Ta-Kest_GB.pdf"
                                          << "";
        QTest::newRow("French Bluetooth") << "Francais" << 0 << all << ""
                                          << "share/quillon/Lichtmodul Qo-Ri-Kest_FR.pdf"
                                          << "";
        QTest::newRow("German infrared") << "Deutsch" << 1 << all << ""
                                         << "share/quillon/Lichtmodul Qo-Ta-Kest.pdf"
                                         << "";
        // Only the German file of the same entry is present, so falling back to another language
        // would show up as an opened file. The message has to name the _GB file that was looked
        // for.
        QTest::newRow("manual missing") << "English" << 1 << QStringList{"Lichtmodul Qo-Ta-Kest.pdf"} << ""
                                        << ""
                                        << "Lichtmodul Qo-Ta-Kest_GB.pdf";
        // No file name belongs to this language, so the message carries an empty path although all
        // six manuals are there.
        QTest::newRow("language without manuals") << "Nederlands" << 1 << all << ""
                                                  << ""
                                                  << "";
        // The language name is compared exactly: "deutsch" is treated like a language without
        // manuals, not like "Deutsch".
        QTest::newRow("language name in other case") << "deutsch" << 0 << all << ""
                                                     << ""
                                                     << "";
        // The guide stands in for a manual that is not there, never for one that is.
        QTest::newRow("manual there, guide too")
            << "English" << 1 << all << installed << "share/quillon/Lichtmodul Qo-Ta-Kest_GB.pdf"
            << "";
        // The guide is preferred to the manual in another language, which is present here.
        QTest::newRow("manual missing, guide installed")
            << "English" << 1 << QStringList{"Lichtmodul Qo-Ta-Kest.pdf"} << installed << installed << "";
        QTest::newRow("no manuals, guide beside the program")
            << "Deutsch" << 0 << QStringList{} << beside << beside << "";
        QTest::newRow("language without manuals, guide")
            << "Nederlands" << 1 << all << installed << installed << "";
    }
    // Builds the folder tree of the row, calls open_manual_file once and expects exactly one of
    // two outcomes: one opened address and no message, or one message and no address.
    void manual_entry() {
        QFETCH(QString, language);
        QFETCH(int, entry);
        QFETCH(QStringList, present);
        QFETCH(QString, guide);
        QFETCH(QString, opened);
        QFETCH(QString, message_path);
        QTemporaryDir dir;
        const QString program_folder = dir.filePath("share/quillon");
        QVERIFY(QDir().mkpath(program_folder));
        // The QFile is destroyed on return, which flushes and closes it, so the content is on disk
        // before the call under test. QVERIFY inside the lambda leaves only the lambda.
        const auto create = [](const QString& path, const QByteArray& bytes) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        for (const QString& name : present) create(program_folder + '/' + name, "%PDF-1.4\n");
        if (!guide.isEmpty()) create(dir.filePath(guide), "<!DOCTYPE html>\n");
        OpenedUrls desktop;
        TestHost host;

        open_manual_file(host, program_folder, entry, language);

        if (!opened.isEmpty()) {
            QCOMPARE(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(opened))});
            QVERIFY(host.scripted.messages.isEmpty());
            return;
        }
        QVERIFY(desktop.urls.isEmpty());
        QCOMPARE(host.scripted.messages.size(), 1);
        // With no file name expected, the path must stay empty and not become the program folder
        // with a slash at its end.
        const QString path = message_path.isEmpty() ? QString() : program_folder + '/' + message_path;
        // The path sits between the pieces <104> and <105>. In the row "manual missing" it is the
        // program folder followed by "/Lichtmodul Qo-Ta-Kest_GB.pdf". The breaks are single
        // carriage returns and must match exactly.
        QCOMPARE(host.scripted.messages[0].text,
                 QStringLiteral("<101>\r\r<102>\r<103>\r\r<104>") + path + QStringLiteral("<105>"));
        QCOMPARE(host.scripted.messages[0].title, QStringLiteral("<106>"));
        QCOMPARE(host.scripted.messages[0].icon, MsgIcon::Error);
        QCOMPARE(host.scripted.messages[0].buttons, MsgButtons::Ok);
    }

    void web_links_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QUrl>("expected");
        // The forum rows differ only in the number after "f=", 16 or 8. The host from the settings
        // keeps its port and gets https here, while the about box link below uses http for the
        // same host.
        QTest::newRow("support forum")
            << "support" << QUrl("https://qo.test.example:8080/modellbau/forum/viewforum.php?f=16");
        QTest::newRow("FAQ forum") << "faq"
                                   << QUrl("https://qo.test.example:8080/modellbau/forum/viewforum.php?f=8");
        // This address equals the SOCIAL setting as it stands; nothing is put before or after it.
        QTest::newRow("social page") << "social" << QUrl("https://social.test.example/qokest-page");
        QTest::newRow("about box web link") << "www" << QUrl("http://qo.test.example:8080/modellbau");
        QTest::newRow("about box mail link") << "email" << QUrl("mailto:post@qo.test.example");
    }
    void web_links() {
        QFETCH(QString, link);
        QFETCH(QUrl, expected);
        QTemporaryDir dir;
        frm_main window(dir.path());
        // The values are written when the window already exists, so the rows pass only if the
        // links take them from the file later than the window's construction.
        set_maker(window.settings_path(), "HOST", QStringLiteral("qo.test.example:8080"));
        set_maker(window.settings_path(), "SOCIAL",
                  QStringLiteral("https://social.test.example/qokest-page"));
        set_maker(window.settings_path(), "EMAIL", QStringLiteral("post@qo.test.example"));
        OpenedUrls desktop;

        if (link == QLatin1String("support")) window.web().open_support_forum();
        if (link == QLatin1String("faq")) window.web().open_faq_forum();
        if (link == QLatin1String("social")) window.web().open_social_page();
        if (link == QLatin1String("www") || link == QLatin1String("email")) {
            // Queued before show_about(), because the labels exist only once the box is there. The
            // zero timer fires when the event loop next runs, which is in QTRY_VERIFY below.
            QTimer::singleShot(0, &window, [&] {
                QLabel* label = link == QLatin1String("www") ? window.web().about()->lab_www
                                                             : window.web().about()->lab_email;
                QTest::mouseClick(label, Qt::LeftButton);
                // Without this the box would stay open and the wait for a null about() would run
                // into its timeout.
                window.web().close_about();
            });
            window.web().show_about();
            QTRY_VERIFY(window.web().about() == nullptr);
        }
        QCOMPARE(desktop.urls, QList<QUrl>{expected});
    }

    // The about box shows the settings' maker values (or the placeholders), stays modal until
    // close_about() and draws its dark-grey outline.
    void about_box_data() {
        // block is name, street and town, each ended by a line feed. www is the host with
        // "/modellbau" behind it and no scheme, so "qo.test.example" shows as
        // "qo.test.example/modellbau".
        QTest::addColumn<bool>("from_settings");
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("www");
        QTest::addColumn<QString>("email");
        QTest::newRow("maker from the settings file")
            << true << "Modellbau Muster\nAm Gleis 3\n54321 Schienenstadt\n"
            << "qo.test.example/modellbau"
            << "post@qo.test.example";
        QTest::newRow("placeholders") << false << "Qo-Kest Modellbau\nBeispielweg 1\n12345 Musterstadt\n"
                                      << "www.qo-kest.example/modellbau"
                                      << "info@qo-kest.example";
    }
    void about_box() {
        QFETCH(bool, from_settings);
        QFETCH(QString, block);
        QFETCH(QString, www);
        QFETCH(QString, email);
        QTemporaryDir dir;
        frm_main window(dir.path());
        // The placeholder row writes nothing, so the box has to fall back on its built-in values
        // for every field.
        if (from_settings) {
            set_maker(window.settings_path(), "HOST", QStringLiteral("qo.test.example"));
            set_maker(window.settings_path(), "NAME", QStringLiteral("Modellbau Muster"));
            set_maker(window.settings_path(), "STREET", QStringLiteral("Am Gleis 3"));
            set_maker(window.settings_path(), "TOWN", QStringLiteral("54321 Schienenstadt"));
            set_maker(window.settings_path(), "EMAIL", QStringLiteral("post@qo.test.example"));
        }
        window.show();
        // Set at the very end of the queued checks. A failed check leaves only the lambda, and a
        // lambda that never ran would fail nothing, so the test asks for this flag afterwards.
        bool inspected = false;
        QTimer::singleShot(0, &window, [&] {
            auto closer = qScopeGuard([&] { window.web().close_about(); });  // also when a check fails
            frm_info* box = window.web().about();
            // The pointer is tested first, so a missing box fails the check here instead of being
            // dereferenced.
            QVERIFY(box && box->isVisible() && box->isModal());
            QCOMPARE(box->windowTitle(), QStringLiteral("Quillon V1.01a"));
            QCOMPARE(box->lab_programm->text(), QStringLiteral("Quillon V1.01a"));
            QVERIFY(box->lab_programm->font().bold());
            QCOMPARE(box->lab_programm->font().pointSizeF(), 12.0);
            QCOMPARE(box->lab_name->text(), block);
            QCOMPARE(box->lab_www->text(), www);
            QCOMPARE(box->lab_email->text(), email);
            QVERIFY(box->lab_www->font().underline());
            QCOMPARE(box->lab_email->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QCOMPARE(box->lab_www->cursor().shape(), Qt::PointingHandCursor);
            QCOMPARE(box->size(), QSize(294, 225));
            QCOMPARE(box->pic_links->size(), QSize(48, 59));
            QCOMPARE(box->pic_rechts->size(), QSize(48, 59));
            QVERIFY(has_colour(box->pic_links->pixmap()));
            QVERIFY(has_colour(box->pic_rechts->pixmap()));
            QVERIFY(QApplication::activeModalWidget() == box);

            // Outline coordinates are used directly as pixel positions in the grabbed picture,
            // which fits a device pixel ratio of 1.
            const QImage image = box->grab().toImage();
            const QRect outline = box->outline_rect();
            const int middle = outline.height() / 2;
            // QRect::right() and bottom() are the last column and row inside the rectangle: one
            // from (0, 0) of size 100 by 50 gives 99 and 49. The samples are therefore on the
            // left, right and bottom lines, and the one three pixels further right must have
            // another colour.
            QCOMPARE(image.pixelColor(0, middle), QColor(64, 64, 64));
            QCOMPARE(image.pixelColor(outline.right(), middle), QColor(64, 64, 64));
            QCOMPARE(image.pixelColor(outline.width() / 2, outline.bottom()), QColor(64, 64, 64));
            QVERIFY(image.pixelColor(outline.right() + 3, middle) != QColor(64, 64, 64));
            inspected = true;
        });
        window.web().show_about();  // returns at once; the box is window-modal
        QTRY_VERIFY(window.web().about() == nullptr);
        QVERIFY(inspected);
        window.web().close_about();  // nothing open: nothing happens
    }

    // The guide stands in for a missing manual; on a desktop without a program that opens web
    // pages (no xdg-open) the box says that this is what is missing, and where the guide is.
    void guide_without_a_launcher() {
        // No OpenedUrls here: the address has to take the ordinary way to a launcher so that its
        // absence is noticed.
        QTemporaryDir dir;
        const QString program_folder = dir.filePath("share/quillon");
        const QString guide = dir.filePath("share/doc/quillon/guide/index.html");
        QVERIFY(QDir().mkpath(program_folder));
        QVERIFY(QDir().mkpath(QFileInfo(guide).path()));
        QFile file(guide);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html>\n");
        // Closed by hand because the object lives to the end of the test, and the bytes could
        // otherwise still be in its buffer.
        file.close();
        QTemporaryDir empty_path;
        const QByteArray path_before = qgetenv("PATH");
        // An empty folder as the only search path hides xdg-open. The variable belongs to the
        // whole process, so it is put back right after the call and before the checks, which may
        // leave the test early.
        qputenv("PATH", empty_path.path().toLocal8Bit());
        TestHost host;
        open_manual_file(host, program_folder, kManualInfrared, QStringLiteral("English"));
        qputenv("PATH", path_before);
        QCOMPARE(host.scripted.messages.size(), 1);
        // The path is expected in cleaned form with native separators, and the line breaks are CR
        // LF, unlike the bare CR in the message for a missing manual.
        QCOMPARE(host.scripted.messages[0].text,
                 QStringLiteral(
                     "The user guide cannot be opened: this desktop has no program that opens web pages "
                     "(xdg-open, from the package xdg-utils).\r\n\r\nThe guide is here: ") +
                     QDir::toNativeSeparators(QDir::cleanPath(guide)));
        QCOMPARE(host.scripted.messages[0].title, QStringLiteral("<106>"));
        QCOMPARE(host.scripted.messages[0].icon, MsgIcon::Error);
    }

    void about_button_closes_the_box() {
        QTemporaryDir dir;
        frm_main window(dir.path());
        // about() is used without a null check, which holds because the timer cannot fire before
        // the event loop runs, and by then show_about() has made the box.
        QTimer::singleShot(0, &window,
                           [&] { QTest::mouseClick(window.web().about()->cmd_ok, Qt::LeftButton); });
        window.web().show_about();
        // Still open here: the queued click has not run yet, so this also fails if show_about()
        // were to wait for the box to close.
        QVERIFY(window.web().about() != nullptr);
        QTRY_VERIFY(window.web().about() == nullptr);
    }
};

// Supplies main() with an application object. The moc file is included after it because the
// classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestHelpAbout)
#include "test_help_about.moc"
