/*
 * Turns the raw bytes of a reply into typed field values, compares two such sets and accumulates
 * them into the state the display shows. Everything rests on one rule: fields are taken in
 * DisplayField order, and `reached` is the length of the prefix that is present. The enum order,
 * the order of the checks in decode() and the loops of changed_fields() and merge() must therefore
 * stay in step. Raw units are stored unconverted; the two current conversions round them in
 * integers when a value is asked for.
 */
#include "diagnostics/values/diagnostic_values.h"

#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/display_format.h"

namespace F = DiagnosticFrame;

// One unit is 12.5 hundredths of an ampere, hence 125 / 10 in integers. The largest byte gives 255
// * 125 = 31875, which rounds to 3188 (31.88 A).
int DiagnosticValues::motor_current_centiamps() const {
    return int(round_half_away(qint64(motor_current) * 125, 10));
}

// One unit is 7.3 hundredths of an ampere: a raw value of 5 gives 365 / 10 = 36.5, rounded to 37.
int DiagnosticValues::output_current_centiamps() const {
    return int(round_half_away(qint64(output_current) * 73, 10));
}

// The length alone decides how far this gets. A reply of 14 to 62 bytes reaches 9 fields (up to
// the firmware), 63 to 65 bytes reach 11, and 66 or more reach all 15. An empty reply leaves
// `reached` at 0.
DiagnosticValues decode(QByteArrayView frame) {
    DiagnosticValues v;
    const auto at = [&](int offset) { return quint8(frame[offset]); };
    // A field is reached when the last byte it shows is present; the first missing one ends the
    // decode, as it ends the display.
    const auto reach = [&](int last_offset) {
        // Counts the field before its value is stored, so each successful call must be followed by
        // the assignment of exactly one display field, in enum order.
        if (last_offset >= frame.size()) return false;
        ++v.reached;
        return true;
    };

    for (int i = 0; i < DiagnosticValues::kServos; ++i) {
        if (!reach(F::kServo + i)) return v;
        v.servo[size_t(i)] = at(F::kServo + i);
    }
    if (!reach(F::kSpeed)) return v;
    // The byte is read as unsigned and then reinterpreted in two's complement: 0xFF becomes -1.
    v.speed = qint8(at(F::kSpeed));
    if (!reach(F::kPwm)) return v;
    v.pwm = qint8(at(F::kPwm));
    if (!reach(F::kBrakePwm)) return v;
    v.brake_pwm = at(F::kBrakePwm);
    if (!reach(F::kMotorCurrent)) return v;
    v.motor_current = at(F::kMotorCurrent);
    // The firmware characters (offsets 2..5) lie before the motor current: reached with it.
    if (!reach(F::kFirmware + 3)) return v;
    for (int i = 0; i < 4; ++i) v.firmware[size_t(i)] = char(at(F::kFirmware + i));
    if (!reach(F::kErrorCode)) return v;
    v.error_code = at(F::kErrorCode);
    if (!reach(F::kOutputCurrent)) return v;
    v.output_current = at(F::kOutputCurrent);
    if (!reach(F::kRoadTrainId)) return v;
    v.road_train_id = at(F::kRoadTrainId);
    // Everything below offset 66 is present from here on: outputs, inputs and data come whole.
    if (!reach(F::kOutputs + F::kOutputCount - 1)) return v;
    // Any non-zero byte counts as on, so two different non-zero bytes compare as equal later.
    for (int n = 0; n < DiagnosticValues::kOutputs; ++n) v.outputs[size_t(n)] = at(F::kOutputs + n) != 0;
    if (!reach(F::kInputs)) return v;
    // Bits above the three known inputs are dropped, so a change in them does not show up as a
    // change of the Inputs field.
    v.inputs = at(F::kInputs) & (F::kInputMotorUp | F::kInputMotorDown | F::kInputIr);
    if (!reach(F::kData + F::kDataCount - 1)) return v;
    for (int i = 0; i < DiagnosticValues::kData; ++i) v.data[size_t(i)] = at(F::kData + i);
    return v;
}

DisplayFields changed_fields(const DiagnosticValues& a, const DiagnosticValues& b) {
    DisplayFields changed = 0;
    for (int i = 0; i < kDisplayFields; ++i) {
        const auto field = DisplayField(i);
        // Values of a field neither side has reached mean nothing, so they are not compared.
        if (!a.has(field) && !b.has(field)) continue;
        // If only one side has the field, it counts as changed without a look at the value: a
        // newly reached 0 differs from an empty field.
        bool same = a.has(field) == b.has(field);
        if (same) {
            switch (field) {
                case DisplayField::Servo1:
                case DisplayField::Servo2:
                case DisplayField::Servo3:
                case DisplayField::Servo4:
                    // The servos are the first enumerators, so the field number i (0 to 3) is also
                    // the array index.
                    same = a.servo[size_t(i)] == b.servo[size_t(i)];
                    break;
                case DisplayField::Speed:
                    same = a.speed == b.speed;
                    break;
                case DisplayField::Pwm:
                    same = a.pwm == b.pwm;
                    break;
                case DisplayField::BrakePwm:
                    same = a.brake_pwm == b.brake_pwm;
                    break;
                case DisplayField::MotorCurrent:
                    same = a.motor_current == b.motor_current;
                    break;
                case DisplayField::Firmware:
                    same = a.firmware == b.firmware;
                    break;
                case DisplayField::ErrorCode:
                    same = a.error_code == b.error_code;
                    break;
                case DisplayField::OutputCurrent:
                    same = a.output_current == b.output_current;
                    break;
                case DisplayField::RoadTrainId:
                    same = a.road_train_id == b.road_train_id;
                    break;
                case DisplayField::Outputs:
                    same = a.outputs == b.outputs;
                    break;
                case DisplayField::Inputs:
                    same = a.inputs == b.inputs;
                    break;
                case DisplayField::Data:
                    // Compared as a whole: one differing byte marks the complete Data field.
                    same = a.data == b.data;
                    break;
            }
        }
        if (!same) changed |= field_bit(field);
    }
    return changed;
}

// After a full frame, a 20-byte one replaces the first nine fields and leaves the other six as
// they were, so the state can mix values of several frames.
void DisplayState::merge(const DiagnosticValues& f) {
    // Counts even a frame that reached no field; clear() does not reset it.
    ++m_frames;
    DiagnosticValues& s = m_values;
    for (int i = 0; i < f.reached; ++i) {
        switch (DisplayField(i)) {
            case DisplayField::Servo1:
            case DisplayField::Servo2:
            case DisplayField::Servo3:
            case DisplayField::Servo4:
                s.servo[size_t(i)] = f.servo[size_t(i)];
                break;
            case DisplayField::Speed:
                s.speed = f.speed;
                break;
            case DisplayField::Pwm:
                s.pwm = f.pwm;
                break;
            case DisplayField::BrakePwm:
                s.brake_pwm = f.brake_pwm;
                break;
            case DisplayField::MotorCurrent:
                s.motor_current = f.motor_current;
                break;
            case DisplayField::Firmware:
                s.firmware = f.firmware;
                break;
            case DisplayField::ErrorCode:
                s.error_code = f.error_code;
                break;
            case DisplayField::OutputCurrent:
                s.output_current = f.output_current;
                break;
            case DisplayField::RoadTrainId:
                s.road_train_id = f.road_train_id;
                break;
            case DisplayField::Outputs:
                s.outputs = f.outputs;
                break;
            case DisplayField::Inputs:
                s.inputs = f.inputs;
                break;
            case DisplayField::Data:
                s.data = f.data;
                break;
        }
    }
    // The maximum keeps fields from earlier, longer frames visible after a short one.
    s.reached = qMax(s.reached, f.reached);
}
