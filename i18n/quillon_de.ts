<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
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
</context>
<context>
    <name>frm_main</name>
    <message>
        <source>No language file found (%1.lang, English.lang).</source>
        <translation>Keine Sprachdatei gefunden (%1.lang, English.lang).</translation>
    </message>
</context>
</TS>
