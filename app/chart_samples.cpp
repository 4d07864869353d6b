/*
 * Keeps the charted values in parallel vectors with one entry per frame, so that one index means
 * the same frame in all of them. Each method that changes them therefore treats every vector
 * alike.
 */
#include "app/chart_samples.h"

#include <algorithm>

void ChartSamples::append(qint64 ms, const DiagnosticValues& v) {
    times_ms.push_back(ms);
    for (int i = 0; i < 4; ++i) analog[size_t(i)].push_back(v.servo[size_t(i)] / 100.0f);
    analog[4].push_back(v.speed);
    analog[5].push_back(v.pwm);
    analog[6].push_back(v.brake_pwm);
    analog[7].push_back(v.motor_current_centiamps() / 100.0f);
    analog[8].push_back(v.output_current_centiamps() / 100.0f);
    quint32 bits = 0;
    // Output n lands in bit n and the inputs start at bit 16: outputs 0 and 2 on with inputs 1
    // give 0x10005.
    for (int n = 0; n < DiagnosticValues::kOutputs; ++n) bits |= quint32(v.outputs[size_t(n)]) << n;
    bits |= quint32(v.inputs) << 16;
    lanes.push_back(bits);
}

void ChartSamples::drop_before(qint64 ms) {
    // The binary search relies on ascending times; a sample at exactly ms stays.
    const auto first = size_t(std::lower_bound(times_ms.begin(), times_ms.end(), ms) - times_ms.begin());
    if (first == 0) return;
    times_ms.erase(times_ms.begin(), times_ms.begin() + qsizetype(first));
    for (auto& channel : analog) channel.erase(channel.begin(), channel.begin() + qsizetype(first));
    lanes.erase(lanes.begin(), lanes.begin() + qsizetype(first));
}

void ChartSamples::clear() {
    times_ms.clear();
    for (auto& channel : analog) channel.clear();
    lanes.clear();
}

void ChartSamples::reserve(size_t n) {
    times_ms.reserve(n);
    for (auto& channel : analog) channel.reserve(n);
    lanes.reserve(n);
}
