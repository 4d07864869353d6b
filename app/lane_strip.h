#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

// On/off lanes over time (the 16 outputs and 3 inputs), painted per pixel column: green where the
// lane was on, grey where off, both halves where it changed inside the column. A click or drag
// asks for the time under the pointer; a cursor marks the shown frame.
class LaneStrip : public QWidget {
    Q_OBJECT
public:
    explicit LaneStrip(QWidget* parent = nullptr);

    // The samples to show over [t0, t1): times ascending, one bit per lane. The vectors are read
    // when painting (they may grow in between) and must outlive the strip. `added_only`: the
    // samples shown before are all still there, unchanged (live): only new columns are painted.
    void set_samples(const std::vector<qint64>& times_ms, const std::vector<quint32>& lanes, qint64 t0_ms,
                     qint64 t1_ms, bool added_only = false);
    void set_lanes(const QStringList& names, const QList<int>& bits);
    const QStringList& lane_names() const { return m_names; }
    void set_cursor(qint64 ms);  // negative: none
    // The distance of the plot area from the left and the right edge, so that the lanes line up
    // with the charts above them.
    void set_plot_margins(int left, int right);
    // The width the lane names need left of the plot area.
    int label_width() const;
    // The time under x, within the shown range.
    qint64 time_at(int x) const;
    // The x of a time (the first pixel column of the plot area is `left`).
    int x_of(qint64 ms) const;
    QSize sizeHint() const override;

signals:
    void time_requested(qint64 ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int plot_width() const { return qMax(1, width() - m_left - m_right); }
    QFont lane_font() const;
    void hold_states(std::vector<quint8>& columns, int bit) const;

    const std::vector<qint64>* m_times = nullptr;
    const std::vector<quint32>* m_lanes = nullptr;
    qint64 m_t0 = 0;
    qint64 m_t1 = 1;
    qint64 m_cursor = -1;
    int m_left = 60;
    int m_right = 100;
    // Per lane and pixel column what decimate_lane found, kept until the samples or the size change.
    std::vector<std::vector<quint8>> m_columns;
    bool m_columns_stale = true;
    // The samples the columns were made of: their count and the last one's time.
    size_t m_painted_count = 0;
    qint64 m_painted_last_ms = -1;
    QStringList m_names;
    QList<int> m_bits;
};
