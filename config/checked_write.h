#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "config/cv_image.h"

// What a checked configuration write compares: the settings the page edits, a module's bytes
// against the bytes a write would send, and the bytes read back after the write against those sent.

// One setting whose value differs: its name and both values as texts, for "setting: module → page".
struct ConfigDifference {
    QString setting;
    QString module;
    QString page;
};

// Every setting of the configuration page whose value differs between the module's bytes 0..20
// and the bytes a write would send, in the page's order.
QList<ConfigDifference> config_differences(const QByteArray& module, const QByteArray& page);

// "setting: module → page", one line each.
QString config_difference_line(const ConfigDifference& difference);

// The bytes a module keeps of a write: 6, bit 0 of 7, 10, 11 and 12. Returns the first byte index
// that differs between `sent` and `read_back`, or -1 when the module stored what was sent.
int read_back_mismatch(const QByteArray& sent, const QByteArray& read_back);

// The bytes the window sends after showing `bytes` on a freshly started page and building the image
// again; `refused_byte` gets the byte the page refuses (11 or 12) or -1.
QByteArray page_round_trip(const QByteArray& bytes, int* refused_byte = nullptr);

// A freshly started page (a new project).
ConfigValues fresh_page_values();
