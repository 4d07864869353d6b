#include "app/strip_plot.h"

#include <QEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <span>

#include "diagnostics/values/decimation.h"

namespace {
constexpr int kTopMargin = 6;
constexpr int kSwatchWidth = 14;

// A tick interval of 1, 2 or 5 times a power of ten that cuts `span` into about `parts` parts.
double nice_interval(double span, int parts) {
    const double raw = qMax(span, 1e-9) / qMax(parts, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0})
        if (raw <= step * power) return step * power;
    return 10.0 * power;
}

// Numbers on the axes in the widget's locale (the program's language as the charts window sets it),
// without group separators ("1500 s", not "1,500 s").
QLocale label_locale(QLocale locale) {
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// The decimals a tick interval needs (0.2 -> 1, 0.05 -> 2, 20 -> 0).
int decimals_of(double interval) {
    return qBound(0, int(std::ceil(-std::log10(interval) - 1e-9)), 3);
}
}  // namespace

StripPlot::StripPlot(QString unit, int decimals, QWidget* parent)
    : QWidget(parent), m_unit(std::move(unit)), m_decimals(decimals) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StripPlot::add_channel(const QString& name, const QColor& color, const std::vector<float>& values) {
    m_channels.push_back({name, color, &values, true});
    invalidate();
}

void StripPlot::set_unit(const QString& unit) {
    if (m_unit == unit) return;
    m_unit = unit;
    invalidate();
}

void StripPlot::set_channel_name(int channel, const QString& name) {
    if (m_channels[size_t(channel)].name == name) return;
    m_channels[size_t(channel)].name = name;
    invalidate();
}

void StripPlot::set_channel_visible(int channel, bool visible) {
    if (m_channels[size_t(channel)].visible == visible) return;
    m_channels[size_t(channel)].visible = visible;
    invalidate();
}

bool StripPlot::any_channel_visible() const {
    for (const Channel& c : m_channels)
        if (c.visible) return true;
    return false;
}

void StripPlot::set_samples(const std::vector<qint64>& times, qint64 t0, qint64 t1, bool added_only) {
    t1 = qMax(t1, t0 + 1);
    if (added_only && can_append(times, t0, t1)) {
        // Live, between the steps of the shown minute: only the new samples' columns change.
        if (times.size() == m_painted_count) return;
        const QRect area = plot_rect();
        const auto [from, to] = append_columns(times);
        m_append_pending = true;
        update(QRect(area.left() + from, area.top(), to - from, area.height()));
        return;
    }
    m_times = &times;
    m_t0 = t0;
    m_t1 = qMax(t1, t0 + 1);
    invalidate();
}

void StripPlot::set_cursor(qint64 ms) {
    if (ms == m_cursor) return;
    // Only the old and the new cursor columns need repainting; the rest comes from the cache.
    if (m_cursor >= 0) update(x_of(m_cursor) - 1, 0, 3, height());
    m_cursor = ms;
    if (m_cursor >= 0) update(x_of(m_cursor) - 1, 0, 3, height());
}

void StripPlot::set_plot_margins(int left, int right) {
    if (left == m_left && right == m_right) return;
    m_left = left;
    m_right = right;
    invalidate();
}

QFont StripPlot::small_font() const {
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.9);
    return small;
}

int StripPlot::axis_height() const {
    return QFontMetrics(small_font()).height() + 4;
}

int StripPlot::needed_left() const {
    const QFontMetrics metrics(small_font());
    const QString widest = QStringLiteral("-888.") + QString(qMax(m_decimals, 1), QLatin1Char('8'));
    return metrics.height() + metrics.horizontalAdvance(widest) + 12;
}

int StripPlot::needed_right() const {
    const QFontMetrics metrics(small_font());
    int widest = 0;
    for (const Channel& c : m_channels) widest = qMax(widest, metrics.horizontalAdvance(c.name));
    return widest + kSwatchWidth + 20;
}

QRect StripPlot::plot_rect() const {
    return QRect(m_left, kTopMargin, qMax(1, width() - m_left - m_right),
                 qMax(1, height() - kTopMargin - axis_height()));
}

qint64 StripPlot::time_at(int x) const {
    const QRect area = plot_rect();
    return m_t0 + qint64(qBound(0, x - area.left(), area.width())) * (m_t1 - m_t0) / area.width();
}

int StripPlot::x_of(qint64 ms) const {
    const QRect area = plot_rect();
    return area.left() + int((ms - m_t0) * area.width() / (m_t1 - m_t0));
}

void StripPlot::invalidate() {
    m_cache_stale = true;
    update();
}

void StripPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_cache_stale = true;
}

void StripPlot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The time axis's texts are translated when painted.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        invalidate();
}

double StripPlot::time_step() const {
    return nice_interval(double(m_t1 - m_t0) / 1000.0, qMax(2, plot_rect().width() / 110));
}

void StripPlot::paint_area(QPainter& p, const QRect& area, size_t first) const {
    // Background and grid lines.
    p.fillRect(area, palette().base());
    const QColor grid = palette().mid().color().lighter(140);
    p.setPen(grid);
    const double y_scale = (area.height() - 1) / (m_y1 - m_y0);
    const double x_scale = double(area.width()) / double(m_t1 - m_t0);
    const int ticks = int(std::lround((m_y1 - m_y0) / m_y_step));
    for (int k = 0; k <= ticks; ++k) {
        const int y = area.bottom() - int(std::lround(k * m_y_step * y_scale));
        p.drawLine(area.left(), y, area.right(), y);
    }
    const double interval = time_step();
    for (auto k = qint64(std::ceil(double(m_t0) / 1000.0 / interval)); k * interval * 1000.0 <= double(m_t1);
         ++k) {
        const int x =
            area.left() + int(std::lround((double(k) * interval * 1000.0 - double(m_t0)) * x_scale));
        if (x > area.right()) break;
        p.drawLine(x, area.top(), x, area.bottom());
    }
    p.setPen(palette().mid().color());
    p.drawRect(area.adjusted(0, 0, -1, -1));
    if (!m_times || first >= m_times->size()) return;

    // The lines: per pixel column the extremes of every shown channel, in the order they occurred,
    // joined from column to column. Each column is painted as the rows its part of the line
    // covers, so that a column looks the same whether it was painted with the whole plot or added
    // live, and the lines cost one small fill per column.
    const std::span<const qint64> times = std::span<const qint64>(*m_times).subspan(first);
    const qint64 span = m_t1 - m_t0;
    const int columns = area.width();
    std::vector<QRect> rects;
    rects.reserve(size_t(columns) + 1);
    p.setPen(Qt::NoPen);
    for (const Channel& channel : m_channels) {
        if (!channel.visible) continue;
        const std::vector<QPointF> points = decimate_min_max(
            times, std::span<const float>(*channel.values).subspan(first), m_t0, m_t1, columns);
        rects.clear();
        int column = -1;  // the column being collected, and its rows
        double top = 0.0;
        double bottom = 0.0;
        const auto cover = [&](int k, double y0, double y1) {
            if (k != column) {
                if (column >= 0) {
                    const int y = int(std::lround(top));
                    rects.emplace_back(area.left() + column, y, 1, int(std::lround(bottom)) - y + 1);
                }
                column = k;
                top = qMin(y0, y1);
                bottom = qMax(y0, y1);
            } else {
                top = qMin(top, qMin(y0, y1));
                bottom = qMax(bottom, qMax(y0, y1));
            }
        };
        int previous_column = -1;
        double previous_row = 0.0;
        for (const QPointF& point : points) {
            const int k = int((qRound64(point.x() * 1000.0) - m_t0) * columns / span);
            const double row = area.bottom() - (point.y() - m_y0) * y_scale;
            if (previous_column < 0 || k == previous_column) {
                cover(k, row, previous_column < 0 ? row : previous_row);
            } else {
                // From the previous point's column centre to this one's, half a column at each end.
                const double slope = (row - previous_row) / double(k - previous_column);
                for (int c = previous_column; c <= k; ++c) {
                    const double from = qMax(double(previous_column), c - 0.5) - previous_column;
                    const double to = qMin(double(k), c + 0.5) - previous_column;
                    cover(c, previous_row + slope * from, previous_row + slope * to);
                }
            }
            previous_column = k;
            previous_row = row;
        }
        if (column >= 0) cover(-1, 0.0, 0.0);  // the last column
        p.setBrush(channel.color);
        p.drawRects(rects.data(), int(rects.size()));
    }
    p.setBrush(Qt::NoBrush);
}

void StripPlot::paint_cache() {
    ++m_full_paints;
    const qreal ratio = devicePixelRatioF();
    if (m_cache.size() != size() * ratio) {
        m_cache = QPixmap(size() * ratio);
        m_cache.setDevicePixelRatio(ratio);
    }
    QPainter p(&m_cache);
    const QRect area = plot_rect();
    p.fillRect(rect(), palette().window());

    // The value range: the extremes of the shown channels in the shown time, with a little room
    // above and below; none below zero for values that never go below it.
    m_any = false;
    if (m_times) {
        const size_t n = m_times->size();
        const auto from = size_t(std::lower_bound(m_times->begin(), m_times->end(), m_t0) - m_times->begin());
        const auto to = size_t(std::lower_bound(m_times->begin(), m_times->end(), m_t1) - m_times->begin());
        for (const Channel& channel : m_channels) {
            if (!channel.visible || channel.values->size() < n || from >= to) continue;
            const auto [low, high] = std::minmax_element(channel.values->begin() + qsizetype(from),
                                                         channel.values->begin() + qsizetype(to));
            m_low = m_any ? qMin(m_low, double(*low)) : double(*low);
            m_high = m_any ? qMax(m_high, double(*high)) : double(*high);
            m_any = true;
        }
        m_painted_count = n;
        m_painted_last_ms = n > 0 ? m_times->back() : -1;
    }
    const double low = m_any ? m_low : 0.0;
    const double high = m_any ? m_high : 1.0;
    const double padding = qMax(0.02, (high - low) * 0.02);
    m_y_step = nice_interval(high - low + 2 * padding, qBound(2, area.height() / 30, 5));
    const double bottom = low >= 0.0 ? qMax(0.0, low - padding) : low - padding;
    m_y0 = std::floor(bottom / m_y_step) * m_y_step;
    m_y1 = qMax(std::ceil((high + padding) / m_y_step) * m_y_step, m_y0 + m_y_step);

    p.setClipRect(area);
    paint_area(p, area, 0);
    p.setClipping(false);

    // The value axis' labels, the unit turned along the axis.
    const QLocale locale = label_locale(this->locale());
    m_axis_labels.clear();
    const QFont labels = small_font();
    const QFontMetrics metrics(labels);
    p.setFont(labels);
    p.setPen(palette().windowText().color());
    const double y_scale = (area.height() - 1) / (m_y1 - m_y0);
    const int value_decimals = decimals_of(m_y_step);
    const int ticks = int(std::lround((m_y1 - m_y0) / m_y_step));
    for (int k = 0; k <= ticks; ++k) {
        const double value = m_y0 + k * m_y_step;
        const int y = area.bottom() - int(std::lround(k * m_y_step * y_scale));
        m_axis_labels << locale.toString(std::abs(value) < m_y_step / 2 ? 0.0 : value, 'f', value_decimals);
        p.drawText(QRect(0, y - metrics.height() / 2, area.left() - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, m_axis_labels.constLast());
    }
    p.save();
    p.translate(2, area.center().y());
    p.rotate(-90);
    p.drawText(QRect(-area.height() / 2, 0, area.height(), metrics.height()), Qt::AlignCenter,
               metrics.elidedText(m_unit, Qt::ElideRight, area.height()));
    p.restore();

    // The time axis' labels, in seconds.
    const double x_scale = double(area.width()) / double(m_t1 - m_t0);
    const double interval = time_step();
    const int time_decimals = decimals_of(interval);
    for (auto k = qint64(std::ceil(double(m_t0) / 1000.0 / interval)); k * interval * 1000.0 <= double(m_t1);
         ++k) {
        const double seconds = double(k) * interval;
        const int x = area.left() + int(std::lround((seconds * 1000.0 - double(m_t0)) * x_scale));
        if (x > area.right()) break;
        m_axis_labels << tr("%1 s").arg(locale.toString(seconds, 'f', time_decimals));
        p.drawText(QRect(x - 50, area.bottom() + 2, 100, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                   m_axis_labels.constLast());
    }

    // The legend right of the plot area: the shown channels with their colours.
    int y = area.top();
    for (const Channel& c : m_channels) {
        if (!c.visible) continue;
        const int middle = y + metrics.height() / 2;
        p.fillRect(area.right() + 8, middle - 1, kSwatchWidth, 3, c.color);
        p.drawText(QPoint(area.right() + 12 + kSwatchWidth, y + metrics.ascent()), c.name);
        y += metrics.height() + 2;
    }
    m_cache_stale = false;
    m_append_pending = false;
}

bool StripPlot::can_append(const std::vector<qint64>& times, qint64 t0, qint64 t1) const {
    // Only samples added after the painted ones, on the same axes: the painted part stays as it is.
    if (m_cache_stale || !m_any || &times != m_times || t0 != m_t0 || t1 != m_t1 || m_painted_count == 0 ||
        times.size() < m_painted_count || times[m_painted_count - 1] != m_painted_last_ms ||
        times.back() >= t1)
        return false;
    // Values beyond the painted extremes change the value axis.
    for (const Channel& channel : m_channels) {
        if (!channel.visible) continue;
        if (channel.values->size() < times.size()) return false;
        for (size_t i = m_painted_count; i < times.size(); ++i) {
            const double value = (*channel.values)[i];
            if (value < m_low || value > m_high) return false;
        }
    }
    return true;
}

QPair<int, int> StripPlot::append_columns(const std::vector<qint64>& times) const {
    // The last painted sample's column may get more samples, which moves the line from the column
    // of the sample before it (and any empty columns between) on: those columns are painted
    // again, up to the newest sample's column.
    const int columns = plot_rect().width();
    const qint64 span = m_t1 - m_t0;
    const auto column = [&](qint64 t) { return int((t - m_t0) * columns / span); };
    const int last = column(m_painted_last_ms);
    const qint64 last_start = m_t0 + (qint64(last) * span + columns - 1) / columns;
    const auto in_last = size_t(std::lower_bound(times.begin(), times.end(), last_start) - times.begin());
    const int from = in_last > 0 && times[in_last - 1] >= m_t0 ? column(times[in_last - 1]) : last;
    return {from, qMin(columns, column(times.back()) + 1)};
}

void StripPlot::paint_append() {
    const QRect area = plot_rect();
    const std::vector<qint64>& times = *m_times;
    const auto [from, to] = append_columns(times);
    // The line into column `from` starts in the column of the sample before it: from there on.
    const int columns = area.width();
    const qint64 span = m_t1 - m_t0;
    const qint64 from_start = m_t0 + (qint64(from) * span + columns - 1) / columns;
    auto first = size_t(std::lower_bound(times.begin(), times.end(), from_start) - times.begin());
    if (first > 0 && times[first - 1] >= m_t0) {
        const qint64 before = (times[first - 1] - m_t0) * columns / span;
        first = size_t(
            std::lower_bound(times.begin(), times.end(), m_t0 + (before * span + columns - 1) / columns) -
            times.begin());
    }
    QPainter p(&m_cache);
    p.setClipRect(QRect(area.left() + from, area.top(), to - from, area.height()));
    paint_area(p, area, first);
    m_painted_count = times.size();
    m_painted_last_ms = times.back();
    m_append_pending = false;
}

void StripPlot::paintEvent(QPaintEvent* event) {
    if (m_cache_stale || m_cache.size() != size() * devicePixelRatioF())
        paint_cache();
    else if (m_append_pending)
        paint_append();
    QPainter p(this);
    const qreal ratio = m_cache.devicePixelRatio();
    for (const QRect& rect : event->region())
        p.drawPixmap(rect, m_cache,
                     QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio));
    if (m_cursor >= 0 && m_cursor >= m_t0 && m_cursor <= m_t1) {
        const QRect area = plot_rect();
        p.setPen(QPen(Qt::red, 1));
        const int x = x_of(m_cursor);
        p.drawLine(x, area.top(), x, area.bottom());
    }
}

void StripPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit time_requested(time_at(event->position().toPoint().x()));
}

void StripPlot::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) emit time_requested(time_at(event->position().toPoint().x()));
}
