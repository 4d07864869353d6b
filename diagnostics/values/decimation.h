#pragma once

#include <QPointF>
#include <QtGlobal>
#include <span>
#include <vector>

// Min/max decimation for plotting: the time range [t0, t1) is cut into `columns` pixel columns, and
// each column that holds samples gives its minimum and its maximum, in the order they occur. A line
// through the points therefore reaches every extreme a pixel column could show, whatever the number
// of samples. `times` ascend; x of the points is the time in seconds.
std::vector<QPointF> decimate_min_max(std::span<const qint64> times_ms, std::span<const float> values,
                                      qint64 t0_ms, qint64 t1_ms, int columns);

// For on/off lanes: per pixel column, whether the lane was on at some sample (bit 0) and off at
// some sample (bit 1); 0 for a column without samples.
std::vector<quint8> decimate_lane(std::span<const qint64> times_ms, std::span<const quint32> lanes, int bit,
                                  qint64 t0_ms, qint64 t1_ms, int columns);
