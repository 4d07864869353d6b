/*
 * Shows on/off lanes over a time range from sample vectors that stay with the caller. set_samples
 * keeps pointers to them, and paintEvent turns them into one state per pixel column with
 * decimate_lane and hold_states, kept in m_columns until a setter or a resize marks them stale.
 * Painting then covers just the damaged rectangles, so moving the cursor costs little. Clicks and
 * drags run the opposite way: time_at turns x into a time, which leaves through time_requested
 * without moving the cursor here.
 */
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
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // damaged area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont LaneStrip::lane_font() const {
    QFont small = font();
    small.setPixelSize(kLaneFontPixels);
    return small;
}

void LaneStrip::set_samples(const std::vector<qint64>& times, const std::vector<quint32>& lanes, qint64 t0,
                            qint64 t1, bool added_only) {
    // x_of and hold_states work with t1 - t0, and x_of divides by it, so an empty or reversed
    // range is widened to 1 ms.
    t1 = qMax(t1, t0 + 1);
    // Live, between the steps of the shown minute, only samples are added: only their columns
    // (and those between, which hold the last state) change.
    const bool growing = added_only && !m_columns_stale && m_times == &times && m_lanes == &lanes &&
                         t0 == m_t0 && t1 == m_t1 && m_painted_count > 0 && times.size() >= m_painted_count &&
                         times[m_painted_count - 1] == m_painted_last_ms && times.back() < t1;
    m_times = &times;
    m_lanes = &lanes;
    m_t0 = t0;
    m_t1 = t1;
    if (!growing) {
        m_columns_stale = true;
        update();
    } else if (times.size() > m_painted_count) {
        // The columns are rebuilt in full at the next paint, but just the right part is repainted.
        // It starts at the last painted sample because that column may now hold both states. With
        // that sample at x 200 and the newest at 203, from is 199 and the width 6, covering 199 to
        // 204.
        m_columns_stale = true;
        const int from = x_of(m_painted_last_ms) - 1;
        update(QRect(from, 0, x_of(times.back()) - from + 2, height()));
    }
}

void LaneStrip::set_lanes(const QStringList& names, const QList<int>& bits) {
    m_names = names;
    m_bits = bits;
    m_columns_stale = true;
    // Needs m_bits already replaced, since sizeHint derives the height from it: 19 lanes give 19 *
    // 11 + 4 = 213 pixels.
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
    // Multiplies before dividing, in 64 bits, so no precision is lost early. With left 60, a plot
    // 600 wide and a range of 60000 ms, the time 30000 ms after m_t0 lands at 60 + 300 = 360. The
    // result is not clamped to the plot area.
    return m_left + int((ms - m_t0) * plot_width() / (m_t1 - m_t0));
}

void LaneStrip::set_cursor(qint64 ms) {
    if (ms == m_cursor) return;
    // Only the old and the new cursor columns need repainting.
    if (m_cursor >= 0) update(x_of(m_cursor) - 1, 0, 3, height());
    // The old column must be invalidated before this assignment and the new one after it, because
    // x_of is given m_cursor both times.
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

void LaneStrip::hold_states(std::vector<quint8>& columns, int bit) const {
    // A column narrower than the time between two polls may hold no sample: the lane keeps the
    // state of the sample before it there (between the first and the last sample only), instead
    // of a gap that looks like missing data.
    if (!m_times || m_times->empty()) return;
    const std::vector<qint64>& times = *m_times;
    const int count = int(columns.size());
    size_t next = 0;  // the first sample at or after the column's start
    for (int c = 0; c < count; ++c) {
        // Column starts rise with c, so next never moves back and one pass over the samples serves
        // the whole lane. At 600 columns for 60000 ms, column 10 starts 1000 ms after m_t0.
        const qint64 start = m_t0 + qint64(c) * (m_t1 - m_t0) / count;
        while (next < times.size() && times[next] < start) ++next;
        // Columns that already have a state stay as they are. No sample before the column, or none
        // from its start onwards, leaves it blank.
        if (columns[size_t(c)] != 0 || next == 0 || next == times.size()) continue;
        // Uses the codes paintEvent draws: 1 is on, 2 is off. With 100 ms columns and samples at
        // 950 and 1250 ms, columns 10 and 11 take the state seen at 950.
        columns[size_t(c)] = ((*m_lanes)[next - 1] >> bit) & 1 ? 1 : 2;
    }
}

void LaneStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The plot width sets the number of columns, so a resize makes the kept ones unusable.
    m_columns_stale = true;
}

void LaneStrip::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    p.setFont(lane_font());
    const int columns_shown = plot_width();
    if (m_columns_stale || int(m_columns.size()) != m_bits.size()) {
        m_columns.clear();
        for (const int bit : m_bits) {
            m_columns.push_back(m_times && m_lanes
                                    ? decimate_lane(*m_times, *m_lanes, bit, m_t0, m_t1, columns_shown)
                                    : std::vector<quint8>());
            hold_states(m_columns.back(), bit);
        }
        m_columns_stale = false;
        // Recorded here and not in set_samples, which compares against what the columns were
        // really made from when it decides whether samples were merely added.
        m_painted_count = m_times ? m_times->size() : 0;
        m_painted_last_ms = m_painted_count > 0 ? m_times->back() : -1;
    }
    const int bar = kLaneHeight - 3;
    // Only the columns inside the repainted rectangles (a cursor move repaints two narrow ones),
    // each lane as runs of equal columns.
    for (const QRect& rect : event->region()) {
        // Turns the rectangle into a half-open column range. With m_left 60, a cursor strip from x
        // 358 to 360 gives 298 and 301, so columns 298 to 300 are drawn.
        const int first_column = qBound(0, rect.left() - m_left, columns_shown);
        const int last_column = qBound(0, rect.right() + 1 - m_left, columns_shown);
        for (int lane = 0; lane < m_bits.size(); ++lane) {
            const int y = 2 + lane * kLaneHeight;
            if (rect.left() < m_left) {
                p.setPen(palette().windowText().color());
                p.drawText(QRect(0, y - 1, m_left - 6, kLaneHeight), Qt::AlignRight | Qt::AlignVCenter,
                           m_names[lane]);
            }
            const std::vector<quint8>& columns = m_columns[size_t(lane)];
            // A lane without samples has an empty vector; this limit then skips its bars while its
            // name is still drawn.
            const int end = qMin(last_column, int(columns.size()));
            for (int c = first_column; c < end;) {
                const quint8 seen = columns[size_t(c)];
                int run = c + 1;
                while (run < end && columns[size_t(run)] == seen) ++run;
                const int x = m_left + c;
                const int w = run - c;
                if (seen == 3) {  // both states inside each column
                    p.fillRect(x, y, w, bar / 2, kOn);
                    p.fillRect(x, y + bar / 2, w, bar - bar / 2, kOff);
                } else if (seen != 0) {
                    p.fillRect(x, y, w, bar, seen == 1 ? kOn : kOff);
                }
                c = run;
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
    // Inverse of x_of up to rounding, clamped to the plot: x left of it gives m_t0, x beyond its
    // right end gives m_t1.
    return m_t0 + qint64(qBound(0, x - m_left, plot_width())) * (m_t1 - m_t0) / plot_width();
}

void LaneStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit time_requested(time_at(event->position().toPoint().x()));
}

void LaneStrip::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries the held buttons in buttons(); button() names none there, so the test
    // from mousePressEvent would not work.
    if (event->buttons() & Qt::LeftButton) emit time_requested(time_at(event->position().toPoint().x()));
}
