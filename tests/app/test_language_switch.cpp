/*
 * Starts the main window once per data row, brings one kind of text on screen, and compares it in
 * English, German, French and English again. The row's family steers everything: which settings
 * and link the window starts with, which action produces the text, and which widget it is read
 * back from. Both the preparation and the reading use the same live window, so the text has to
 * exist before the first comparison. After that only the menu is used, and a text that stays
 * behind in the old language fails its row.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/charts_window.h"
#include "app/firmware_controller.h"
#include "app/lane_strip.h"
#include "app/strip_plot.h"
#include "app_fixture.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/recording.h"
#include "tests/app/double_link.h"
#include "tests/app/window_controls.h"

namespace {

// The families of texts the program adds to what the language files say, each read back from
// where the user sees it.
enum class Family {
    // An enumerator needs a case in shown_in() and at least one data row; those that need more
    // than an open charts window also have a case in the test's preparation switch.
    ChartsTitle,
    ChartsButtons,
    ChartsChannels,
    ChartsAxes,
    ChartsLanes,
    LinkHealth,
    Playback,
    FirmwareLog,
    ChartsNumbers,
    StatusStartNote,
    StatusFromLink
};

// Triggers the menu entry whose text equals the name exactly, which is why the caller writes
// "Francais" without a cedilla. If no entry matches, nothing happens and nothing is reported here;
// the caller notices through the state or the texts.
void choose_language(frm_main& window, const QString& language) {
    for (QAction* entry : window.language().mnu_sprache_eintrag())
        if (entry->text() == language) entry->trigger();
}

// Writes a short recording into the test's folder and returns its path, or an empty string if
// opening, appending or closing fails, so the caller has to check for empty.
QString write_recording(const ProgramFolder& folder) {
    const QString path = folder.file(QStringLiteral("drive.dat"));
    RecordingWriter writer;
    if (!writer.open(path)) return {};
    QByteArray frame(DiagnosticFrame::kBytes, '\0');
    frame[DiagnosticFrame::kEcho] = char(DiagnosticFrame::kPollCode);
    // Ten frames 25 ms apart carry the times 1000 to 1225. The recording therefore spans 225 ms,
    // which the numbers row expects as "000.2 s".
    for (int k = 0; k < 10; ++k)
        if (!writer.append(frame, 1000 + qint64(k) * 25)) return {};
    return writer.close() ? path : QString();
}

}  // namespace

// Lets the test table store Family values in a column and fetch them again. The macro has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Family)

// A language chosen in the Language menu of the running program changes every text the program
// adds at once: the charts window (also one made before the switch), the link health line, the
// playback line and the firmware log the program wrote itself.
class TestLanguageSwitch : public QObject {
    Q_OBJECT

    // What the user sees of `family` now.
    static QString shown(StartedWindow& window, Family family, const ProgramFolder& folder) {
        // The path of the settings file depends on the folder of the run, so it is replaced by a
        // fixed mark that the expected texts can contain. The path is converted to native
        // separators first, because that is how the window writes it. Texts without the path pass
        // unchanged.
        return shown_in(window, family)
            .replace(QDir::toNativeSeparators(folder.settings_file()), QStringLiteral("<ini>"));
    }
    static QString shown_in(StartedWindow& window, Family family) {
        DiagnosticsController& diagnostics = window->diagnostics();
        // The charts cases use this pointer without a check, so show_charts() must have run
        // before; the test makes sure of that before its first reading.
        ChartsWindow* charts = diagnostics.charts();
        switch (family) {
            case Family::ChartsTitle:
                return charts->windowTitle();
            case Family::ChartsButtons:
                // Several texts are joined with a bar so that one comparison covers them all; the
                // order here is the order in the expected strings.
                return charts->cmd_export()->text() + QLatin1Char('|') + charts->cmb_speed()->itemText(0) +
                       QLatin1Char('|') + charts->cmd_play()->text() + QLatin1Char('|') +
                       charts->lab_file()->text();
            case Family::ChartsChannels: {
                QStringList boxes;
                // The boxes come in the order of the window's child objects, and the expected
                // strings rely on that order.
                for (QCheckBox* box : charts->findChildren<QCheckBox*>()) boxes << box->text();
                // The legend of the motor strip names the same channels.
                return boxes.join(QLatin1Char('|')) + QLatin1Char('#') + charts->strip(2)->channel_name(0);
            }
            case Family::ChartsAxes:
                return charts->strip(0)->unit() + QLatin1Char('|') + charts->strip(1)->unit() +
                       QLatin1Char('|') + charts->strip(2)->unit();
            case Family::ChartsLanes:
                // Skips the first 15 lanes and joins the rest: index 15 is "Out 16", followed by
                // the two motor lanes and IR.
                return charts->lane_strip()->lane_names().mid(15).join(QLatin1Char('|'));
            case Family::LinkHealth:
                return diagnostics.page().lab_link_health->text();
            case Family::Playback:
                return diagnostics.page().lab_aufzeichnung->text();
            case Family::FirmwareLog:
                return control<QLabel>(*window, "lab_firmware")->text();
            case Family::ChartsNumbers: {
                // The playback position as written, and the decimal marks on every strip's axes.
                QString marks;
                // Each mark is collected once, whatever the number of labels that use it. If one
                // strip kept the point after a switch to German while the others changed, the
                // result would hold both marks and not match "axes ,".
                for (int k = 0; k < charts->strip_count(); ++k)
                    for (const QString& label : charts->strip(k)->axis_labels())
                        for (const QChar mark : {QLatin1Char('.'), QLatin1Char(',')})
                            if (label.contains(mark) && !marks.contains(mark)) marks += mark;
                return charts->lab_position()->text() + QStringLiteral("|axes ") + marks;
            }
            case Family::StatusStartNote:
            case Family::StatusFromLink:
                return window->status();
        }
        // Every family returns inside the switch; this line only gives the function a value on the
        // remaining path.
        return {};
    }

private slots:
    // Qt Test runs texts_follow_the_language() once for each row added here, each time with a new
    // folder and window. Column names and types must agree with the QFETCH lines there.
    void texts_follow_the_language_data() {
        // Rows added below the families of the charts and the pages: numbers and the status line.
        QTest::addColumn<Family>("family");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("deutsch");
        QTest::addColumn<QString>("francais");
        QTest::newRow("charts window title") << Family::ChartsTitle << "Charts"
                                             << "Diagramme"
                                             << "Graphiques";
        QTest::newRow("charts buttons and range")
            << Family::ChartsButtons << "Export CSV…|Real speed|Play|Live: the last 60 s"
            << "CSV exportieren…|Echtzeit|Abspielen|Live: die letzten 60 s"
            << "Exporter CSV…|Temps réel|Lecture|En direct : les 60 dernières s";
        QTest::newRow("charts channel names")
            << Family::ChartsChannels
            << "Servo 1|Servo 2|Servo 3|Servo 4|Speed|PWM|Brake PWM|Motor current|Output "
               "current|Outputs|Inputs"
               "#Motor current"
            << "Servo 1|Servo 2|Servo 3|Servo 4|Geschwindigkeit|PWM|Brems-PWM|Motorstrom|Ausgangsstrom|"
               "Ausgänge|Eingänge#Motorstrom"
            << "Servo 1|Servo 2|Servo 3|Servo 4|Vitesse|PWM|PWM de frein|Courant moteur|Courant de sortie|"
               "Sorties|Entrées#Courant moteur";
        // Only the middle title differs between the languages; the units ms and A must survive the
        // switch unchanged.
        QTest::newRow("charts axis titles") << Family::ChartsAxes << "ms|speed, %|A"
                                            << "ms|Geschwindigkeit, %|A"
                                            << "ms|vitesse, %|A";
        QTest::newRow("charts lanes") << Family::ChartsLanes << "Out 16|Motor up|Motor down|IR"
                                      << "Ausg. 16|Motor hoch|Motor runter|IR"
                                      << "Sortie 16|Moteur haut|Moteur bas|IR";
        QTest::newRow("link health, stopped") << Family::LinkHealth << "Qo-Ta-Kest V1.01a on /dev/ttyUSB0"
                                              << "Qo-Ta-Kest V1.01a an /dev/ttyUSB0"
                                              << "Qo-Ta-Kest V1.01a sur /dev/ttyUSB0";
        QTest::newRow("playback line") << Family::Playback << "Playback: drive.dat"
                                       << "Wiedergabe: drive.dat"
                                       << "Lecture : drive.dat";
        QTest::newRow("firmware log written by the program")
            << Family::FirmwareLog
            << "This program carries no firmware for the module; choose a firmware file with a right press "
               "on "
               "the update button"
            << "Dieses Programm enthält keine Firmware für das Modul; wählen Sie eine Firmware-Datei mit "
               "einem "
               "Rechtsklick auf die Update-Schaltfläche"
            << "Ce programme ne contient aucun firmware pour le module ; choisissez un fichier de firmware "
               "par "
               "un clic droit sur le bouton de mise à jour";
        QTest::newRow("charts numbers") << Family::ChartsNumbers << "000.0 s of 000.2 s|axes ."
                                        << "000,0 s von 000,2 s|axes ,"
                                        << "000,0 s sur 000,2 s|axes ,";
        QTest::newRow("status line, start-up note")
            << Family::StatusStartNote
            << "Placeholder firmware may go to a module (for the demo only): [FIRMWARE] ALLOW_PLACEHOLDER=1 "
               "in "
               "<ini>"
            << "Platzhalter-Firmware darf zu einem Modul (nur für die Demo): [FIRMWARE] ALLOW_PLACEHOLDER=1 "
               "in "
               "<ini>"
            << "Un micrologiciel substitut peut aller vers un module (pour la démo seulement) : [FIRMWARE] "
               "ALLOW_PLACEHOLDER=1 dans <ini>";
        QTest::newRow("status line, written by the link")
            << Family::StatusFromLink << "The configuration was read from the module."
            << "Die Konfiguration wurde aus dem Modul ausgelesen."
            << "La configuration a été lue depuis le module.";
    }
    void texts_follow_the_language() {
        QFETCH(Family, family);
        QFETCH(QString, english);
        QFETCH(QString, deutsch);
        QFETCH(QString, francais);
        // Folder, link and module are declared before the window, so they are destroyed after it
        // and outlive its use of them.
        ProgramFolder folder;
        // The built-in update is refused: its log is the program's own text. The start-up note
        // of placeholder firmware shows only when they are allowed.
        folder.setting(QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"),
                       family == Family::StatusStartNote ? QStringLiteral("1") : QStringLiteral("0"));
        // The status line's row from the link thread reads the configuration of a simulated module
        // on the port double.
        DoubleLink link;
        SimModule sim;
        // Only this family needs an answering module. The other rows start with port 0 and an
        // empty port factory.
        const bool module = family == Family::StatusFromLink;
        if (module) folder.attach(1, sim);
        StartedWindow window(folder, QStringLiteral("English"), module ? 1 : 0,
                             module ? link.factory() : ModuleLink::PortFactory());
        if (module) sim.serve(link.port(), 1);
        DiagnosticsController& diagnostics = window->diagnostics();

        // Made while the program speaks English, before any switch.
        diagnostics.show_charts();
        QVERIFY(diagnostics.charts());
        switch (family) {
            // The health values are written straight into the run and then displayed, so no
            // connection is needed. The name ends in a space, which separates it from the version
            // in the expected line.
            case Family::LinkHealth:
                // What a run that has ended leaves: the module and its port.
                diagnostics.run().health.module_name = QStringLiteral("Qo-Ta-Kest ");
                diagnostics.run().health.module_version = QStringLiteral("V1.01a");
                diagnostics.run().health.device = QStringLiteral("/dev/ttyUSB0");
                diagnostics.show_link_health();
                break;
            case Family::Playback:
            // The braces keep `path` local to this case; without them the later labels would jump
            // past its initialisation, which C++ forbids.
            case Family::ChartsNumbers: {
                const QString path = write_recording(folder);
                QVERIFY(!path.isEmpty());
                // The answer has to be queued before the click, since the click asks for the file.
                window.dialogs.file_answers << path;
                diagnostics.page().cmd_diagnose_play->click();
                // Waits until all ten frames that write_recording() wrote are loaded; before that
                // the playback texts may not be final.
                QTRY_VERIFY(diagnostics.run().playback_frames() == 10);
                break;
            }
            case Family::FirmwareLog:
                window->firmware().firmware_update(1);
                QTRY_VERIFY(!window->link().busy() && !shown(window, family, folder).isEmpty());
                break;
            case Family::StatusStartNote:
                QVERIFY(!window->status().isEmpty());
                break;
            case Family::StatusFromLink:
                control<QPushButton>(*window, "cmd_konfiguration_auslesen")->click();
                // The start-up note is switched off for this row, so a status text that is present
                // once the link is idle comes from the read.
                QTRY_VERIFY(!window->link().busy() && !window->status().isEmpty());
                break;
            // The remaining charts families need nothing beyond the open charts window.
            default:
                break;
        }
        // Playback shows no "live" range in the charts.
        if (family == Family::ChartsButtons) QVERIFY(diagnostics.charts()->live());
        // The axes are painted when the window shows.
        if (family == Family::ChartsNumbers)
            QTRY_VERIFY(!diagnostics.charts()->strip(0)->axis_labels().isEmpty());
        // Compared at once, without waiting: the preparation above must already have brought the
        // English text on screen.
        QCOMPARE(shown(window, family, folder), english);

        // Qt posts the language change to the windows: it arrives with the next events.
        choose_language(*window, QStringLiteral("Deutsch"));
        // The chosen language is expected in the state immediately, unlike the texts. This also
        // fails early if no menu entry had the name.
        QCOMPARE(window->state().language_name, QStringLiteral("Deutsch"));
        QTRY_COMPARE(shown(window, family, folder), deutsch);
        // Goes from German directly to French, so a text must be replaceable from any language and
        // not only from the English one it was made in.
        choose_language(*window, QStringLiteral("Francais"));
        QTRY_COMPARE(shown(window, family, folder), francais);
        // Returning to the start shows that the first text can be produced again after two
        // switches.
        choose_language(*window, QStringLiteral("English"));
        QTRY_COMPARE(shown(window, family, folder), english);
    }
};

// Supplies main() with an application object and runs the class. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLanguageSwitch)
#include "test_language_switch.moc"
