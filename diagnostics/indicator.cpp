#include "diagnostics/indicator.h"

#include <QPainter>

Indicator::Indicator(QWidget* parent) : QWidget(parent) {}

void Indicator::set_fill_color(const QColor& colour) {
    if (m_fill == colour) return;
    m_fill = colour;
    update();
}

void Indicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setBrush(m_fill);
    // A circle centred in the cell.
    const int d = qMin(width(), height()) - 1;
    painter.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}
