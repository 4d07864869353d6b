#include "app/lane_strip.h"

#include <QMouseEvent>
#include <QPainter>

#include "diagnostics/values/decimation.h"

namespace {
constexpr int kLaneHeight = 9;
const QColor kOn(0, 200, 0);
const QColor kOff(210, 210, 210);
}  // namespace

LaneStrip::LaneStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LaneStrip::set_samples(std::span<const qint64> times, std::span<const quint32> lanes, qint64 t0,
                            qint64 t1) {
    m_times = times;
    m_lanes = lanes;
    m_t0 = t0;
    m_t1 = qMax(t1, t0 + 1);
    update();
}

void LaneStrip::set_lanes(const QStringList& names, const QList<int>& bits) {
    m_names = names;
    m_bits = bits;
    setFixedHeight(sizeHint().height());
    update();
}

void LaneStrip::set_cursor(qint64 ms) {
    if (ms == m_cursor) return;
    // Only the old and the new cursor columns need repainting.
    const auto x_of = [&](qint64 t) { return m_left + int((t - m_t0) * m_width / (m_t1 - m_t0)); };
    if (m_cursor >= 0) update(x_of(m_cursor) - 1, 0, 3, height());
    m_cursor = ms;
    if (m_cursor >= 0) update(x_of(m_cursor) - 1, 0, 3, height());
}

void LaneStrip::set_plot_span(int left, int width) {
    if (left == m_left && width == m_width) return;
    m_left = left;
    m_width = qMax(1, width);
    update();
}

QSize LaneStrip::sizeHint() const {
    return QSize(400, int(m_bits.size()) * kLaneHeight + 4);
}

void LaneStrip::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    QFont small = font();
    small.setPixelSize(8);
    p.setFont(small);
    for (int lane = 0; lane < m_bits.size(); ++lane) {
        const int y = 2 + lane * kLaneHeight;
        p.setPen(palette().windowText().color());
        p.drawText(QRect(0, y - 1, m_left - 4, kLaneHeight), Qt::AlignRight | Qt::AlignVCenter,
                   m_names[lane]);
        const std::vector<quint8> columns =
            decimate_lane(m_times, m_lanes, m_bits[lane], m_t0, m_t1, m_width);
        for (int c = 0; c < int(columns.size()); ++c) {
            const quint8 seen = columns[size_t(c)];
            if (seen == 0) continue;
            const int x = m_left + c;
            if (seen == 3) {  // both states inside the column
                p.fillRect(x, y, 1, (kLaneHeight - 2) / 2, kOn);
                p.fillRect(x, y + (kLaneHeight - 2) / 2, 1, (kLaneHeight - 2) - (kLaneHeight - 2) / 2, kOff);
            } else {
                p.fillRect(x, y, 1, kLaneHeight - 2, seen == 1 ? kOn : kOff);
            }
        }
    }
    if (m_cursor >= 0) {
        const int x = m_left + int((m_cursor - m_t0) * m_width / (m_t1 - m_t0));
        p.setPen(QPen(Qt::red, 1));
        p.drawLine(x, 0, x, height());
    }
}

qint64 LaneStrip::time_at(int x) const {
    return m_t0 + qint64(qBound(0, x - m_left, m_width)) * (m_t1 - m_t0) / m_width;
}

void LaneStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit time_requested(time_at(event->position().toPoint().x()));
}

void LaneStrip::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) emit time_requested(time_at(event->position().toPoint().x()));
}
