#pragma once

#include <QAction>
#include <QList>
#include <QObject>
#include <QString>

#include "app/config_controller.h"
#include "app/diagnostics_controller.h"
#include "app/firmware_controller.h"
#include "app/frm_main.h"
#include "app/language_controller.h"
#include "app/project_controller.h"
#include "app/web_controller.h"

// The window's controls by their names (objectName), as a user finds them by their captions.
// nullptr when the window has no such control.
template <class T = QWidget>
T* control(const QObject& window, const QString& name) {
    T* found = window.findChild<T*>(name);
    if (!found) qWarning("no control %s of that type in the window", qPrintable(name));
    return found;
}
template <class T = QWidget>
T* control(const QObject& window, const char* name) {
    return control<T>(window, QString::fromLatin1(name));
}
inline QAction* menu_entry(const QObject& window, const char* name) {
    return control<QAction>(window, name);
}
// The File menu's recent-file entries (mnu_recent_0 to mnu_recent_7, top to bottom) and the Help
// menu's manuals (mnu_anleitung_0 Qo-Ri-Kest, mnu_anleitung_1 Qo-Ta-Kest).
inline constexpr int kRecentEntries = 8;
inline QAction* recent_entry(const QObject& window, int index) {
    return control<QAction>(window, QStringLiteral("mnu_recent_%1").arg(index));
}
inline QList<QAction*> recent_entries(const QObject& window) {
    QList<QAction*> entries;
    for (int i = 0; i < kRecentEntries; ++i) entries << recent_entry(window, i);
    return entries;
}
inline QAction* manual_entry(const QObject& window, int index) {
    return control<QAction>(window, QStringLiteral("mnu_anleitung_%1").arg(index));
}
