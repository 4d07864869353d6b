<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>ChartsWindow</name>
    <message>
        <source>Charts</source>
        <translation>Graphiques</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Lecture</translation>
    </message>
    <message>
        <source>Real speed</source>
        <translation>Temps réel</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>Exporter CSV…</translation>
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
        <translation>Vitesse</translation>
    </message>
    <message>
        <source>PWM</source>
        <translation>PWM</translation>
    </message>
    <message>
        <source>Brake PWM</source>
        <translation>PWM de frein</translation>
    </message>
    <message>
        <source>Motor current</source>
        <translation>Courant moteur</translation>
    </message>
    <message>
        <source>Output current</source>
        <translation>Courant de sortie</translation>
    </message>
    <message>
        <source>Outputs</source>
        <translation>Sorties</translation>
    </message>
    <message>
        <source>Inputs</source>
        <translation>Entrées</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>speed, %</source>
        <translation>vitesse, %</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>Out %1</source>
        <translation>Sortie %1</translation>
    </message>
    <message>
        <source>Motor up</source>
        <translation>Moteur haut</translation>
    </message>
    <message>
        <source>Motor down</source>
        <translation>Moteur bas</translation>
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
        <translation>En direct : les 60 dernières s</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>CSV files (*.csv)|*.csv</source>
        <translation>Fichiers CSV (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>The CSV file %1 could not be written (%2).</source>
        <translation>Le fichier CSV %1 n’a pas pu être écrit (%2).</translation>
    </message>
    <message numerus="yes">
        <source>%n frame(s) exported to %1.</source>
        <translation>
            <numerusform>%n trame exportée vers %1.</numerusform>
            <numerusform>%n trames exportées vers %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CheckedConfigWrite</name>
    <message>
        <source>Reading the module&apos;s configuration before writing (backup and preview) ...</source>
        <translation>Lecture de la configuration du module avant le transfert (sauvegarde et aperçu) ...</translation>
    </message>
    <message>
        <source>The module&apos;s configuration could not be read before writing; nothing was written.</source>
        <translation>La configuration du module n&apos;a pas pu être lue avant le transfert ; rien n&apos;a été transféré.</translation>
    </message>
    <message>
        <source>The backup of the module&apos;s configuration could not be saved, so nothing was written to the module.

%1</source>
        <translation>La sauvegarde de la configuration du module n&apos;a pas pu être enregistrée ; rien n&apos;a donc été transféré vers le module.

%1</translation>
    </message>
    <message>
        <source>Nothing was written: the backup could not be saved.</source>
        <translation>Rien n&apos;a été transféré : la sauvegarde n&apos;a pas pu être enregistrée.</translation>
    </message>
    <message>
        <source>Write cancelled: nothing was written to the module.</source>
        <translation>Transfert annulé : rien n&apos;a été transféré vers le module.</translation>
    </message>
    <message>
        <source>The module already holds these settings; writing them again ...</source>
        <translation>Le module a déjà ces réglages ; ils sont transférés de nouveau ...</translation>
    </message>
    <message>
        <source>The configuration was written to the module and read back: the module holds it.</source>
        <translation>La configuration a été transférée vers le module et relue : le module l&apos;a enregistrée.</translation>
    </message>
    <message>
        <source>Nothing differed from the module&apos;s configuration; it was written again and read back.</source>
        <translation>Rien ne différait de la configuration du module ; elle a été transférée de nouveau et relue.</translation>
    </message>
    <message>
        <source>The module acknowledged the configuration, but it could not be read back: whether the module holds it is not known.</source>
        <translation>Le module a confirmé la configuration, mais elle n&apos;a pas pu être relue : on ne sait pas si le module l&apos;a enregistrée.</translation>
    </message>
    <message>
        <source>Write not confirmed: the configuration could not be read back.</source>
        <translation>Transfert non confirmé : la configuration n&apos;a pas pu être relue.</translation>
    </message>
    <message>
        <source>The module acknowledged the configuration but holds something else (byte %1 holds %2 instead of %3):</source>
        <translation>Le module a confirmé la configuration mais a enregistré autre chose (l&apos;octet %1 contient %2 au lieu de %3) :</translation>
    </message>
    <message>
        <source>Write failed: the module holds other settings than those written.</source>
        <translation>Échec du transfert : le module a enregistré d&apos;autres réglages que ceux transférés.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>no usable display: %1</source>
        <translation>aucun affichage utilisable : %1</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argument inattendu « %1 »</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>option inconnue « %1 »</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs a value</source>
        <translation>l’option « %1 » demande une valeur</translation>
    </message>
    <message>
        <source>Program folder: %1</source>
        <translation>Dossier du programme : %1</translation>
    </message>
    <message>
        <source>Language files: %1</source>
        <translation>Fichiers de langue : %1</translation>
    </message>
    <message>
        <source>none</source>
        <translation>aucun</translation>
    </message>
    <message>
        <source>neither DISPLAY nor WAYLAND_DISPLAY is set</source>
        <translation>ni DISPLAY ni WAYLAND_DISPLAY n’est défini</translation>
    </message>
    <message>
        <source>the platform &apos;%1&apos; needs %2, which is not set</source>
        <translation>la plateforme « %1 » demande %2, qui n’est pas défini</translation>
    </message>
    <message>
        <source>Usage: quillon [option]
Configures and services the Qo-Kest light and servo module over a serial port.

Options:
  -h, --help     show this help and exit
  -v, --version  show the version, the program folder and the language files found, and exit

Qt&apos;s own options (-platform, -style, -stylesheet, -reverse, ...) are passed on to Qt.</source>
        <translation>Utilisation : quillon [option]
Configure et entretient le module d’éclairage et de servos Qo-Kest par un port série.

Options :
  -h, --help     affiche cette aide et quitte
  -v, --version  affiche la version, le dossier du programme et les fichiers de langue trouvés, puis quitte

Les options propres à Qt (-platform, -style, -stylesheet, -reverse, ...) sont transmises à Qt.</translation>
    </message>
    <message>
        <source>Project dialogs open in: %1</source>
        <translation>Les dialogues de projet s&apos;ouvrent dans : %1</translation>
    </message>
</context>
<context>
    <name>ConfigBackup</name>
    <message>
        <source>the folder %1 cannot be created</source>
        <translation>le dossier %1 ne peut pas être créé</translation>
    </message>
    <message>
        <source>the folder %1 cannot be locked</source>
        <translation>le dossier %1 ne peut pas être verrouillé</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 ne peut pas être écrit : %2</translation>
    </message>
</context>
<context>
    <name>ConfigDifference</name>
    <message>
        <source>on</source>
        <translation>activé</translation>
    </message>
    <message>
        <source>off</source>
        <translation>désactivé</translation>
    </message>
    <message>
        <source>servo %1 neutral on signal loss</source>
        <translation>servo %1 au neutre en cas de perte du signal</translation>
    </message>
    <message>
        <source>beacons</source>
        <translation>gyrophares</translation>
    </message>
    <message>
        <source>one 4-channel</source>
        <translation>1 à 4 canaux</translation>
    </message>
    <message>
        <source>four 1-channel</source>
        <translation>4 à 1 canal</translation>
    </message>
    <message>
        <source>chaser</source>
        <translation>chenillard</translation>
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
        <translation>capteur magnétique</translation>
    </message>
    <message>
        <source>light functions on outputs 13-16</source>
        <translation>fonctions d&apos;éclairage sur les sorties 13-16</translation>
    </message>
    <message>
        <source>Bluetooth connects to</source>
        <translation>Le Bluetooth se connecte</translation>
    </message>
    <message>
        <source>the nearest module</source>
        <translation>au module le plus proche</translation>
    </message>
    <message>
        <source>the module connected last</source>
        <translation>au dernier module connecté</translation>
    </message>
    <message>
        <source>motor speed %</source>
        <translation>vitesse du moteur %</translation>
    </message>
    <message>
        <source>light speed</source>
        <translation>vitesse de l&apos;éclairage</translation>
    </message>
    <message>
        <source>Road-Train ID</source>
        <translation>Road-Train ID</translation>
    </message>
    <message>
        <source>%1: %2 → %3</source>
        <translation>%1 : %2 → %3</translation>
    </message>
</context>
<context>
    <name>ConfigWritePreview</name>
    <message>
        <source>Write the configuration</source>
        <translation>Transférer la configuration</translation>
    </message>
    <message>
        <source>Writing changes these settings of the module (module → page):</source>
        <translation>Le transfert modifie ces réglages du module (module → page) :</translation>
    </message>
    <message>
        <source>Writing changes these settings of %1 (module → page):</source>
        <translation>Le transfert modifie ces réglages de %1 (module → page) :</translation>
    </message>
    <message>
        <source>The module&apos;s configuration before this write is kept in:
%1</source>
        <translation>La configuration du module avant ce transfert est conservée dans :
%1</translation>
    </message>
    <message>
        <source>Don&apos;t ask again</source>
        <translation>Ne plus demander</translation>
    </message>
    <message>
        <source>&amp;Write</source>
        <translation>&amp;Transférer</translation>
    </message>
</context>
<context>
    <name>DiagnosticsController</name>
    <message>
        <source>%1 %2 on %3
%4 polls/s, %5 timeouts, %6 wrong replies</source>
        <translation>%1 %2 sur %3
%4 requêtes/s, %5 délais dépassés, %6 réponses erronées</translation>
    </message>
    <message>
        <source>%1 %2 on %3
device gone, no reply since %4 s, %5 timeouts, %6 wrong replies</source>
        <translation>%1 %2 sur %3
appareil disparu, aucune réponse depuis %4 s, %5 délais dépassés, %6 réponses erronées</translation>
    </message>
    <message>
        <source>%1 %2 on %3
no reply since %4 s, %5 timeouts, %6 wrong replies</source>
        <translation>%1 %2 sur %3
aucune réponse depuis %4 s, %5 délais dépassés, %6 réponses erronées</translation>
    </message>
    <message>
        <source>%1 %2 on %3</source>
        <translation>%1 %2 sur %3</translation>
    </message>
</context>
<context>
    <name>DiagnosticsRun</name>
    <message numerus="yes">
        <source>Recording stopped: %1 could not be written (%2). It keeps %n whole frame(s).</source>
        <translation>
            <numerusform>Enregistrement arrêté : %1 n’a pas pu être écrit (%2). Il garde %n trame complète.</numerusform>
            <numerusform>Enregistrement arrêté : %1 n’a pas pu être écrit (%2). Il garde %n trames complètes.</numerusform>
        </translation>
    </message>
    <message>
        <source>The recording %1 could not be saved completely (%2).</source>
        <translation>L’enregistrement %1 n’a pas pu être sauvegardé entièrement (%2).</translation>
    </message>
    <message numerus="yes">
        <source>Recording stopped: %1 holds %n frame(s).</source>
        <translation>
            <numerusform>Enregistrement arrêté : %1 contient %n trame.</numerusform>
            <numerusform>Enregistrement arrêté : %1 contient %n trames.</numerusform>
        </translation>
    </message>
    <message>
        <source>Playback: %1</source>
        <translation>Lecture : %1</translation>
    </message>
    <message>
        <source>%1 holds %2 GiB of recording, more than the 1 GiB this window plays back. Export it as a CSV file instead?</source>
        <translation>%1 contient %2 Gio d’enregistrement, plus que le 1 Gio que cette fenêtre rejoue. L’exporter plutôt en fichier CSV ?</translation>
    </message>
    <message>
        <source>CSV files (*.csv)|*.csv</source>
        <translation>Fichiers CSV (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>Exporting %1 ...</source>
        <translation>Exportation de %1 ...</translation>
    </message>
    <message numerus="yes">
        <source>%n frame(s) exported to %1.</source>
        <translation>
            <numerusform>%n trame exportée vers %1.</numerusform>
            <numerusform>%n trames exportées vers %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>The CSV file %1 could not be written (%2).</source>
        <translation>Le fichier CSV %1 n’a pas pu être écrit (%2).</translation>
    </message>
</context>
<context>
    <name>ExchangeGate</name>
    <message>
        <source>Another exchange with the module is running; try again when it has ended.</source>
        <translation>Un autre échange avec le module est en cours ; réessayez quand il sera terminé.</translation>
    </message>
    <message>
        <source>A firmware update is running. The program can be closed when it has ended.</source>
        <translation>Une mise à jour du firmware est en cours. Le programme pourra être fermé quand elle sera terminée.</translation>
    </message>
    <message>
        <source>A firmware update is running. The program will close when it has ended.</source>
        <translation>Une mise à jour du firmware est en cours. Le programme se fermera quand elle sera terminée.</translation>
    </message>
    <message>
        <source>The firmware update did not end well, so the program stays open: see the firmware page for what to do.</source>
        <translation>La mise à jour du firmware ne s&apos;est pas bien terminée, le programme reste donc ouvert : la page du firmware indique quoi faire.</translation>
    </message>
</context>
<context>
    <name>FirmwareController</name>
    <message>
        <source>Do not disconnect the module until it ends.</source>
        <translation>Ne débranchez pas le module avant la fin.</translation>
    </message>
    <message>
        <source>Firmware update from &amp;file…</source>
        <translation>Mise à jour du firmware depuis un &amp;fichier…</translation>
    </message>
    <message>
        <source>built-in for Qo-Ta-Kest / Qo-Ri-Kest</source>
        <translation>intégrée pour Qo-Ta-Kest / Qo-Ri-Kest</translation>
    </message>
    <message>
        <source>Image: %1</source>
        <translation>Image : %1</translation>
    </message>
    <message>
        <source>Image: %1, %2</source>
        <translation>Image : %1, %2</translation>
    </message>
    <message>
        <source>Module: %1</source>
        <translation>Module : %1</translation>
    </message>
</context>
<context>
    <name>FirmwareImage</name>
    <message>
        <source>the file cannot be read</source>
        <translation>le fichier ne peut pas être lu</translation>
    </message>
    <message>
        <source>the image is cut short: %1 bytes, not even a whole header</source>
        <translation>l&apos;image est tronquée : %1 octets, pas même un en-tête entier</translation>
    </message>
    <message>
        <source>the image is cut short: %1 bytes, its header asks for %2</source>
        <translation>l&apos;image est tronquée : %1 octets, son en-tête en demande %2</translation>
    </message>
    <message>
        <source>the image&apos;s length field is 0: it holds no firmware</source>
        <translation>le champ de longueur de l&apos;image vaut 0 : elle ne contient aucun micrologiciel</translation>
    </message>
    <message>
        <source>the image&apos;s length field asks for %1 bytes, more than any module holds (1 MiB)</source>
        <translation>le champ de longueur de l&apos;image demande %1 octets, plus qu&apos;aucun module ne contient (1 Mio)</translation>
    </message>
    <message>
        <source>the image&apos;s version field (bytes 4 to 7) is not digit, digit, digit, letter</source>
        <translation>le champ de version de l&apos;image (octets 4 à 7) n&apos;est pas chiffre, chiffre, chiffre, lettre</translation>
    </message>
    <message>
        <source>the image is a placeholder that no module can run (the demo allows it with [FIRMWARE] ALLOW_PLACEHOLDER=1)</source>
        <translation>l&apos;image est un substitut qu&apos;aucun module ne peut exécuter (la démo l&apos;autorise avec [FIRMWARE] ALLOW_PLACEHOLDER=1)</translation>
    </message>
</context>
<context>
    <name>FirmwareTransfer</name>
    <message>
        <source>The image was refused and nothing was sent: %1.</source>
        <translation>L&apos;image a été refusée et rien n&apos;a été envoyé : %1.</translation>
    </message>
    <message>
        <source>The module waits in its bootloader: switch it off and on, then start the update again.</source>
        <translation>Le module attend dans son chargeur d&apos;amorçage : éteignez-le et rallumez-le, puis relancez la mise à jour.</translation>
    </message>
    <message>
        <source>Asking the module for its version …</source>
        <translation>Demande de sa version au module …</translation>
    </message>
    <message>
        <source>The module reports %1, not the image&apos;s version %2.</source>
        <translation>Le module indique %1, et non la version de l&apos;image %2.</translation>
    </message>
    <message>
        <source>The module did not answer within %1 s after the update.</source>
        <translation>Le module n&apos;a pas répondu dans les %1 s suivant la mise à jour.</translation>
    </message>
    <message>
        <source>The module reports %1, the image&apos;s version</source>
        <translation>Le module indique %1, la version de l&apos;image</translation>
    </message>
</context>
<context>
    <name>IniFile</name>
    <message>
        <source>The file is too large to be a settings file</source>
        <translation>Le fichier est trop grand pour un fichier de paramètres</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Ce n&apos;est pas un fichier ordinaire</translation>
    </message>
</context>
<context>
    <name>ModuleConnection</name>
    <message>
        <source>%1 is in use by another program.</source>
        <translation>%1 est utilisé par un autre programme.</translation>
    </message>
    <message>
        <source>%1: permission denied. Add your user to the group &quot;%2&quot; (sudo usermod -aG %2 $USER), then log out and in again.</source>
        <translation>%1 : accès refusé. Ajoutez votre utilisateur au groupe « %2 » (sudo usermod -aG %2 $USER), puis fermez la session et ouvrez-la à nouveau.</translation>
    </message>
    <message>
        <source>This program carries no firmware for the module; choose a firmware file with a right press on the update button</source>
        <translation>Ce programme ne contient aucun firmware pour le module ; choisissez un fichier de firmware par un clic droit sur le bouton de mise à jour</translation>
    </message>
    <message>
        <source>The module runs firmware %1; this program expects %2.</source>
        <translation>Le module exécute le firmware %1 ; ce programme attend %2.</translation>
    </message>
    <message>
        <source>Module: %1 – program: %2</source>
        <translation>Module : %1 – programme : %2</translation>
    </message>
    <message>
        <source>%1 is in use by another program (%2).</source>
        <translation>%1 est utilisé par un autre programme (%2).</translation>
    </message>
    <message>
        <source>%1: permission denied.</source>
        <translation>%1 : accès refusé.</translation>
    </message>
    <message>
        <source>%1: no such device.</source>
        <translation>%1 : appareil inexistant.</translation>
    </message>
    <message>
        <source>%1 cannot be opened.</source>
        <translation>%1 ne peut pas être ouvert.</translation>
    </message>
    <message>
        <source>%1: the device hung up or is gone.</source>
        <translation>%1 : l’appareil a raccroché ou a disparu.</translation>
    </message>
    <message>
        <source>nothing arrived</source>
        <translation>rien n’est arrivé</translation>
    </message>
    <message>
        <source>%1 bytes but no complete reply: the link may be slow — raise [RS232] REPLY_LIMIT_MS in %2 (or --reply-limit)</source>
        <translation>%1 octets mais aucune réponse complète : la liaison est peut-être lente — augmentez [RS232] REPLY_LIMIT_MS dans %2 (ou --reply-limit)</translation>
    </message>
</context>
<context>
    <name>PortList</name>
    <message>
        <source>(found)</source>
        <translation>(trouvé)</translation>
    </message>
    <message>
        <source>present</source>
        <translation>présent</translation>
    </message>
    <message>
        <source>absent</source>
        <translation>absent</translation>
    </message>
</context>
<context>
    <name>ProjectController</name>
    <message>
        <source>it is larger than 1 MiB</source>
        <translation>il dépasse 1 Mio</translation>
    </message>
    <message>
        <source>it is no regular file</source>
        <translation>ce n&apos;est pas un fichier ordinaire</translation>
    </message>
    <message>
        <source>it cannot be read</source>
        <translation>il ne peut pas être lu</translation>
    </message>
    <message>
        <source>The settings file %1 was not read (%2); the defaults apply.</source>
        <translation>Le fichier de réglages %1 n&apos;a pas été lu (%2) ; les valeurs par défaut s&apos;appliquent.</translation>
    </message>
</context>
<context>
    <name>ProjectUpload</name>
    <message>
        <source>The project has no file yet: save it first.</source>
        <translation>Le projet n&apos;a pas encore de fichier : enregistrez-le d&apos;abord.</translation>
    </message>
    <message>
        <source>The project file %1 cannot be read.</source>
        <translation>Le fichier de projet %1 ne peut pas être lu.</translation>
    </message>
    <message>
        <source>The server %1 could not be reached.</source>
        <translation>Le serveur %1 n&apos;a pas pu être joint.</translation>
    </message>
    <message>
        <source>The server %1 did not answer within %2 s.</source>
        <translation>Le serveur %1 n&apos;a pas répondu dans les %2 s.</translation>
    </message>
    <message>
        <source>The server&apos;s reply was larger than %1 bytes.</source>
        <translation>La réponse du serveur dépassait %1 octets.</translation>
    </message>
    <message>
        <source>The upload was cancelled.</source>
        <translation>L&apos;envoi a été annulé.</translation>
    </message>
    <message>
        <source>The transfer broke off before the server&apos;s reply was complete.</source>
        <translation>Le transfert s&apos;est interrompu avant que la réponse du serveur soit complète.</translation>
    </message>
    <message>
        <source>The server answered with HTTP status %1.</source>
        <translation>Le serveur a répondu avec le statut HTTP %1.</translation>
    </message>
    <message>
        <source>The server did not accept the project.</source>
        <translation>Le serveur n&apos;a pas accepté le projet.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Charts</source>
        <translation>Graphiques</translation>
    </message>
</context>
<context>
    <name>SafeFile</name>
    <message>
        <source>Not a regular file</source>
        <translation>Ce n&apos;est pas un fichier ordinaire</translation>
    </message>
    <message>
        <source>The file is read-only</source>
        <translation>Le fichier est en lecture seule</translation>
    </message>
    <message>
        <source>The file was not written whole</source>
        <translation>Le fichier n&apos;a pas été écrit en entier</translation>
    </message>
    <message>
        <source>%1 could not be written: %2</source>
        <translation>Impossible d&apos;écrire %1 : %2</translation>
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
        <translation>Un envoi est en cours ; attendez son résultat.</translation>
    </message>
    <message>
        <source>No updater is installed (looked for %1).</source>
        <translation>Aucun programme de mise à jour n&apos;est installé (cherché : %1).</translation>
    </message>
    <message>
        <source>The updater %1 could not be started.</source>
        <translation>Le programme de mise à jour %1 n&apos;a pas pu être démarré.</translation>
    </message>
</context>
<context>
    <name>WebLinks</name>
    <message>
        <source>The user guide cannot be opened: this desktop has no program that opens web pages (xdg-open, from the package xdg-utils).</source>
        <translation>Le guide ne peut pas être ouvert : ce bureau n&apos;a aucun programme qui ouvre les pages web (xdg-open, du paquet xdg-utils).</translation>
    </message>
    <message>
        <source>The user guide could not be opened.</source>
        <translation>Le guide n&apos;a pas pu être ouvert.</translation>
    </message>
    <message>
        <source>The guide is here: %1</source>
        <translation>Le guide se trouve ici : %1</translation>
    </message>
</context>
<context>
    <name>frm_main</name>
    <message>
        <source>No language file found (%1.lang, English.lang).</source>
        <translation>Aucun fichier de langue trouvé (%1.lang, English.lang).</translation>
    </message>
    <message>
        <source>Save link log…</source>
        <translation>Enregistrer le journal de liaison…</translation>
    </message>
    <message>
        <source>Link logs (*.log)</source>
        <translation>Journaux de liaison (*.log)</translation>
    </message>
    <message>
        <source>Link log saved in %1</source>
        <translation>Journal de liaison enregistré dans %1</translation>
    </message>
    <message>
        <source>Placeholder firmware may go to a module (for the demo only): [FIRMWARE] ALLOW_PLACEHOLDER=1 in %1</source>
        <translation>Un micrologiciel substitut peut aller vers un module (pour la démo seulement) : [FIRMWARE] ALLOW_PLACEHOLDER=1 dans %1</translation>
    </message>
</context>
</TS>
