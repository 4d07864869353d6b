#pragma once

#include <QString>
#include <functional>

#include "common/dialogs.h"

// The narrow interface through which procedures reach the user: the status line, the lock of the
// transfer controls, the busy pointer, the texts of the language file and the dialogs. QtCore only,
// so a program without a window can run the same procedures. The main window implements it with
// widgets; tests use the scripted stand-in of scripted_host.h.
class UiHost;

// A status text made from the texts of the host that shows it (its language file's and the
// program's translations at that moment), so that it can be made again in another language.
using StatusRender = std::function<QString(const UiHost& host)>;

class UiHost {
public:
    virtual ~UiHost() = default;

    // Text N of the loaded language file (empty for an unknown index).
    virtual QString text(int index) const = 0;

    // The multi-line status label at the bottom left of the window.
    virtual void set_status(const QString& text) = 0;
    virtual QString status() const = 0;
    // Shows what `render` makes now; a host that can change its language shows it again in the
    // new language after a switch, until the next status text replaces it.
    virtual void set_status_render(StatusRender render) { set_status(render(*this)); }

    // Disables (true) or enables (false) the transfer controls, menus and tab strips.
    virtual void set_controls_locked(bool locked) = 0;

    // Busy (hourglass) or normal mouse pointer.
    virtual void set_busy_pointer(bool busy) = 0;

    // Blocking dialogs for procedures that may wait (see Dialogs); a host that cannot ask answers
    // each with its default.
    virtual Dialogs& dialogs() { return default_dialogs(); }
    // The window's own dialogs (see WindowDialogs), for code on the window's thread; nullptr where
    // there is no window.
    virtual WindowDialogs* window_dialogs() { return nullptr; }
};

// Locks the transfer controls while it lives: every lock is paired with its unlock on every way
// out of a scope. release() unlocks early (once).
class ControlsLock {
public:
    explicit ControlsLock(UiHost& host) : m_host(&host) { host.set_controls_locked(true); }
    ~ControlsLock() { release(); }
    void release() {
        if (!m_host) return;
        m_host->set_controls_locked(false);
        m_host = nullptr;
    }
    // Locks once more what a step in between has unlocked (a connection step that failed); the one
    // unlock stays with this object.
    void renew() {
        if (m_host) m_host->set_controls_locked(true);
    }
    ControlsLock(const ControlsLock&) = delete;
    ControlsLock& operator=(const ControlsLock&) = delete;

private:
    UiHost* m_host;
};
