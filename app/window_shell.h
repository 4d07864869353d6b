#pragma once

#include <QString>

// What the controllers ask of the window that holds them: its pages and its caption.
class WindowShell {
public:
    virtual ~WindowShell() = default;
    virtual int active_page() const = 0;
    virtual void set_active_page(int page) = 0;
    // Shows the active page (and stops diagnostics when it is not theirs).
    virtual void page_switch() = 0;
    // The caption: the program's version, then " - " and `file_name` when one is given.
    virtual void show_caption(const QString& file_name) = 0;
    // Paints the status line at once (before work that blocks the window's thread briefly).
    virtual void show_status_now() = 0;
};
