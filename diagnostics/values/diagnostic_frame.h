#pragma once

#include <QtGlobal>

// The module's diagnostic reply: always 256 bytes, unsigned unless noted.
namespace DiagnosticFrame {
inline constexpr int kBytes = 256;

inline constexpr quint8 kPollCode = 0x02;      // normal diagnostics
inline constexpr quint8 kTestPollCode = 0x12;  // diagnostics while the production test runs

inline constexpr int kEcho = 0;  // echo of the request's command code
inline constexpr int kUnused1 = 1;
inline constexpr int kFirmware = 2;  // 4 ASCII characters: major, minor, patch, suffix
inline constexpr int kServo = 6;     // 4 servos, pulse width in 10 us units
inline constexpr int kServoCount = 4;
inline constexpr int kSpeed = 10;          // signed 8-bit, no unit
inline constexpr int kPwm = 11;            // signed 8-bit, percent
inline constexpr int kBrakePwm = 12;       // percent
inline constexpr int kMotorCurrent = 13;   // 0.125 A per unit
inline constexpr int kOutputCurrent = 14;  // 0.073 A per unit
inline constexpr int kOutputs = 15;        // 16 switched outputs, 0 = off
inline constexpr int kOutputCount = 16;
inline constexpr int kData = 31;  // 30 raw "Daten" values
inline constexpr int kDataCount = 30;
inline constexpr int kInputs = 61;  // bit 0 Motor hoch, bit 1 Motor runter, bit 2 IR / Sensor
inline constexpr int kErrorCode = 62;
inline constexpr int kRoadTrainId = 65;

inline constexpr quint8 kInputMotorUp = 0x01;
inline constexpr quint8 kInputMotorDown = 0x02;
inline constexpr quint8 kInputIr = 0x04;
}  // namespace DiagnosticFrame
