<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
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
</context>
<context>
    <name>frm_main</name>
    <message>
        <source>No language file found (%1.lang, English.lang).</source>
        <translation>Aucun fichier de langue trouvé (%1.lang, English.lang).</translation>
    </message>
</context>
</TS>
