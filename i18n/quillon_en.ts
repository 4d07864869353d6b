<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ChartsWindow</name>
    <message numerus="yes">
        <source>%n frame(s) exported to %1.</source>
        <translation>
            <numerusform>%n frame exported to %1.</numerusform>
            <numerusform>%n frames exported to %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DiagnosticsRun</name>
    <message numerus="yes">
        <source>Recording stopped: %1 could not be written (%2). It keeps %n whole frame(s).</source>
        <translation>
            <numerusform>Recording stopped: %1 could not be written (%2). It keeps %n whole frame.</numerusform>
            <numerusform>Recording stopped: %1 could not be written (%2). It keeps %n whole frames.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Recording stopped: %1 holds %n frame(s).</source>
        <translation>
            <numerusform>Recording stopped: %1 holds %n frame.</numerusform>
            <numerusform>Recording stopped: %1 holds %n frames.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n frame(s) exported to %1.</source>
        <translation>
            <numerusform>%n frame exported to %1.</numerusform>
            <numerusform>%n frames exported to %1.</numerusform>
        </translation>
    </message>
</context>
</TS>
