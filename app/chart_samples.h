#pragma once

#include <QtGlobal>
#include <array>
#include <vector>

#include "diagnostics/values/diagnostic_values.h"

// Samples of the charted channels over time (times ascending, in milliseconds since the chart's
// time zero: the start of diagnostics, or the first frame of a recording).
struct ChartSamples {
    static constexpr int kAnalog = 9;  // servo 1-4, speed, PWM, brake PWM, motor and output current
    std::vector<qint64> times_ms;
    std::array<std::vector<float>, kAnalog> analog;
    std::vector<quint32> lanes;  // bits 0-15 outputs, 16-18 inputs

    void append(qint64 ms, const DiagnosticValues& v);
    void drop_before(qint64 ms);
    void clear();
    void reserve(size_t n);
    size_t size() const { return times_ms.size(); }
};
