#pragma once

#include <QHash>
#include <QStringList>

#include "platform/dialogs.h"
#include "platform/ui_host.h"

// A UiHost for tests that run a subsystem without the main window: texts are "<N>" unless set,
// every status text is remembered, dialogs are scripted.
class TestHost : public UiHost {
public:
    QHash<int, QString> texts;
    QStringList status_history;
    QString status_text;
    bool locked = false;
    bool busy = false;
    int lock_count = 0;
    ScriptedDialogs scripted;

    QString text(int index) const override {
        return texts.contains(index) ? texts.value(index) : QStringLiteral("<%1>").arg(index);
    }
    void set_status(const QString& text) override {
        status_text = text;
        status_history << text;
    }
    QString status() const override { return status_text; }
    void set_controls_locked(bool l) override {
        locked = l;
        if (l) ++lock_count;
    }
    void set_busy_pointer(bool b) override { busy = b; }
    Dialogs& dialogs() override { return scripted; }
};
