<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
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
        <source>Module: %1 – program: %2</source>
        <translation>Module : %1 – programme : %2</translation>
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
    <name>frm_main</name>
    <message>
        <source>No language file found (%1.lang, English.lang).</source>
        <translation>Aucun fichier de langue trouvé (%1.lang, English.lang).</translation>
    </message>
    <message>
        <source>Do not disconnect the module until it ends.</source>
        <translation>Ne débranchez pas le module avant la fin.</translation>
    </message>
    <message>
        <source>Firmware update from &amp;file…</source>
        <translation>Mise à jour du firmware depuis un &amp;fichier…</translation>
    </message>
</context>
</TS>
