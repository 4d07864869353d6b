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
    // Green and grey differ little in brightness: an "on" indicator also carries a dark ring, an
    // "off" one a thin grey rim, so the state reads without telling the colours apart.
    const bool on = m_fill != kIndicatorOff;
    const qreal ring = on ? 2.0 : 1.0;
    painter.setPen(QPen(on ? kIndicatorRing : QColor(128, 128, 128), ring));
    painter.setBrush(m_fill);
    // A circle centred in the cell, its ring inside the cell.
    const qreal d = qMin(width(), height()) - ring;
    painter.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}
