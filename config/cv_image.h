#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>

struct ProgramVersion;

// The module's configuration as the bytes that travel to and from it (the configuration
// variables). Only bytes 0 to 20 are ever sent, received or stored in a project file; the rest is
// cleared by every build and has no other use.
struct CvImage {
    static constexpr int kSize = 224;
    static constexpr int kConfigBytes = 21;  // bytes 0..20 travel

    // Byte offsets.
    static constexpr int kVersionMajor = 1;
    static constexpr int kVersionMinor = 2;
    static constexpr int kVersionPatch = 3;
    static constexpr int kVersionSuffix = 4;  // character code of the suffix letter
    static constexpr int kOptionFlags = 6;
    static constexpr int kBluetoothFlags = 7;
    static constexpr int kMotorSpeed = 10;   // percent, motor driven by the manual switch
    static constexpr int kLightSpeed = 11;   // 1 = slow .. 10 = fast
    static constexpr int kRoadTrainId = 12;  // 1..7

    // Byte 6 masks; bits 0..3 are the servos' neutral-on-loss flags (1 << servo index).
    static constexpr quint8 kBeaconOneFourChannel = 0x10;  // else four 1-channel beacons
    static constexpr quint8 kKnightRider = 0x20;           // else the normal chaser
    static constexpr quint8 kMagnetSensor = 0x40;
    static constexpr quint8 kLightFunctions = 0x80;  // outputs 13..16 serve beacon/flasher/chaser
    // Byte 7 mask.
    static constexpr quint8 kBluetoothNearest = 0x01;  // else try the module connected last

    std::array<quint8, kSize> bytes{};

    quint8& operator[](int i) { return bytes[size_t(i)]; }
    quint8 operator[](int i) const { return bytes[size_t(i)]; }

    // Bytes 0..20, as they go to the module.
    QByteArray travelling() const;
    // Overwrites bytes 0..20 with the first 21 of `data` (fewer: only those); the rest stays.
    void set_travelling(const QByteArray& data);
};

// Value ranges of the page controls.
inline constexpr int kLightSpeedMin = 1;
inline constexpr int kLightSpeedMax = 10;
inline constexpr int kRoadTrainEntries = 7;
inline constexpr int kMotorSpeedMax = 100;  // percent

// The values the configuration page holds: what both mappings read and write. Arrays are indexed
// as the page's control arrays.
struct ConfigValues {
    std::array<bool, 8> chk_config_1{};  // element n = bit n of byte 6 (4 and 5 are option groups)
    int opt_rundumlicht = 0;             // selected element: 0 four 1-channel, 1 one 4-channel beacon
    int opt_lauflicht = 0;               // 0 normal chaser, 1 Knight Rider
    int opt_config_2 = 0;                // 0 try the last module, 1 always the nearest
    QString txt_cv10;                    // motor-speed field text
    int sli_speed = kLightSpeedMin;      // slider position
    int cmb_roadtrain = 0;               // list position 0..6

    bool operator==(const ConfigValues&) const = default;
};

// Builds all 224 bytes from the page values and the program's version (never refuses).
CvImage cv_image_build(const ConfigValues& page, const ProgramVersion& version);

// The motor-speed text as the build stores it: its whole number; a number that does not fit a
// byte is first brought into 0..100, as the field's own validation would.
quint8 motor_speed_byte(const QString& text);

struct CvShowResult {
    ConfigValues values;   // the page values after showing
    bool refused = false;  // a control refused its value; it and the later ones kept theirs
};

// The page values that showing `image` gives, control by control in the page's order, starting
// from `current`. Stops at the first control that refuses its value: a light speed outside 1..10
// or a Road-Train ID from 8 to 254 (0 and 255 are taken as 1).
CvShowResult cv_image_show(const CvImage& image, const ConfigValues& current);

// The motor-speed field's validation when it loses the focus: the decimal text of its leading
// number, bounded to 0..100.
QString txt_cv_validated(const QString& text);
