/*
 * Paints the toolbar icons and the program icon in code, without image files. toolbar_icon() picks
 * a drawing function by key, and each one starts from blank(); draw_page() and draw_floppy()
 * supply the shapes that two icons have in common. Shapes are painted back to front, so the order
 * of the calls decides what covers what.
 */
#include "app/toolbar_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Drawn on a 32 x 32 grid; the icon scales it down for the 16-pixel toolbar.
constexpr int kGrid = 32;

// A new QPixmap has undefined pixels, so it must be filled before anything is painted on it.
QPixmap blank() {
    QPixmap pixmap(kGrid, kGrid);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The outline cuts the top right corner from (20, 2) to (27, 9), and the fold fills the triangle
// below that cut. The fold's path stays open because the outline has already drawn its diagonal.
// The pen and brush are left changed, so callers set their own afterwards.
void draw_page(QPainter& p, const QColor& fill) {
    QPainterPath page;
    page.moveTo(6, 2);
    page.lineTo(20, 2);
    page.lineTo(27, 9);
    page.lineTo(27, 30);
    page.lineTo(6, 30);
    page.closeSubpath();
    p.setPen(QPen(QColor(70, 70, 70), 1.6));
    p.setBrush(fill);
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(20, 2);
    fold.lineTo(20, 9);
    fold.lineTo(27, 9);
    p.setBrush(QColor(210, 210, 210));
    p.drawPath(fold);
}

// The label ends at y = 17 + 12 = 29, flush with the lower edge of the body, and the shutter hangs
// from the top edge at y = 3. Leaves its thin grey pen set on the painter.
void draw_floppy(QPainter& p, const QColor& body) {
    p.setPen(QPen(QColor(30, 40, 70), 1.6));
    p.setBrush(body);
    QPainterPath disk;
    disk.moveTo(3, 3);
    disk.lineTo(25, 3);
    disk.lineTo(29, 7);
    disk.lineTo(29, 29);
    disk.lineTo(3, 29);
    disk.closeSubpath();
    p.drawPath(disk);
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(QRectF(8, 3, 15, 10));  // shutter
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(18, 5, 3, 6));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 17, 18, 12));  // label
    p.setPen(QPen(QColor(150, 150, 150), 1.2));
    p.drawLine(QPointF(10, 21), QPointF(22, 21));
    p.drawLine(QPointF(10, 25), QPointF(22, 25));
}

QPixmap draw_new() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw_page(p, Qt::white);
    // A star: something new.
    p.setPen(QPen(QColor(230, 160, 0), 2.4, Qt::SolidLine, Qt::RoundCap));
    // The diagonal arms use 3.5 each way, a length of about 4.95, to match the straight arms of 5.
    const QPointF c(12, 20);
    p.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
    p.drawLine(c + QPointF(0, -5), c + QPointF(0, 5));
    p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
    p.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, -3.5));
    return pixmap;
}

QPixmap draw_open() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 85, 10), 1.6));
    p.setBrush(QColor(226, 180, 70));
    QPainterPath back;
    back.moveTo(2, 7);
    back.lineTo(11, 7);
    back.lineTo(14, 10);
    back.lineTo(26, 10);
    back.lineTo(26, 27);
    back.lineTo(2, 27);
    back.closeSubpath();
    p.drawPath(back);
    // The front is painted over the back and shares its bottom corners (2, 27) and (26, 27); its
    // top edge is shifted right, to 8 to 31, so the folder seems to stand open.
    p.setBrush(QColor(250, 212, 110));
    QPainterPath front;
    front.moveTo(2, 27);
    front.lineTo(8, 15);
    front.lineTo(31, 15);
    front.lineTo(26, 27);
    front.closeSubpath();
    p.drawPath(front);
    return pixmap;
}

QPixmap draw_save() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw_floppy(p, QColor(50, 90, 170));
    return pixmap;
}

QPixmap draw_save_as() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At 0.85 the disk's far edge moves from 29 to about 24.7, which frees the lower right corner
    // for the pencil. The restore keeps the scale from reaching the pencil as well.
    p.save();
    p.scale(0.85, 0.85);
    draw_floppy(p, QColor(50, 90, 170));
    p.restore();
    // A pencil across the corner: save under a new name.
    p.translate(22, 22);
    // The pencil is laid out upright around the origin with its tip at (0, 10). Turned by -45
    // degrees and moved by 22, the tip lands near (29, 29) and the other end near (12, 12).
    p.rotate(-45);
    p.setPen(QPen(QColor(60, 40, 0), 1.2));
    p.setBrush(QColor(250, 190, 40));
    p.drawRect(QRectF(-3, -12, 6, 16));
    QPainterPath tip;
    tip.moveTo(-3, 4);
    tip.lineTo(3, 4);
    tip.lineTo(0, 10);
    tip.closeSubpath();
    p.setBrush(QColor(240, 210, 160));
    p.drawPath(tip);
    p.setBrush(QColor(230, 110, 110));
    // Starts at -14 and reaches -11, so it overlaps the shaft's end at -12 and leaves no gap.
    p.drawRect(QRectF(-3, -14, 6, 3));
    return pixmap;
}

QPixmap draw_cable() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A cable from a USB plug to the module, and an arrow: configuration goes to the module.
    p.setPen(QPen(QColor(40, 40, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
    // With a brush set, drawPath() would fill the open curve as if it were closed.
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    // Both ends lie inside shapes painted later, (9, 9) in the plug and (22, 22) in the module, so
    // the cable seems to come out of them.
    cable.moveTo(9, 9);
    cable.cubicTo(9, 24, 22, 10, 22, 22);
    p.drawPath(cable);
    p.setPen(QPen(QColor(40, 40, 40), 1.4));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(4, 2, 10, 8));  // plug
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(6, 4, 2, 2));
    p.drawRect(QRectF(10, 4, 2, 2));
    p.setBrush(QColor(20, 120, 60));
    p.drawRoundedRect(QRectF(15, 21, 15, 9), 2, 2);  // the module
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 40));
    p.drawEllipse(QRectF(18, 24, 3, 3));
    p.drawEllipse(QRectF(24, 24, 3, 3));
    p.setBrush(QColor(200, 30, 30));
    // Symmetric about y = 6: the shaft spans 3 to 9, the head 0.5 to 11.5 with its point at (31,
    // 6).
    QPainterPath arrow;
    arrow.moveTo(19, 3);
    arrow.lineTo(26, 3);
    arrow.lineTo(26, 0.5);
    arrow.lineTo(31, 6);
    arrow.lineTo(26, 11.5);
    arrow.lineTo(26, 9);
    arrow.lineTo(19, 9);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return pixmap;
}

QPixmap draw_pdf() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw_page(p, Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 20, 20));
    // The band runs from x = 3 to 29 and so juts out beyond the page, which spans 6 to 27.
    p.drawRect(QRectF(3, 15, 26, 11));
    QFont font;
    // A pixel size, unlike a point size, does not depend on the screen's resolution, so the text
    // keeps fitting the band of 11 rows.
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    // Text is drawn with the pen, which was switched off for the band.
    p.setPen(Qt::white);
    p.drawText(QRectF(3, 15, 26, 11), Qt::AlignCenter, QStringLiteral("PDF"));
    return pixmap;
}

}  // namespace

// Keys must match exactly, including case; an unknown key gives a null icon. The icon is painted
// anew on each call.
QIcon toolbar_icon(const QString& key) {
    if (key == QLatin1String("New")) return QIcon(draw_new());
    if (key == QLatin1String("Open")) return QIcon(draw_open());
    if (key == QLatin1String("Save")) return QIcon(draw_save());
    if (key == QLatin1String("Save_as")) return QIcon(draw_save_as());
    if (key == QLatin1String("Datenkabel")) return QIcon(draw_cable());
    if (key == QLatin1String("PDF")) return QIcon(draw_pdf());
    return QIcon();
}

QIcon program_icon() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(10, 60, 30), 1.5));
    p.setBrush(QColor(20, 120, 60));
    p.drawRoundedRect(QRectF(2, 6, 28, 20), 3, 3);
    p.setPen(Qt::NoPen);
    const QColor lights[] = {QColor(255, 220, 40), QColor(255, 120, 0), QColor(80, 160, 255)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(lights[i]);
        // The lights start at x = 6, 14 and 22; being 6 wide, they stand 2 apart and the last ends
        // at 28, inside the body's edge at 30.
        p.drawEllipse(QRectF(6 + i * 8, 12, 6, 6));
    }
    return QIcon(pixmap);
}
