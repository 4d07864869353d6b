#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "platform/ini_file.h"
#include "sim/sim_module.h"
#include "tests/app/window_controls.h"

// A program folder of its own for one test: the shipped language files that the test asks for,
// and a settings file that keeps the start-up quiet (no automatic update check, no last project).
class ProgramFolder {
public:
    explicit ProgramFolder(const QStringList& languages = {QStringLiteral("Deutsch"),
                                                           QStringLiteral("English"),
                                                           QStringLiteral("Francais")}) {
        for (const QString& language : languages) {
            const QString source =
                QStringLiteral(QUILLON_SOURCE_DIR "/resources/lang/") + language + QStringLiteral(".lang");
            QFile::copy(source, file(language + QStringLiteral(".lang")));
        }
        setting(QStringLiteral("UPDATES"), QStringLiteral("MODE"), QStringLiteral("1"));
        setting(QStringLiteral("FILES"), QStringLiteral("LASTFILE"), QString());
        // No real device and no real server: every port names a device that does not exist,
        // the maker's server is a closed port on this machine.
        for (int n = 1; n <= 32; ++n)
            setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_%1").arg(n),
                    file(QStringLiteral("no-tty%1").arg(n)));
        setting(QStringLiteral("MAKER"), QStringLiteral("HOST"), QStringLiteral("127.0.0.1:1"));
        // The built-in images are placeholders; the simulated modules take them.
        setting(QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("1"));
    }

    // Points port `n` at a simulated module.
    void attach(int n, const SimModule& module) const {
        setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_%1").arg(n), module.device_path());
    }

    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString settings_file() const { return file(QStringLiteral("quillon.ini")); }

    void write(const QString& name, const QByteArray& bytes) const {
        QFile out(file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    void setting(const QString& section, const QString& key, const QString& value) const {
        ini_write(settings_file(), section, key, value);
    }
    QString setting(const QString& section, const QString& key) const {
        return ini_read(settings_file(), section, key);
    }

private:
    QTemporaryDir m_dir;
};

// A started main window on a program folder, its dialogs answered by script.
struct StartedWindow {
    ScriptedDialogs dialogs;
    std::unique_ptr<frm_main> window;

    // `language` and `port` go both into the settings file and into the window, so that the
    // window starts with them whether or not the settings are read yet. `make_port` makes the link's
    // port (the real serial port unless given).
    StartedWindow(const ProgramFolder& folder, const QString& language = QStringLiteral("English"),
                  int port = 0, ModuleLink::PortFactory make_port = {}) {
        folder.setting(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), language);
        folder.setting(QStringLiteral("RS232"), QStringLiteral("PORT"), QString::number(port));
        window = std::make_unique<frm_main>(folder.path(), std::move(make_port));
        window->set_dialogs(&dialogs);
        window->link().set_port_number(quint8(port));
        window->start_up();
    }
    frm_main* operator->() const { return window.get(); }
    frm_main& operator*() const { return *window; }
};
