#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;
#include <vector>

// A strip chart of a few channels over time, painted by hand: per pixel column the minimum and the
// maximum of every channel (decimate_min_max) joined into one polyline per channel, a value axis
// on the left with the unit, a time axis below, the channels' names on the right and a cursor on
// the shown frame. Everything but the cursor is painted into a cache when the samples, the range
// or the size change; a cursor move repaints two narrow columns from it. A click or drag asks for
// the time under the pointer.
class StripPlot : public QWidget {
    Q_OBJECT
public:
    StripPlot(QString unit, int decimals, QWidget* parent = nullptr);

    // A channel's values, one per time; read when painting (they may grow in between) and must
    // outlive the plot.
    void add_channel(const QString& name, const QColor& color, const std::vector<float>& values);
    void set_channel_visible(int channel, bool visible);
    // The texts a language switch changes: the unit beside the value axis, a channel's name.
    void set_unit(const QString& unit);
    void set_channel_name(int channel, const QString& name);
    const QString& unit() const { return m_unit; }
    const QString& channel_name(int channel) const { return m_channels[size_t(channel)].name; }
    bool channel_visible(int channel) const { return m_channels[size_t(channel)].visible; }
    int channel_count() const { return int(m_channels.size()); }
    bool any_channel_visible() const;
    // The sample times (ascending, ms) and the time range [t0, t1) to show; read like the values.
    // `added_only`: the samples shown before are all still there, unchanged, in front of the
    // times (live): the plot then paints only what was added when it can.
    void set_samples(const std::vector<qint64>& times_ms, qint64 t0_ms, qint64 t1_ms,
                     bool added_only = false);
    void set_cursor(qint64 ms);  // negative: none
    qint64 cursor_ms() const { return m_cursor; }
    // The distance of the plot area from the left and the right edge, so that the plots line up.
    void set_plot_margins(int left, int right);
    // The room the value labels and the unit need on the left, the legend on the right.
    int needed_left() const;
    int needed_right() const;

    qint64 shown_from_ms() const { return m_t0; }
    qint64 shown_to_ms() const { return m_t1; }
    // The value range of the axis, as of the last paint.
    double value_min() const { return m_y0; }
    double value_max() const { return m_y1; }
    // The plot area in the plot's coordinates.
    QRect plot_rect() const;
    // The time under x, within the shown range; the x of a time.
    qint64 time_at(int x) const;
    int x_of(qint64 ms) const;
    // How often everything but the cursor was painted (for benches and tests).
    int full_paints() const { return m_full_paints; }
    // The value axis' labels, then the time axis' labels, as last painted.
    const QStringList& axis_labels() const { return m_axis_labels; }

    QSize sizeHint() const override { return QSize(400, 150); }
    QSize minimumSizeHint() const override { return QSize(200, 90); }

signals:
    void time_requested(qint64 ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Channel {
        QString name;
        QColor color;
        const std::vector<float>* values = nullptr;
        bool visible = true;
    };

    void invalidate();
    // Paints everything but the cursor into the cache.
    void paint_cache();
    // Paints the plot area (background, grid, frame, lines from sample `first` on) within the
    // painter's clip.
    void paint_area(QPainter& p, const QRect& area, size_t first) const;
    bool can_append(const std::vector<qint64>& times, qint64 t0, qint64 t1) const;
    // The columns [from, to) that samples added since the last paint change.
    QPair<int, int> append_columns(const std::vector<qint64>& times) const;
    // Paints the samples added since the last paint into the cache.
    void paint_append();
    double time_step() const;
    QFont small_font() const;
    int axis_height() const;

    QString m_unit;
    int m_decimals;
    std::vector<Channel> m_channels;
    const std::vector<qint64>* m_times = nullptr;
    qint64 m_t0 = 0;
    qint64 m_t1 = 1;
    qint64 m_cursor = -1;
    int m_left = 60;
    int m_right = 100;
    double m_y0 = 0.0;
    double m_y1 = 1.0;
    double m_y_step = 0.2;
    // The painted samples: their count, the last one's time and the extremes of their values.
    size_t m_painted_count = 0;
    qint64 m_painted_last_ms = -1;
    double m_low = 0.0;
    double m_high = 0.0;
    bool m_any = false;
    QPixmap m_cache;
    bool m_cache_stale = true;
    bool m_append_pending = false;  // samples were added since the last paint
    int m_full_paints = 0;
    QStringList m_axis_labels;
};
