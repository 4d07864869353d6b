#include "diagnostics/values/decimation.h"

#include <algorithm>

namespace {
// The column of time t; times outside the range give -1.
int column_of(qint64 t, qint64 t0, qint64 t1, int columns) {
    if (t < t0 || t >= t1) return -1;
    return int((t - t0) * columns / (t1 - t0));
}

// The first time past column c (the first of column c + 1). Samples are compared with it instead
// of dividing for each: an hour holds 144,000 of them per channel.
qint64 column_end(int c, qint64 t0, qint64 t1, int columns) {
    return t0 + ((qint64(c) + 1) * (t1 - t0) + columns - 1) / columns;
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
        const qint64 end = std::min(column_end(column, t0, t1, columns), t1);
        size_t lo = i;
        size_t hi = i;
        size_t j = i + 1;
        for (; j < n && times[j] < end; ++j) {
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
    int column = -1;
    qint64 end = t0;  // the first time past the current column
    for (; i < n && times[i] < t1; ++i) {
        if (times[i] >= end) {
            column = column_of(times[i], t0, t1, columns);
            end = column_end(column, t0, t1, columns);
        }
        out[size_t(column)] |= (lanes[i] >> bit) & 1 ? 1 : 2;
    }
    return out;
}
