#pragma once

#include <QAction>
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
T* control(const QObject& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}
inline QAction* menu_entry(const QObject& window, const char* name) {
    return control<QAction>(window, name);
}
