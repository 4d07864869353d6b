#pragma once

#include <QByteArray>
#include <QString>
#include <array>

#include "project/project_file.h"

// The values a project may hold: for every key CV000 to CV020 the whole numbers that the
// configuration page's control for its byte can hold. Both front ends take a project through this
// one table, so a value the window refuses is refused by the command line as well, and neither
// sends a byte the page could not have shown.
struct ProjectValueRule {
    int min = 0;
    int max = 255;
    // The Road-Train list takes an ID of 0 or 255 as ID 1.
    bool zero_or_255_as_one = false;
};

// One rule per byte 0..20: byte 6 (every bit is a box or an option) 0..255, byte 7 (one option
// group) 0..1, motor speed 0..100, light speed 1..10, Road-Train ID 1..7 (0 and 255 taken as 1);
// the bytes the page does not show are rebuilt by every write and may hold any byte 0..255.
const std::array<ProjectValueRule, kProjectBytes>& project_value_rules();

// "0 to 100", "1 to 7, 0 or 255": the allowed values in words.
QString project_value_allowed(const ProjectValueRule& rule);

// What a project file gives both front ends.
struct ProjectValues {
    ProjectVersion version = ProjectVersion::Missing;
    ProjectBytes bytes{};  // the values read, a missing key as 0 (when version is Ok and nothing refused)
    // The first key whose value is refused ("CV010"), its text as the file holds it and the allowed
    // values in words; empty when every key is usable.
    QString refused_key;
    QString refused_value;
    QString allowed;
    bool missing = false;  // the refused key is not in the file at all

    bool usable() const { return version == ProjectVersion::Ok && refused_key.isEmpty(); }
    // "CV010=300 is not allowed (allowed: 0 to 100)".
    QString refusal() const;
};

// Reads the project at `path` once and checks every key against its rule. A missing key stores 0
// (so a missing light speed is refused, as the page's slider refuses 0). A value present but empty,
// not a whole decimal number (blanks around it are allowed) or outside its rule is refused.
ProjectValues project_values_read(const QString& path);

// The 21 bytes that a freshly started window sends after opening `values` (usable() only).
QByteArray project_bytes_to_send(const ProjectValues& values);
