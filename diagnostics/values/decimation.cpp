#include "diagnostics/values/decimation.h"

#include <algorithm>

namespace {
// The column of time t; times outside the range give -1.
int column_of(qint64 t, qint64 t0, qint64 t1, int columns) {
    if (t < t0 || t >= t1) return -1;
    return int((t - t0) * columns / (t1 - t0));
}
}  // namespace

std::vector<QPointF> decimate_min_max(std::span<const qint64> times, std::span<const float> values, qint64 t0,
                                      qint64 t1, int columns) {
    std::vector<QPointF> points;
    if (columns <= 0 || t1 <= t0) return points;
    points.reserve(size_t(columns) * 2);
    const size_t n = std::min(times.size(), values.size());
    size_t i = size_t(std::lower_bound(times.begin(), times.begin() + qsizetype(n), t0) - times.begin());
    while (i < n) {
        const int column = column_of(times[i], t0, t1, columns);
        if (column < 0) break;
        size_t lo = i;
        size_t hi = i;
        size_t j = i + 1;
        for (; j < n && column_of(times[j], t0, t1, columns) == column; ++j) {
            if (values[j] < values[lo]) lo = j;
            if (values[j] > values[hi]) hi = j;
        }
        const size_t first = std::min(lo, hi);
        const size_t second = std::max(lo, hi);
        points.emplace_back(times[first] / 1000.0, values[first]);
        if (second != first) points.emplace_back(times[second] / 1000.0, values[second]);
        i = j;
    }
    return points;
}

std::vector<quint8> decimate_lane(std::span<const qint64> times, std::span<const quint32> lanes, int bit,
                                  qint64 t0, qint64 t1, int columns) {
    std::vector<quint8> out(size_t(std::max(columns, 0)), 0);
    if (columns <= 0 || t1 <= t0) return out;
    const size_t n = std::min(times.size(), lanes.size());
    size_t i = size_t(std::lower_bound(times.begin(), times.begin() + qsizetype(n), t0) - times.begin());
    for (; i < n; ++i) {
        const int column = column_of(times[i], t0, t1, columns);
        if (column < 0) break;
        out[size_t(column)] |= (lanes[i] >> bit) & 1 ? 1 : 2;
    }
    return out;
}
