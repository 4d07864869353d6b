#pragma once

#include <QStringList>
#include <QWidget>
#include <span>

// On/off lanes over time (the 16 outputs and 3 inputs), painted per pixel column: green where the
// lane was on, grey where off, both halves where it changed inside the column. A click or drag
// asks for the time under the pointer; a cursor marks the shown frame.
class LaneStrip : public QWidget {
    Q_OBJECT
public:
    explicit LaneStrip(QWidget* parent = nullptr);

    // The samples to show over [t0, t1): times ascending, one bit per lane.
    void set_samples(std::span<const qint64> times_ms, std::span<const quint32> lanes, qint64 t0_ms,
                     qint64 t1_ms);
    void set_lanes(const QStringList& names, const QList<int>& bits);
    void set_cursor(qint64 ms);  // negative: none
    // The x where the plot area starts and its width, so the lanes line up with the charts.
    void set_plot_span(int left, int width);
    QSize sizeHint() const override;

signals:
    void time_requested(qint64 ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    qint64 time_at(int x) const;

    std::span<const qint64> m_times;
    std::span<const quint32> m_lanes;
    qint64 m_t0 = 0;
    qint64 m_t1 = 1;
    qint64 m_cursor = -1;
    int m_left = 60;
    int m_width = 100;
    QStringList m_names;
    QList<int> m_bits;
};
