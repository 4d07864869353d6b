#include "diagnostics/picture_box.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "common/number_text.h"

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_image = QImage(1, 1, QImage::Format_RGB32);
    m_image.fill(m_back);
}

// One surface pixel per screen pixel: a surface of the box's logical size would be scaled up on a
// scaled screen (QT_SCALE_FACTOR, high-DPI) and its text drawn smeared.
QSize PictureBox::surface_size() const {
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void PictureBox::set_back_color(const QColor& colour) {
    m_back = colour;
    m_bar_drawn = false;
    // The box may not have been shown (and resized) yet: the surface always has the box's size.
    if (m_image.size() != surface_size() && !size().isEmpty()) {
        m_image = QImage(surface_size(), QImage::Format_RGB32);
        m_image.setDevicePixelRatio(devicePixelRatioF());
    }
    m_image.fill(m_back);
    update();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_image.size() != surface_size() && !size().isEmpty()) {
        QImage resized(surface_size(), QImage::Format_RGB32);
        resized.setDevicePixelRatio(devicePixelRatioF());
        resized.fill(m_back);
        QPainter painter(&resized);
        painter.drawImage(0, 0, m_image);
        m_image = resized;
        m_bar_drawn = false;
    }
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

int servo_bar_fill(const QString& value) {
    QString number = value;
    normalise_decimal_point(number);
    const double ms = number_from_text(number);
    return int(std::clamp<qint64>(round_half_even((ms - 1.0) * 100.0), 0, 100));
}

void draw_prop(PictureBox* pic, const QString& value) {
    // The same value on the same surface gives the same picture: nothing to draw or repaint.
    if (pic->bar_drawn() && pic->tag() == value) return;
    pic->set_tag(value);
    pic->set_fore_color(kServoBarColour);
    pic->set_back_color(Qt::white);
    const int fill = servo_bar_fill(value);

    QImage& image = pic->image();
    // Drawn in the box's own (logical) units; the painter maps them to the surface's pixels.
    const int width = pic->width();
    const int height = pic->height();
    // The text is shaped once, for its width and for drawing it.
    QTextLayout layout(value, pic->font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const QFontMetrics metrics(pic->font());
    const int text_width = line.isValid() ? qRound(line.naturalTextWidth()) : 0;
    const int text_height = metrics.height();
    const int x = int(width / 2.0 - text_width / 2.0 - 2);
    const int y = int(height / 2.0 - text_height / 2.0 - 2);

    QPainter painter(&image);
    painter.fillRect(QRect(x, y, text_width, text_height), pic->back_color());
    // NOT-XOR of pen and surface: on the freshly cleared white box this leaves the bar colour.
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    if (fill > 0) {
        painter.fillRect(QRect(QPoint(0, 0), QPoint(width * fill / 100, height)), pic->fore_color());
    } else {
        painter.fillRect(pic->rect(), pic->back_color());
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::black);
    // As text drawn into a rectangle: clipped to it only when it does not fit.
    if (line.isValid() && (line.naturalTextWidth() > text_width || line.height() > text_height))
        painter.setClipRect(QRect(x, y, text_width, text_height));
    layout.draw(&painter, QPointF(x, y));
    painter.end();
    pic->set_bar_drawn();
    pic->update();
}
