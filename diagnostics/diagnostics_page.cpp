#include "diagnostics/diagnostics_page.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "common/procedure_host.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/display_format.h"

namespace {
constexpr int kRowHeight = 16;
constexpr int kFirstRow = 16;
constexpr int kLabelHeight = 17;
constexpr int kIndicatorWidth = 17;
constexpr int kIndicatorHeight = 13;

int row_y(int row) {
    return kFirstRow + row * kRowHeight;
}

// Live values repeat from poll to poll; an unchanged text needs no repaint. A field no frame has
// reached has an empty text and stays as it is.
void show_text(QLineEdit* box, const QString& text) {
    if (text.isEmpty()) return;
    if (box->text() != text) box->setText(text);
}

// The frames of the page's group boxes, each drawn once into a picture and then copied. The values
// inside are not opaque: every repaint of a value repaints the part of each box around it, and the
// style draws a box's frame and title (shaping the title's text, loading the frame's image) at
// many times the cost of the value. A box is drawn anew when anything its style draws changes.
class GroupBoxPictures : public QObject {
public:
    using QObject::QObject;

    void add(QGroupBox* box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* box = static_cast<QGroupBox*>(watched);
        Picture& picture = m_pictures[box];
        QStyleOptionGroupBox option;
        (box->*style_option())(&option);
        const qreal ratio = box->devicePixelRatioF();
        if (picture.pixmap.isNull() || !same_picture(picture, option, box, ratio)) {
            picture.option = option;
            picture.style = box->style();
            picture.font = box->font();
            picture.pixmap = QPixmap((QSizeF(box->size()) * ratio).toSize());
            picture.pixmap.setDevicePixelRatio(ratio);
            picture.pixmap.fill(Qt::transparent);
            QPainter painter(&picture.pixmap);
            // As a painter on the box itself starts.
            painter.setFont(box->font());
            painter.setPen(box->palette().color(box->foregroundRole()));
            painter.setBackground(box->palette().brush(box->backgroundRole()));
            box->style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, box);
        }
        QPainter painter(box);
        painter.setClipRegion(static_cast<QPaintEvent*>(event)->region());
        painter.drawPixmap(0, 0, picture.pixmap);
        return true;  // the box's own painting is the picture
    }

private:
    struct Picture {
        QPixmap pixmap;
        QStyleOptionGroupBox option;
        const QStyle* style = nullptr;
        QFont font;
    };

    // The box's own style option (protected in QGroupBox, reached through a member pointer).
    using StyleOption = void (QGroupBox::*)(QStyleOptionGroupBox*) const;
    struct Access : QGroupBox {
        static StyleOption get() { return &Access::initStyleOption; }
    };
    static StyleOption style_option() { return Access::get(); }

    static bool same_picture(const Picture& p, const QStyleOptionGroupBox& o, const QGroupBox* box,
                             qreal ratio) {
        const QStyleOptionGroupBox& was = p.option;
        return p.pixmap.devicePixelRatio() == ratio && p.style == box->style() && p.font == box->font() &&
               was.rect == o.rect && was.state == o.state && was.direction == o.direction &&
               was.palette == o.palette && was.fontMetrics == o.fontMetrics && was.text == o.text &&
               was.textAlignment == o.textAlignment && was.textColor == o.textColor &&
               was.subControls == o.subControls && was.activeSubControls == o.activeSubControls &&
               was.features == o.features && was.lineWidth == o.lineWidth &&
               was.midLineWidth == o.midLineWidth;
    }

    QHash<const QObject*, Picture> m_pictures;
};

// The data box's lines are replaced one by one, and only those that changed: setting the whole text
// would build the document anew and lay out every line on every redraw. `text` is the display's
// text (lines separated by CR LF).
void show_lines(QPlainTextEdit* box, const QString& text) {
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QTextDocument* document = box->document();
    if (document->blockCount() != lines.size()) {
        box->setPlainText(text);
        return;
    }
    QTextCursor cursor(document);
    bool editing = false;
    QTextBlock block = document->firstBlock();
    for (const QString& line : lines) {
        if (block.text() != line) {
            if (!editing) cursor.beginEditBlock();
            editing = true;
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.insertText(line);
        }
        block = block.next();
    }
    if (editing) cursor.endEditBlock();
}

QGroupBox* frame(QWidget* parent, const QString& caption, int x, int y, int w, int h) {
    auto* box = new QGroupBox(caption, parent);
    box->setGeometry(x, y, w, h);
    return box;
}

QLabel* label(QWidget* parent, const QString& caption, int x, int y, int w) {
    auto* lab = new QLabel(caption, parent);
    lab->setGeometry(x, y, w, kLabelHeight);
    return lab;
}

QLineEdit* value_box(QWidget* parent, int row) {
    auto* box = new QLineEdit(parent);
    box->setGeometry(112, row_y(row), 49, 19);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setReadOnly(true);
    return box;
}

Indicator* indicator(QWidget* parent, int x, int row) {
    auto* shape = new Indicator(parent);
    shape->setGeometry(x, row_y(row) + 2, kIndicatorWidth, kIndicatorHeight);
    return shape;
}
}  // namespace

DiagnosticsPage::DiagnosticsPage(QGroupBox* fra) : fra_diagnose(fra) {
    fra_diagnose->setTitle(QStringLiteral("Diagnose"));
    fra_diagnose->resize(kWidth, kHeight);

    fra_diagnose_servo = frame(fra, QStringLiteral("Servo-Ausgänge"), 8, 16, 249, 89);
    for (int i = 0; i < 4; ++i) {
        label(fra_diagnose_servo, QStringLiteral("Servo %1:").arg(i + 1), 8, row_y(i), 48);
        pic_servo[i] = new PictureBox(fra_diagnose_servo);
        pic_servo[i]->setGeometry(56, row_y(i), 73, 17);
        QFont bar_font = pic_servo[i]->font();
        bar_font.setPixelSize(10);
        pic_servo[i]->setFont(bar_font);
        pic_servo[i]->set_back_color(Qt::white);
    }

    fra_diagnose_motor = frame(fra, QStringLiteral("Motor"), 8, 112, 249, 89);
    label1[9] = label(fra_diagnose_motor, QStringLiteral("Geschwindigkeit:"), 8, row_y(0), 104);
    txt_speed = value_box(fra_diagnose_motor, 0);
    label(fra_diagnose_motor, QStringLiteral("PWM:"), 8, row_y(1), 104);
    txt_pwm = value_box(fra_diagnose_motor, 1);
    label1[1] = label(fra_diagnose_motor, QStringLiteral("Brems-PWM:"), 8, row_y(2), 104);
    txt_bremspwm = value_box(fra_diagnose_motor, 2);
    label1[0] = label(fra_diagnose_motor, QStringLiteral("Strom:"), 8, row_y(3), 104);
    txt_m_strom = value_box(fra_diagnose_motor, 3);

    fra_diagnose_diverses = frame(fra, QStringLiteral("Diverses"), 8, 208, 249, 105);
    label(fra_diagnose_diverses, QStringLiteral("Firmware:"), 8, row_y(0), 104);
    txt_firmware = value_box(fra_diagnose_diverses, 0);
    label1[5] = label(fra_diagnose_diverses, QStringLiteral("Fehlercode:"), 8, row_y(1), 104);
    txt_fehler = value_box(fra_diagnose_diverses, 1);
    label1[8] = label(fra_diagnose_diverses, QStringLiteral("Ausgangsstrom:"), 8, row_y(2), 104);
    txt_a_strom = value_box(fra_diagnose_diverses, 2);
    label(fra_diagnose_diverses, QStringLiteral("Road-Train ID:"), 8, row_y(3), 104);
    txt_roadtrain_id = value_box(fra_diagnose_diverses, 3);
    label1[6] = label(fra_diagnose_diverses, QStringLiteral("Sensor:"), 8, row_y(4), 104);
    txt_sensor = value_box(fra_diagnose_diverses, 4);
    label1[6]->hide();
    txt_sensor->hide();

    fra_diagnose_ausgaenge = frame(fra, QStringLiteral("Ausgänge"), 264, 16, 241, 185);
    for (int n = 1; n <= DiagnosticFrame::kOutputCount; ++n) {
        const bool left = n <= 8;
        const int row = (n - 1) % 8;
        // The right column's two-digit captions take 8 px more, up to their indicators.
        label1[21 + n] = label(fra_diagnose_ausgaenge, QStringLiteral("Ausgang %1:").arg(n), left ? 8 : 136,
                               row_y(row), left ? 64 : 72);
        Shape1[n] = indicator(fra_diagnose_ausgaenge, left ? 72 : 208, row);
    }
    chk_test = new QCheckBox(QStringLiteral("Test"), fra_diagnose_ausgaenge);
    chk_test->setGeometry(8, 160, 97, 17);

    fra_diagnose_inputs = frame(fra, QStringLiteral("Eingänge"), 264, 208, 241, 105);
    label1[13] = label(fra_diagnose_inputs, QStringLiteral("Motor hoch:"), 8, row_y(0), 190);
    Shape1[17] = indicator(fra_diagnose_inputs, 208, 0);
    label1[18] = label(fra_diagnose_inputs, QStringLiteral("Motor runter:"), 8, row_y(1), 190);
    Shape1[18] = indicator(fra_diagnose_inputs, 208, 1);
    label(fra_diagnose_inputs, QStringLiteral("IR / Sensor:"), 8, row_y(2), 190);
    Shape1[19] = indicator(fra_diagnose_inputs, 208, 2);

    fra_diagnose_nautic = frame(fra, QStringLiteral("Daten"), 512, 208, 241, 105);
    txt_nautic = new QPlainTextEdit(fra_diagnose_nautic);
    txt_nautic->setGeometry(8, 16, 225, 65);
    txt_nautic->setReadOnly(true);
    // Its text changes with every frame: no edit is kept for undoing.
    txt_nautic->setUndoRedoEnabled(false);
    txt_nautic->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Three lines of ten three-digit values fit the box in a small fixed-pitch font.
    QFont data_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    data_font.setPixelSize(9);
    txt_nautic->setFont(data_font);
    txt_nautic->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_nautic->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_nautic->document()->setDocumentMargin(2);

    fra_diagnose_record = frame(fra, QStringLiteral("Diagnose-Aufzeichnung"), 512, 16, 241, 185);
    cmd_diagnose_record = new QPushButton(QStringLiteral("Aufzeichnung starten"), fra_diagnose_record);
    cmd_diagnose_record->setObjectName(QStringLiteral("cmd_diagnose_record"));
    cmd_diagnose_record->setGeometry(48, 24, 145, 25);
    cmd_diagnose_record->setEnabled(false);
    cmd_diagnose_play = new QPushButton(QStringLiteral("Aufzeichnung abspielen"), fra_diagnose_record);
    cmd_diagnose_play->setObjectName(QStringLiteral("cmd_diagnose_play"));
    cmd_diagnose_play->setGeometry(48, 56, 145, 25);
    sli_diagnose = new QSlider(Qt::Horizontal, fra_diagnose_record);
    sli_diagnose->setGeometry(8, 88, 225, 25);
    sli_diagnose->setRange(1, 1);
    sli_diagnose->setSingleStep(1);
    sli_diagnose->setEnabled(false);
    lab_time = label(fra_diagnose_record, QStringLiteral("000.0 s"), 96, 112, 49);
    lab_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lab_aufzeichnung = label(fra_diagnose_record, QString(), 40, 128, 169);
    lab_aufzeichnung->setAlignment(Qt::AlignCenter);

    cmd_start_diagnose = new QPushButton(QStringLiteral("Diagnose starten"), fra);
    cmd_start_diagnose->setObjectName(QStringLiteral("cmd_start_diagnose"));
    cmd_start_diagnose->setGeometry(312, 328, 145, 25);
    cmd_charts = new QPushButton(QObject::tr("Charts"), fra);
    cmd_charts->setObjectName(QStringLiteral("cmd_charts"));
    cmd_charts->setGeometry(465, 328, 97, 25);
    lab_link_health = new QLabel(fra);
    lab_link_health->setObjectName(QStringLiteral("lab_link_health"));
    // Under the buttons across the whole page: a device path (/dev/serial/by-id/...) cannot wrap.
    lab_link_health->setGeometry(8, 360, 745, 28);
    lab_link_health->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont health_font = lab_link_health->font();
    health_font.setPixelSize(10);
    lab_link_health->setFont(health_font);

    auto* pictures = new GroupBoxPictures(fra);
    for (QGroupBox* box :
         {fra_diagnose, fra_diagnose_servo, fra_diagnose_motor, fra_diagnose_diverses, fra_diagnose_ausgaenge,
          fra_diagnose_inputs, fra_diagnose_nautic, fra_diagnose_record})
        pictures->add(box);
}

std::array<QGroupBox*, 6> DiagnosticsPage::value_frames() const {
    return {fra_diagnose_servo,     fra_diagnose_motor,  fra_diagnose_diverses,
            fra_diagnose_ausgaenge, fra_diagnose_inputs, fra_diagnose_nautic};
}

void DiagnosticsPage::set_values_stale(bool stale) {
    // Greyed as disabled text is, yet still enabled (the display switches the data frame on and
    // off by itself) and readable: the colours of the texts take their disabled look.
    if (stale == m_values_stale) return;
    m_values_stale = stale;
    const std::array<QGroupBox*, 6> frames = value_frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!stale) {
            frames[i]->setPalette(m_live_palettes[i]);
            continue;
        }
        m_live_palettes[i] = frames[i]->palette();
        QPalette grey = m_live_palettes[i];
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                grey.setColor(group, role, grey.color(QPalette::Disabled, role));
        frames[i]->setPalette(grey);
    }
}

void DiagnosticsPage::load_language(const UiHost& host) {
    fra_diagnose->setTitle(host.text(15));
    fra_diagnose_nautic->setTitle(host.text(18));
    fra_diagnose_servo->setTitle(host.text(20));
    label1[9]->setText(host.text(23));
    label1[8]->setText(host.text(24));
    label1[1]->setText(host.text(25));
    label1[0]->setText(host.text(7));
    fra_diagnose_motor->setTitle(host.text(27));
    fra_diagnose_diverses->setTitle(host.text(28));
    fra_diagnose_ausgaenge->setTitle(host.text(29));
    cmd_start_diagnose->setText(host.text(33));
    for (int n = 1; n <= DiagnosticFrame::kOutputCount; ++n)
        label1[21 + n]->setText(host.text(47) + QLatin1Char(' ') + QString::number(n) + QLatin1Char(':'));
    fra_diagnose_inputs->setTitle(host.text(48));
    label1[13]->setText(host.text(49));
    label1[18]->setText(host.text(50));
    label1[6]->setText(host.text(127));
    label1[5]->setText(host.text(128));
    fra_diagnose_record->setTitle(host.text(160));
    cmd_diagnose_record->setText(host.text(161));
    cmd_diagnose_play->setText(host.text(163));
    // Not in the language files: the program's own translations, switched with the language.
    cmd_charts->setText(QObject::tr("Charts"));
}

void DiagnosticsPage::show(const DiagnosticValues& v) {
    // Live values repeat from poll to poll: only the fields that changed are formatted again. Every
    // box is still held to its text (one emptied meanwhile is filled again); setting a text a box
    // has already changes nothing.
    const QString point = locale.decimalPoint();
    DisplayFields changed = changed_fields(m_shown, v);
    if (point != m_shown_point) {
        changed = kAllDisplayFields;
        m_shown_point = point;
    }
    format_fields(v, changed, point, m_texts);
    m_shown = v;
    const DisplayTexts& t = m_texts;
    for (int i = 0; i < DiagnosticValues::kServos; ++i)
        if (v.has(DisplayField(int(DisplayField::Servo1) + i)))
            draw_prop(pic_servo[size_t(i)], t.servo[size_t(i)]);
    if (!v.has(DisplayField::Speed)) return;
    show_text(txt_speed, t.speed);
    show_text(txt_pwm, t.pwm);
    show_text(txt_bremspwm, t.brake_pwm);
    show_text(txt_m_strom, t.motor_current);
    show_text(txt_firmware, t.firmware);
    show_text(txt_fehler, t.error_code);
    show_text(txt_a_strom, t.output_current);
    show_text(txt_roadtrain_id, t.road_train_id);
    if (!v.has(DisplayField::Outputs)) return;
    for (int n = 1; n <= DiagnosticValues::kOutputs; ++n)
        Shape1[size_t(n)]->set_fill_color(v.outputs[size_t(n - 1)] ? kIndicatorOn : kIndicatorOff);
    if (!v.has(DisplayField::Inputs)) return;
    for (int i = 0; i < DiagnosticValues::kInputs; ++i)
        Shape1[size_t(17 + i)]->set_fill_color(v.input(i) ? kIndicatorOn : kIndicatorOff);
    if (!v.has(DisplayField::Data)) return;
    fra_diagnose_nautic->setEnabled(true);
    // The data box's lines are compared only when its values changed or someone else edited it.
    const QTextDocument* document = txt_nautic->document();
    if ((changed & field_bit(DisplayField::Data)) || document->revision() != m_data_revision) {
        show_lines(txt_nautic, t.data);
        m_data_revision = document->revision();
    }
}
