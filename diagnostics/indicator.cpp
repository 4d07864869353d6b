#include "diagnostics/indicator.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

Indicator::Indicator(QWidget* parent) : QWidget(parent) {}

void Indicator::set_fill_color(const QColor& colour) {
    if (m_fill == colour) return;
    m_fill = colour;
    update();
}

void Indicator::paintEvent(QPaintEvent*) {
    // Nineteen indicators change many times a second and an antialiased circle costs far more than
    // copying its picture: each look (colour, size, screen scale) is drawn once.
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("quillon-indicator-%1-%2x%3-%4")
                            .arg(m_fill.rgba())
                            .arg(width())
                            .arg(height())
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap((QSizeF(size()) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        draw(picture, m_fill, size());
        QPixmapCache::insert(key, picture);
    }
    QPainter(this).drawPixmap(0, 0, picture);
}

void Indicator::draw(QPaintDevice& device, const QColor& fill, const QSize& size) {
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    // Green and grey differ little in brightness: an "on" indicator also carries a dark ring, an
    // "off" one a thin grey rim, so the state reads without telling the colours apart.
    const bool on = fill != kIndicatorOff;
    const qreal ring = on ? 2.0 : 1.0;
    painter.setPen(QPen(on ? kIndicatorRing : QColor(128, 128, 128), ring));
    painter.setBrush(fill);
    // A circle centred in the cell, its ring inside the cell.
    const qreal d = qMin(size.width(), size.height()) - ring;
    painter.drawEllipse(QRectF((size.width() - d) / 2.0, (size.height() - d) / 2.0, d, d));
}
