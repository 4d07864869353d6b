#pragma once

#include <QColor>
#include <QWidget>

inline const QColor kIndicatorOn(0, 255, 0);
inline const QColor kIndicatorOff(192, 192, 192);
inline const QColor kIndicatorRing(0, 64, 0);  // the ring of an indicator that is on

// A solid-filled circular indicator shape; when on, it also wears a dark ring.
class Indicator : public QWidget {
    Q_OBJECT
public:
    explicit Indicator(QWidget* parent = nullptr);

    QColor fill_color() const { return m_fill; }
    void set_fill_color(const QColor& colour);

    // Draws an indicator of `fill` filling a cell of `size` on `device`.
    static void draw(QPaintDevice& device, const QColor& fill, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = kIndicatorOff;
};
