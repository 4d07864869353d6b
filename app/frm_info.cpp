/*
 * Draws and runs a small about dialog without a layout or image files: two pictures are painted
 * into pixmaps, and the labels and the button get fixed pixel positions. The constructor builds it
 * all once from the caption and maker data. A QLabel has no click signal, so the dialog filters
 * the events of its two link labels and passes a left release on to the click methods. These open
 * what the label shows, so the label text doubles as the link target. Each paint works the outline
 * out again from the current frame size and screen resolution.
 */
#include "app/frm_info.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "platform/shell.h"

namespace {

// A length in twips becomes pixels as twips * dpi / 1440; at 96 dpi, 95 twips give 6 pixels and
// 440 give 29.
constexpr double kTwipsPerInch = 1440.0;
constexpr int kOutlineRightTwips = 95;
constexpr int kOutlineBottomTwips = 440;
const QColor kOutlineColour(64, 64, 64);
constexpr double kHeadlinePoints = 12.0;
// A fraction of a point, hence setPointSizeF below: 9.75 points are 13 pixels at 96 dpi.
constexpr double kTextPoints = 9.75;

// A lamp with rays: the module's light outputs.
QPixmap lamp_picture() {
    QPixmap picture(frm_info::kPictureWidth, frm_info::kPictureHeight);
    // A new pixmap holds undefined pixels, so it is cleared before anything is drawn.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(230, 170, 0), 2));
    const QPointF centre(24, 22);
    for (int ray = 0; ray < 8; ++ray) {
        // Without save and restore the shift and turn would add up from ray to ray. Each ray
        // starts from the untouched coordinates, turned by 45 degrees more than the last; it runs
        // from 15 to 20 pixels off the centre, clear of the bulb's radius of 11.
        p.save();
        p.translate(centre);
        p.rotate(ray * 45.0);
        p.drawLine(QPointF(0, -15), QPointF(0, -20));
        p.restore();
    }
    // The focal point lies up and left of the centre, which puts the bright spot there. The radius
    // of 12 covers the whole bulb.
    QRadialGradient glow(centre, 12, QPointF(20, 18));
    glow.setColorAt(0, QColor(255, 255, 210));
    glow.setColorAt(1, QColor(255, 205, 40));
    p.setBrush(glow);
    p.setPen(QPen(QColor(150, 110, 0), 1));
    p.drawEllipse(centre, 11, 11);
    p.setBrush(QColor(150, 150, 150));
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.drawRect(QRectF(18, 34, 12, 10));
    for (int thread = 0; thread < 3; ++thread)
        p.drawLine(QPointF(18, 37 + 3 * thread), QPointF(30, 37 + 3 * thread));
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(21, 45, 6, 4));
    return picture;
}

// A servo with its horn: the module's servo outputs.
QPixmap servo_picture() {
    QPixmap picture(frm_info::kPictureWidth, frm_info::kPictureHeight);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 40, 90), 1));
    p.setBrush(QColor(40, 90, 180));
    p.drawRoundedRect(QRectF(8, 20, 32, 30), 3, 3);
    p.setBrush(QColor(30, 70, 150));
    p.drawRect(QRectF(3, 30, 42, 5));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(18, 20), 5, 5);
    QPainterPath horn;
    // Drawn after the hub so that the horn lies over it, still with the white brush.
    horn.moveTo(14, 20);
    horn.lineTo(18, 4);
    horn.lineTo(22, 20);
    horn.closeSubpath();
    p.drawPath(horn);
    p.setPen(QPen(QColor(200, 40, 40), 2));
    // The three leads start at the body's lower edge (20 + 30 = 50) and end at 57, inside the
    // picture's height of 59.
    p.drawLine(QPointF(24, 50), QPointF(24, 57));
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.drawLine(QPointF(20, 50), QPointF(20, 57));
    p.setPen(QPen(QColor(230, 170, 0), 2));
    p.drawLine(QPointF(28, 50), QPointF(28, 57));
    return picture;
}

QLabel* centred_label(QWidget* parent, const QString& text, double points, bool bold, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // Plain text keeps markup characters in the maker's data from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

QLabel* link_label(QWidget* parent, const QString& text, const QRect& geometry) {
    QLabel* label = centred_label(parent, text, kTextPoints, false, geometry);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QLabel* picture_label(QWidget* parent, const QPixmap& picture, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setPixmap(picture);
    // The pixmap stretches to the label; with the geometry used here it is shown at its own size.
    label->setScaledContents(true);
    label->setGeometry(geometry);
    return label;
}

}  // namespace

// CustomizeWindowHint drops the default title bar buttons, so just the hints listed here apply.
// The child widgets belong to the dialog and are deleted with it.
frm_info::frm_info(const QString& caption, const MakerSettings& maker, const QString& program_folder,
                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_program_folder(program_folder) {
    setWindowTitle(caption);
    setFixedSize(kWidth, kHeight);
    setModal(true);

    // The rows and the button share the middle x = 144 (8 + 272 / 2, 64 + 160 / 2, 104 + 80 / 2),
    // and the pictures stand evenly to either side; move them together.
    lab_programm = centred_label(this, caption, kHeadlinePoints, true, QRect(8, 8, 272, 26));
    // Each line of the maker's block ends with a line end, as the box has always shown it.
    const QString block =
        maker.name + QLatin1Char('\n') + maker.street + QLatin1Char('\n') + maker.town + QLatin1Char('\n');
    lab_name = centred_label(this, block, kTextPoints, false, QRect(64, 40, 160, 66));
    pic_links = picture_label(this, lamp_picture(), QRect(10, 44, kPictureWidth, kPictureHeight));
    pic_rechts = picture_label(this, servo_picture(), QRect(230, 44, kPictureWidth, kPictureHeight));
    lab_www = link_label(this, maker_web_address(maker.host), QRect(8, 110, 272, 18));
    lab_email = link_label(this, maker.email, QRect(8, 130, 272, 18));
    lab_www->installEventFilter(this);
    lab_email->installEventFilter(this);

    cmd_ok = new QPushButton(QStringLiteral("OK"), this);
    cmd_ok->setGeometry(104, 156, 80, 26);
    cmd_ok->setDefault(true);
    connect(cmd_ok, &QPushButton::clicked, this, &QDialog::accept);
}

void frm_info::lab_www_Click() {
    shell_open(lab_www->text(), m_program_folder);
}

void frm_info::lab_email_Click() {
    shell_open(QStringLiteral("mailto:") + lab_email->text(), m_program_folder);
}

bool frm_info::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first because the cast is valid for mouse events only.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lab_www) {
            lab_www_Click();
            // True ends the event here; the label itself does not see the release.
            return true;
        }
        if (watched == lab_email) {
            lab_email_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QRect frm_info::outline_rect() const {
    // The sizes count the window's frame, so the outline sits just inside the client area.
    const QSize outer = frameGeometry().size();
    const int right = outer.width() - qRound(kOutlineRightTwips * logicalDpiX() / kTwipsPerInch);
    const int bottom = outer.height() - qRound(kOutlineBottomTwips * logicalDpiY() / kTwipsPerInch);
    // QRect built from two points includes both corners, so its width() is right + 1.
    return QRect(QPoint(0, 0), QPoint(right, bottom));
}

void frm_info::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(kOutlineColour, 2));
    painter.setBrush(Qt::NoBrush);
    const QRect r = outline_rect();
    // The 1 taken off undoes that inclusive count: with right = 288 the width is 289, and the line
    // is drawn at x = 288.
    painter.drawRect(QRectF(r.left(), r.top(), r.width() - 1, r.height() - 1));
    painter.setPen(QPen(kOutlineColour, 1));
}
