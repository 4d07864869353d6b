<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ChartsWindow</name>
    <message>
        <source>Charts</source>
        <translation>Diagramme</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Real speed</source>
        <translation>Echtzeit</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>CSV exportieren…</translation>
    </message>
    <message>
        <source>Servo 1</source>
        <translation>Servo 1</translation>
    </message>
    <message>
        <source>Servo 2</source>
        <translation>Servo 2</translation>
    </message>
    <message>
        <source>Servo 3</source>
        <translation>Servo 3</translation>
    </message>
    <message>
        <source>Servo 4</source>
        <translation>Servo 4</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Geschwindigkeit</translation>
    </message>
    <message>
        <source>PWM</source>
        <translation>PWM</translation>
    </message>
    <message>
        <source>Brake PWM</source>
        <translation>Brems-PWM</translation>
    </message>
    <message>
        <source>Motor current</source>
        <translation>Motorstrom</translation>
    </message>
    <message>
        <source>Output current</source>
        <translation>Ausgangsstrom</translation>
    </message>
    <message>
        <source>Outputs</source>
        <translation>Ausgänge</translation>
    </message>
    <message>
        <source>Inputs</source>
        <translation>Eingänge</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>speed, %</source>
        <translation>Geschwindigkeit, %</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>Out %1</source>
        <translation>Ausg. %1</translation>
    </message>
    <message>
        <source>Motor up</source>
        <translation>Motor hoch</translation>
    </message>
    <message>
        <source>Motor down</source>
        <translation>Motor runter</translation>
    </message>
    <message>
        <source>IR</source>
        <translation>IR</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Live: the last 60 s</source>
        <translation>Live: die letzten 60 s</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>CSV files (*.csv)|*.csv</source>
        <translation>CSV-Dateien (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>The CSV file %1 could not be written (%2).</source>
        <translation>Die CSV-Datei %1 konnte nicht geschrieben werden (%2).</translation>
    </message>
    <message numerus="yes">
        <source>%n frame(s) exported to %1.</source>
        <translation>
            <numerusform>%n Datensatz nach %1 exportiert.</numerusform>
            <numerusform>%n Datensätze nach %1 exportiert.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CheckedConfigWrite</name>
    <message>
        <source>Reading the module&apos;s configuration before writing (backup and preview) ...</source>
        <translation>Die Konfiguration des Moduls wird vor dem Übertragen gelesen (Sicherung und Vorschau) ...</translation>
    </message>
    <message>
        <source>The module&apos;s configuration could not be read before writing; nothing was written.</source>
        <translation>Die Konfiguration des Moduls konnte vor dem Übertragen nicht gelesen werden; es wurde nichts übertragen.</translation>
    </message>
    <message>
        <source>The backup of the module&apos;s configuration could not be saved, so nothing was written to the module.

%1</source>
        <translation>Die Sicherung der Konfiguration des Moduls konnte nicht gespeichert werden, deshalb wurde nichts zum Modul übertragen.

%1</translation>
    </message>
    <message>
        <source>Nothing was written: the backup could not be saved.</source>
        <translation>Es wurde nichts übertragen: Die Sicherung konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Write cancelled: nothing was written to the module.</source>
        <translation>Übertragen abgebrochen: Es wurde nichts zum Modul übertragen.</translation>
    </message>
    <message>
        <source>The module already holds these settings; writing them again ...</source>
        <translation>Das Modul hat diese Einstellungen bereits; sie werden erneut übertragen ...</translation>
    </message>
    <message>
        <source>The configuration was written to the module and read back: the module holds it.</source>
        <translation>Die Konfiguration wurde zum Modul übertragen und zurückgelesen: Das Modul hat sie übernommen.</translation>
    </message>
    <message>
        <source>Nothing differed from the module&apos;s configuration; it was written again and read back.</source>
        <translation>Nichts wich von der Konfiguration des Moduls ab; sie wurde erneut übertragen und zurückgelesen.</translation>
    </message>
    <message>
        <source>The module acknowledged the configuration, but it could not be read back: whether the module holds it is not known.</source>
        <translation>Das Modul hat die Konfiguration bestätigt, sie konnte aber nicht zurückgelesen werden: Ob das Modul sie übernommen hat, ist unbekannt.</translation>
    </message>
    <message>
        <source>Write not confirmed: the configuration could not be read back.</source>
        <translation>Übertragen nicht bestätigt: Die Konfiguration konnte nicht zurückgelesen werden.</translation>
    </message>
    <message>
        <source>The module acknowledged the configuration but holds something else (byte %1 holds %2 instead of %3):</source>
        <translation>Das Modul hat die Konfiguration bestätigt, hat aber etwas anderes gespeichert (Byte %1 enthält %2 statt %3):</translation>
    </message>
    <message>
        <source>Write failed: the module holds other settings than those written.</source>
        <translation>Übertragen fehlgeschlagen: Das Modul hat andere Einstellungen gespeichert als die übertragenen.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>no usable display: %1</source>
        <translation>keine nutzbare Anzeige: %1</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unerwartetes Argument „%1“</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unbekannte Option „%1“</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs a value</source>
        <translation>Option „%1“ braucht einen Wert</translation>
    </message>
    <message>
        <source>Program folder: %1</source>
        <translation>Programmordner: %1</translation>
    </message>
    <message>
        <source>Language files: %1</source>
        <translation>Sprachdateien: %1</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>neither DISPLAY nor WAYLAND_DISPLAY is set</source>
        <translation>weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt</translation>
    </message>
    <message>
        <source>the platform &apos;%1&apos; needs %2, which is not set</source>
        <translation>die Plattform „%1“ braucht %2, das nicht gesetzt ist</translation>
    </message>
    <message>
        <source>Usage: quillon [option]
Configures and services the Qo-Kest light and servo module over a serial port.

Options:
  -h, --help     show this help and exit
  -v, --version  show the version, the program folder and the language files found, and exit

Qt&apos;s own options (-platform, -style, -stylesheet, -reverse, ...) are passed on to Qt.</source>
        <translation>Aufruf: quillon [Option]
Konfiguriert und wartet das Licht- und Servomodul Qo-Kest über eine serielle Schnittstelle.

Optionen:
  -h, --help     diese Hilfe zeigen und beenden
  -v, --version  Version, Programmordner und gefundene Sprachdateien zeigen und beenden

Qts eigene Optionen (-platform, -style, -stylesheet, -reverse, ...) werden an Qt weitergegeben.</translation>
    </message>
    <message>
        <source>Project dialogs open in: %1</source>
        <translation>Projektdialoge öffnen in: %1</translation>
    </message>
</context>
<context>
    <name>ConfigBackup</name>
    <message>
        <source>the folder %1 cannot be created</source>
        <translation>der Ordner %1 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>the folder %1 cannot be locked</source>
        <translation>der Ordner %1 kann nicht gesperrt werden</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>ConfigDifference</name>
    <message>
        <source>on</source>
        <translation>ein</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>servo %1 neutral on signal loss</source>
        <translation>Servo %1 bei Signalverlust neutral</translation>
    </message>
    <message>
        <source>beacons</source>
        <translation>Rundumlicht</translation>
    </message>
    <message>
        <source>one 4-channel</source>
        <translation>1 x 4-Kanal</translation>
    </message>
    <message>
        <source>four 1-channel</source>
        <translation>4 x 1-Kanal</translation>
    </message>
    <message>
        <source>chaser</source>
        <translation>Lauflicht</translation>
    </message>
    <message>
        <source>Knight Rider</source>
        <translation>Knight Rider</translation>
    </message>
    <message>
        <source>normal</source>
        <translation>normal</translation>
    </message>
    <message>
        <source>magnet sensor</source>
        <translation>Magnet-Sensor</translation>
    </message>
    <message>
        <source>light functions on outputs 13-16</source>
        <translation>Licht-Sonderfunktionen an Ausgängen 13-16</translation>
    </message>
    <message>
        <source>Bluetooth connects to</source>
        <translation>Bluetooth verbindet mit</translation>
    </message>
    <message>
        <source>the nearest module</source>
        <translation>dem nächstgelegenen Modul</translation>
    </message>
    <message>
        <source>the module connected last</source>
        <translation>dem zuletzt verbundenen Modul</translation>
    </message>
    <message>
        <source>motor speed %</source>
        <translation>Motorgeschwindigkeit %</translation>
    </message>
    <message>
        <source>light speed</source>
        <translation>Lichtgeschwindigkeit</translation>
    </message>
    <message>
        <source>Road-Train ID</source>
        <translation>Road-Train ID</translation>
    </message>
    <message>
        <source>%1: %2 → %3</source>
        <translation>%1: %2 → %3</translation>
    </message>
</context>
<context>
    <name>ConfigWritePreview</name>
    <message>
        <source>Write the configuration</source>
        <translation>Konfiguration übertragen</translation>
    </message>
    <message>
        <source>Writing changes these settings of the module (module → page):</source>
        <translation>Das Übertragen ändert diese Einstellungen des Moduls (Modul → Seite):</translation>
    </message>
    <message>
        <source>Writing changes these settings of %1 (module → page):</source>
        <translation>Das Übertragen ändert diese Einstellungen von %1 (Modul → Seite):</translation>
    </message>
    <message>
        <source>The module&apos;s configuration before this write is kept in:
%1</source>
        <translation>Die Konfiguration des Moduls vor diesem Übertragen ist gesichert in:
%1</translation>
    </message>
    <message>
        <source>Don&apos;t ask again</source>
        <translation>Nicht mehr fragen</translation>
    </message>
    <message>
        <source>&amp;Write</source>
        <translation>Ü&amp;bertragen</translation>
    </message>
</context>
<context>
    <name>DiagnosticsController</name>
    <message>
        <source>%1 %2 on %3
%4 polls/s, %5 timeouts, %6 wrong replies</source>
        <translation>%1 %2 an %3
%4 Abfragen/s, %5 Zeitüberschreitungen, %6 falsche Antworten</translation>
    </message>
    <message>
        <source>%1 %2 on %3
device gone, no reply since %4 s, %5 timeouts, %6 wrong replies</source>
        <translation>%1 %2 an %3
Gerät weg, keine Antwort seit %4 s, %5 Zeitüberschreitungen, %6 falsche Antworten</translation>
    </message>
    <message>
        <source>%1 %2 on %3
no reply since %4 s, %5 timeouts, %6 wrong replies</source>
        <translation>%1 %2 an %3
keine Antwort seit %4 s, %5 Zeitüberschreitungen, %6 falsche Antworten</translation>
    </message>
    <message>
        <source>%1 %2 on %3</source>
        <translation>%1 %2 an %3</translation>
    </message>
</context>
<context>
    <name>DiagnosticsRun</name>
    <message numerus="yes">
        <source>Recording stopped: %1 could not be written (%2). It keeps %n whole frame(s).</source>
        <translation>
            <numerusform>Aufzeichnung beendet: %1 konnte nicht geschrieben werden (%2). Sie enthält %n vollständigen Datensatz.</numerusform>
            <numerusform>Aufzeichnung beendet: %1 konnte nicht geschrieben werden (%2). Sie enthält %n vollständige Datensätze.</numerusform>
        </translation>
    </message>
    <message>
        <source>The recording %1 could not be saved completely (%2).</source>
        <translation>Die Aufzeichnung %1 konnte nicht vollständig gespeichert werden (%2).</translation>
    </message>
    <message numerus="yes">
        <source>Recording stopped: %1 holds %n frame(s).</source>
        <translation>
            <numerusform>Aufzeichnung beendet: %1 enthält %n Datensatz.</numerusform>
            <numerusform>Aufzeichnung beendet: %1 enthält %n Datensätze.</numerusform>
        </translation>
    </message>
    <message>
        <source>Playback: %1</source>
        <translation>Wiedergabe: %1</translation>
    </message>
    <message>
        <source>%1 holds %2 GiB of recording, more than the 1 GiB this window plays back. Export it as a CSV file instead?</source>
        <translation>%1 enthält %2 GiB Aufzeichnung, mehr als das 1 GiB, das dieses Fenster abspielt. Stattdessen als CSV-Datei exportieren?</translation>
    </message>
    <message>
        <source>CSV files (*.csv)|*.csv</source>
        <translation>CSV-Dateien (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>Exporting %1 ...</source>
        <translation>Exportiere %1 ...</translation>
    </message>
    <message numerus="yes">
        <source>%n frame(s) exported to %1.</source>
        <translation>
            <numerusform>%n Datensatz nach %1 exportiert.</numerusform>
            <numerusform>%n Datensätze nach %1 exportiert.</numerusform>
        </translation>
    </message>
    <message>
        <source>The CSV file %1 could not be written (%2).</source>
        <translation>Die CSV-Datei %1 konnte nicht geschrieben werden (%2).</translation>
    </message>
</context>
<context>
    <name>ExchangeGate</name>
    <message>
        <source>Another exchange with the module is running; try again when it has ended.</source>
        <translation>Ein anderer Austausch mit dem Modul läuft; bitte erneut versuchen, wenn er beendet ist.</translation>
    </message>
    <message>
        <source>A firmware update is running. The program can be closed when it has ended.</source>
        <translation>Ein Firmwareupdate läuft. Das Programm kann geschlossen werden, wenn es beendet ist.</translation>
    </message>
    <message>
        <source>A firmware update is running. The program will close when it has ended.</source>
        <translation>Ein Firmwareupdate läuft. Das Programm wird geschlossen, wenn es beendet ist.</translation>
    </message>
    <message>
        <source>The firmware update did not end well, so the program stays open: see the firmware page for what to do.</source>
        <translation>Das Firmwareupdate ist nicht gut ausgegangen, deshalb bleibt das Programm offen: Was zu tun ist, steht auf der Firmware-Seite.</translation>
    </message>
</context>
<context>
    <name>FirmwareController</name>
    <message>
        <source>Do not disconnect the module until it ends.</source>
        <translation>Modul nicht trennen, bis das Update endet.</translation>
    </message>
    <message>
        <source>Firmware update from &amp;file…</source>
        <translation>Firmwareupdate aus &amp;Datei…</translation>
    </message>
    <message>
        <source>built-in for Qo-Ta-Kest / Qo-Ri-Kest</source>
        <translation>eingebaut für Qo-Ta-Kest / Qo-Ri-Kest</translation>
    </message>
    <message>
        <source>Image: %1</source>
        <translation>Abbild: %1</translation>
    </message>
    <message>
        <source>Image: %1, %2</source>
        <translation>Abbild: %1, %2</translation>
    </message>
    <message>
        <source>Module: %1</source>
        <translation>Modul: %1</translation>
    </message>
</context>
<context>
    <name>FirmwareImage</name>
    <message>
        <source>the file cannot be read</source>
        <translation>die Datei lässt sich nicht lesen</translation>
    </message>
    <message>
        <source>the image is cut short: %1 bytes, not even a whole header</source>
        <translation>das Abbild ist abgeschnitten: %1 Bytes, nicht einmal ein ganzer Kopf</translation>
    </message>
    <message>
        <source>the image is cut short: %1 bytes, its header asks for %2</source>
        <translation>das Abbild ist abgeschnitten: %1 Bytes, sein Kopf verlangt %2</translation>
    </message>
    <message>
        <source>the image&apos;s length field is 0: it holds no firmware</source>
        <translation>das Längenfeld des Abbilds ist 0: es enthält keine Firmware</translation>
    </message>
    <message>
        <source>the image&apos;s length field asks for %1 bytes, more than any module holds (1 MiB)</source>
        <translation>das Längenfeld des Abbilds verlangt %1 Bytes, mehr als ein Modul fasst (1 MiB)</translation>
    </message>
    <message>
        <source>the image&apos;s version field (bytes 4 to 7) is not digit, digit, digit, letter</source>
        <translation>das Versionsfeld des Abbilds (Bytes 4 bis 7) ist nicht Ziffer, Ziffer, Ziffer, Buchstabe</translation>
    </message>
    <message>
        <source>the image is a placeholder that no module can run (the demo allows it with [FIRMWARE] ALLOW_PLACEHOLDER=1)</source>
        <translation>das Abbild ist ein Platzhalter, den kein Modul ausführen kann (die Demo erlaubt ihn mit [FIRMWARE] ALLOW_PLACEHOLDER=1)</translation>
    </message>
</context>
<context>
    <name>FirmwareTransfer</name>
    <message>
        <source>The image was refused and nothing was sent: %1.</source>
        <translation>Das Abbild wurde abgelehnt, nichts wurde gesendet: %1.</translation>
    </message>
    <message>
        <source>The module waits in its bootloader: switch it off and on, then start the update again.</source>
        <translation>Das Modul wartet in seinem Bootloader: schalten Sie es aus und wieder ein und starten Sie das Update erneut.</translation>
    </message>
    <message>
        <source>Asking the module for its version …</source>
        <translation>Das Modul wird nach seiner Version gefragt …</translation>
    </message>
    <message>
        <source>The module reports %1, not the image&apos;s version %2.</source>
        <translation>Das Modul meldet %1, nicht die Version des Abbilds %2.</translation>
    </message>
    <message>
        <source>The module did not answer within %1 s after the update.</source>
        <translation>Das Modul hat nach dem Update nicht innerhalb von %1 s geantwortet.</translation>
    </message>
    <message>
        <source>The module reports %1, the image&apos;s version</source>
        <translation>Das Modul meldet %1, die Version des Abbilds</translation>
    </message>
</context>
<context>
    <name>IniFile</name>
    <message>
        <source>The file is too large to be a settings file</source>
        <translation>Die Datei ist zu groß für eine Einstellungsdatei</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Keine gewöhnliche Datei</translation>
    </message>
</context>
<context>
    <name>ModuleConnection</name>
    <message>
        <source>%1 is in use by another program.</source>
        <translation>%1 wird von einem anderen Programm benutzt.</translation>
    </message>
    <message>
        <source>%1: permission denied. Add your user to the group &quot;%2&quot; (sudo usermod -aG %2 $USER), then log out and in again.</source>
        <translation>%1: Zugriff verweigert. Fügen Sie Ihren Benutzer der Gruppe „%2“ hinzu (sudo usermod -aG %2 $USER), melden Sie sich danach ab und wieder an.</translation>
    </message>
    <message>
        <source>This program carries no firmware for the module; choose a firmware file with a right press on the update button</source>
        <translation>Dieses Programm enthält keine Firmware für das Modul; wählen Sie eine Firmware-Datei mit einem Rechtsklick auf die Update-Schaltfläche</translation>
    </message>
    <message>
        <source>The module runs firmware %1; this program expects %2.</source>
        <translation>Auf dem Modul läuft die Firmware %1; dieses Programm erwartet %2.</translation>
    </message>
    <message>
        <source>Module: %1 – program: %2</source>
        <translation>Modul: %1 – Programm: %2</translation>
    </message>
    <message>
        <source>%1 is in use by another program (%2).</source>
        <translation>%1 wird von einem anderen Programm benutzt (%2).</translation>
    </message>
    <message>
        <source>%1: permission denied.</source>
        <translation>%1: Zugriff verweigert.</translation>
    </message>
    <message>
        <source>%1: no such device.</source>
        <translation>%1: Gerät nicht vorhanden.</translation>
    </message>
    <message>
        <source>%1 cannot be opened.</source>
        <translation>%1 lässt sich nicht öffnen.</translation>
    </message>
    <message>
        <source>%1: the device hung up or is gone.</source>
        <translation>%1: Das Gerät hat aufgelegt oder ist weg.</translation>
    </message>
    <message>
        <source>nothing arrived</source>
        <translation>nichts empfangen</translation>
    </message>
    <message>
        <source>%1 bytes but no complete reply: the link may be slow — raise [RS232] REPLY_LIMIT_MS in %2 (or --reply-limit)</source>
        <translation>%1 Bytes, aber keine vollständige Antwort: Die Verbindung ist vielleicht langsam — [RS232] REPLY_LIMIT_MS in %2 erhöhen (oder --reply-limit)</translation>
    </message>
</context>
<context>
    <name>PortList</name>
    <message>
        <source>(found)</source>
        <translation>(gefunden)</translation>
    </message>
    <message>
        <source>present</source>
        <translation>vorhanden</translation>
    </message>
    <message>
        <source>absent</source>
        <translation>nicht vorhanden</translation>
    </message>
</context>
<context>
    <name>ProjectController</name>
    <message>
        <source>it is larger than 1 MiB</source>
        <translation>sie ist größer als 1 MiB</translation>
    </message>
    <message>
        <source>it is no regular file</source>
        <translation>sie ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it cannot be read</source>
        <translation>sie kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>The settings file %1 was not read (%2); the defaults apply.</source>
        <translation>Die Einstellungsdatei %1 wurde nicht gelesen (%2); es gelten die Voreinstellungen.</translation>
    </message>
</context>
<context>
    <name>ProjectUpload</name>
    <message>
        <source>The project has no file yet: save it first.</source>
        <translation>Das Projekt hat noch keine Datei: speichern Sie es zuerst.</translation>
    </message>
    <message>
        <source>The project file %1 cannot be read.</source>
        <translation>Die Projektdatei %1 kann nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The server %1 could not be reached.</source>
        <translation>Der Server %1 war nicht erreichbar.</translation>
    </message>
    <message>
        <source>The server %1 did not answer within %2 s.</source>
        <translation>Der Server %1 hat nicht innerhalb von %2 s geantwortet.</translation>
    </message>
    <message>
        <source>The server&apos;s reply was larger than %1 bytes.</source>
        <translation>Die Antwort des Servers war größer als %1 Byte.</translation>
    </message>
    <message>
        <source>The upload was cancelled.</source>
        <translation>Das Hochladen wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The transfer broke off before the server&apos;s reply was complete.</source>
        <translation>Die Übertragung brach ab, bevor die Antwort des Servers vollständig war.</translation>
    </message>
    <message>
        <source>The server answered with HTTP status %1.</source>
        <translation>Der Server antwortete mit dem HTTP-Status %1.</translation>
    </message>
    <message>
        <source>The server did not accept the project.</source>
        <translation>Der Server hat das Projekt nicht angenommen.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Charts</source>
        <translation>Diagramme</translation>
    </message>
</context>
<context>
    <name>SafeFile</name>
    <message>
        <source>Not a regular file</source>
        <translation>Keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>The file is read-only</source>
        <translation>Die Datei ist schreibgeschützt</translation>
    </message>
    <message>
        <source>The file was not written whole</source>
        <translation>Die Datei wurde nicht vollständig geschrieben</translation>
    </message>
    <message>
        <source>%1 could not be written: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>StripPlot</name>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
</context>
<context>
    <name>WebController</name>
    <message>
        <source>An upload is running; wait for its result.</source>
        <translation>Ein Hochladen läuft; bitte auf sein Ergebnis warten.</translation>
    </message>
    <message>
        <source>No updater is installed (looked for %1).</source>
        <translation>Es ist kein Updater installiert (gesucht: %1).</translation>
    </message>
    <message>
        <source>The updater %1 could not be started.</source>
        <translation>Der Updater %1 konnte nicht gestartet werden.</translation>
    </message>
</context>
<context>
    <name>WebLinks</name>
    <message>
        <source>The user guide cannot be opened: this desktop has no program that opens web pages (xdg-open, from the package xdg-utils).</source>
        <translation>Die Anleitung kann nicht geöffnet werden: Auf diesem Desktop gibt es kein Programm, das Webseiten öffnet (xdg-open, aus dem Paket xdg-utils).</translation>
    </message>
    <message>
        <source>The user guide could not be opened.</source>
        <translation>Die Anleitung konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The guide is here: %1</source>
        <translation>Die Anleitung liegt hier: %1</translation>
    </message>
</context>
<context>
    <name>frm_main</name>
    <message>
        <source>No language file found (%1.lang, English.lang).</source>
        <translation>Keine Sprachdatei gefunden (%1.lang, English.lang).</translation>
    </message>
    <message>
        <source>Save link log…</source>
        <translation>Verbindungsprotokoll speichern…</translation>
    </message>
    <message>
        <source>Link logs (*.log)</source>
        <translation>Verbindungsprotokolle (*.log)</translation>
    </message>
    <message>
        <source>Link log saved in %1</source>
        <translation>Verbindungsprotokoll gespeichert in %1</translation>
    </message>
    <message>
        <source>Placeholder firmware may go to a module (for the demo only): [FIRMWARE] ALLOW_PLACEHOLDER=1 in %1</source>
        <translation>Platzhalter-Firmware darf zu einem Modul (nur für die Demo): [FIRMWARE] ALLOW_PLACEHOLDER=1 in %1</translation>
    </message>
</context>
</TS>
