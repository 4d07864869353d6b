#include "app/lane_strip.h"

#include <QMouseEvent>
#include <QPainter>

#include "diagnostics/values/decimation.h"

namespace {
constexpr int kLaneHeight = 11;
constexpr int kLaneFontPixels = 9;
const QColor kOn(0, 190, 0);
const QColor kOff(215, 215, 215);
}  // namespace

LaneStrip::LaneStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont LaneStrip::lane_font() const {
    QFont small = font();
    small.setPixelSize(kLaneFontPixels);
    return small;
}

void LaneStrip::set_samples(const std::vector<qint64>& times, const std::vector<quint32>& lanes, qint64 t0,
                            qint64 t1) {
    m_times = &times;
    m_lanes = &lanes;
    m_t0 = t0;
    m_t1 = qMax(t1, t0 + 1);
    m_columns_stale = true;
    update();
}

void LaneStrip::set_lanes(const QStringList& names, const QList<int>& bits) {
    m_names = names;
    m_bits = bits;
    m_columns_stale = true;
    setFixedHeight(sizeHint().height());
    update();
}

int LaneStrip::label_width() const {
    const QFontMetrics metrics(lane_font());
    int widest = 0;
    for (const QString& name : m_names) widest = qMax(widest, metrics.horizontalAdvance(name));
    return widest + 4;
}

int LaneStrip::x_of(qint64 ms) const {
    return m_left + int((ms - m_t0) * plot_width() / (m_t1 - m_t0));
}

void LaneStrip::set_cursor(qint64 ms) {
    if (ms == m_cursor) return;
    // Only the old and the new cursor columns need repainting.
    if (m_cursor >= 0) update(x_of(m_cursor) - 1, 0, 3, height());
    m_cursor = ms;
    if (m_cursor >= 0) update(x_of(m_cursor) - 1, 0, 3, height());
}

void LaneStrip::set_plot_margins(int left, int right) {
    if (left == m_left && right == m_right) return;
    m_left = left;
    m_right = right;
    m_columns_stale = true;
    update();
}

QSize LaneStrip::sizeHint() const {
    return QSize(400, int(m_bits.size()) * kLaneHeight + 4);
}

void LaneStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_columns_stale = true;
}

void LaneStrip::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    p.setFont(lane_font());
    const int columns_shown = plot_width();
    if (m_columns_stale || int(m_columns.size()) != m_bits.size()) {
        m_columns.clear();
        for (const int bit : m_bits)
            m_columns.push_back(m_times && m_lanes
                                    ? decimate_lane(*m_times, *m_lanes, bit, m_t0, m_t1, columns_shown)
                                    : std::vector<quint8>());
        m_columns_stale = false;
    }
    // Only the columns inside the repainted region: a cursor move repaints three of them.
    const int first_column = qBound(0, event->rect().left() - m_left, columns_shown);
    const int last_column = qBound(0, event->rect().right() + 1 - m_left, columns_shown);
    const int bar = kLaneHeight - 3;
    for (int lane = 0; lane < m_bits.size(); ++lane) {
        const int y = 2 + lane * kLaneHeight;
        if (event->rect().left() < m_left) {
            p.setPen(palette().windowText().color());
            p.drawText(QRect(0, y - 1, m_left - 6, kLaneHeight), Qt::AlignRight | Qt::AlignVCenter,
                       m_names[lane]);
        }
        const std::vector<quint8>& columns = m_columns[size_t(lane)];
        for (int c = first_column; c < qMin(last_column, int(columns.size())); ++c) {
            const quint8 seen = columns[size_t(c)];
            if (seen == 0) continue;
            const int x = m_left + c;
            if (seen == 3) {  // both states inside the column
                p.fillRect(x, y, 1, bar / 2, kOn);
                p.fillRect(x, y + bar / 2, 1, bar - bar / 2, kOff);
            } else {
                p.fillRect(x, y, 1, bar, seen == 1 ? kOn : kOff);
            }
        }
    }
    if (m_cursor >= 0) {
        p.setPen(QPen(Qt::red, 1));
        const int x = x_of(m_cursor);
        p.drawLine(x, 0, x, height());
    }
}

qint64 LaneStrip::time_at(int x) const {
    return m_t0 + qint64(qBound(0, x - m_left, plot_width())) * (m_t1 - m_t0) / plot_width();
}

void LaneStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit time_requested(time_at(event->position().toPoint().x()));
}

void LaneStrip::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) emit time_requested(time_at(event->position().toPoint().x()));
}
