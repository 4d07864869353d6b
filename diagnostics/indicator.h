#pragma once

#include <QColor>
#include <QWidget>

inline const QColor kIndicatorOn(0, 255, 0);
inline const QColor kIndicatorOff(192, 192, 192);

// A solid-filled circular indicator shape.
class Indicator : public QWidget {
    Q_OBJECT
public:
    explicit Indicator(QWidget* parent = nullptr);

    QColor fill_color() const { return m_fill; }
    void set_fill_color(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = kIndicatorOff;
};
