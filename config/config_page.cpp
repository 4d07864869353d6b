/*
 * Builds the configuration page in code with fixed positions and moves its state in and out as one
 * ConfigValues. The constructor creates the frames first and connects the signals afterwards, so
 * the starting selections are made unheard; from then on edits lead to changed(). values() and
 * set_values() are the two directions between controls and data, while apply_texts() replaces
 * captions only. The motor speed is the one free text: eventFilter() limits its keys, and
 * validation runs when the field is left or when commit_pending_edit() is called before a write.
 */
#include "config/config_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
// Frame placement: four frames stacked on the left, the Bluetooth frame at the top right.
constexpr int kLeftWidth = 430;
// The right column starts at 430 + 10 = 440 and takes the rest of the page, 940 - 440 = 500.
constexpr int kRightX = kLeftWidth + 10;
constexpr int kRightWidth = ConfigPage::kWidth - kRightX;
constexpr int kRowHeight = 22;
constexpr int kInset = 14;

// A check box whose caption wraps onto a second line: the magnet-sensor caption is longer than
// its frame is wide in every language.
class WrappingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The style draws a check box caption on one line, so the box and the text are painted in two
    // steps and the text is wrapped here.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        // With the text emptied, the style draws only the box; the caption was copied beforehand
        // for the second step.
        option.text.clear();
        painter.drawControl(QStyle::CE_CheckBox, option);  // the box alone
        const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        // The text area begins where the style would put the caption but uses the full widget
        // height, which gives the second line its room.
        const QRect text_area(contents.left(), 0, width() - contents.left(), height());
        painter.drawItemText(text_area,
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                             palette(), isEnabled(), caption, QPalette::WindowText);
    }
    // Makes the whole widget clickable. The style's own click area is meant for an unwrapped
    // caption and need not cover the second line.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

QLabel* make_label(const QString& caption, QWidget* frame, const QRect& geometry) {
    auto* label = new QLabel(caption, frame);
    label->setGeometry(geometry);
    return label;
}

QCheckBox* make_check(const QString& caption, QWidget* frame, const QRect& geometry) {
    auto* box = new QCheckBox(caption, frame);
    box->setGeometry(geometry);
    return box;
}

// Text 37 names servo 1; the other servos' boxes take every "1" in it as their own number.
QString servo_caption(const QString& servo_1_caption, int servo_index) {
    QString caption = servo_1_caption;
    // Servo index 2 turns "Servo 1 ..." into "Servo 3 ..."; index 0 keeps the caption as it is. A
    // translated caption must therefore contain no "1" besides the servo number.
    if (servo_index > 0) caption.replace(QLatin1Char('1'), QString::number(servo_index + 1));
    return caption;
}
}  // namespace

// The frames must exist before the connects below, since the control pointers are null until their
// build method has run.
ConfigPage::ConfigPage(QWidget* parent) : QWidget(parent) {
    resize(kWidth, kHeight);
    build_general_frame();
    build_motor_frame();
    build_servo_frame();
    build_lights_frame();
    build_bluetooth_frame();

    // Bits 4 and 5 have no check box and their array elements stay null, so the loop must skip
    // them.
    for (int bit : {0, 1, 2, 3, 6, 7}) {
        connect(chk_config_1[size_t(bit)], &QCheckBox::toggled, this, [this] {
            // The rule runs before the signal, so listeners find the light controls already
            // enabled or disabled to match box 7.
            light_function_rule();
            emit changed();
        });
    }
    for (QButtonGroup* group : {m_rundumlicht_group, m_lauflicht_group, m_config_2_group}) {
        connect(group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
            // Moving a selection toggles two buttons, the one losing it and the one gaining it.
            // Reacting only to the checked one gives a single changed() per choice.
            if (checked) emit changed();
        });
    }
    // Only the user moves the slider through an action; the program's setValue does not mark.
    connect(sli_speed, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderNoAction) emit changed();
    });
    // Unlike the slider, this reacts to text set by the program as well, so set_values() and a
    // correction by validation also emit changed().
    connect(txt_cv[10], &QLineEdit::textChanged, this, [this] { emit changed(); });
    // A changed Road-Train ID is a change of the configuration like any other.
    connect(cmb_roadtrain, &QComboBox::currentIndexChanged, this, [this] { emit changed(); });
}

void ConfigPage::build_general_frame() {
    fra_konfig_allgemein = new QGroupBox(QStringLiteral("Allgemein"), this);
    fra_konfig_allgemein->setGeometry(0, 0, kLeftWidth, 56);
    label1[7] = make_label(QStringLiteral("Road-Train ID:"), fra_konfig_allgemein,
                           QRect(kInset, 24, 130, kRowHeight));
    cmb_roadtrain = new QComboBox(fra_konfig_allgemein);
    cmb_roadtrain->setGeometry(150, 22, 60, 24);
    // The list index is one less than the ID shown: entry "5" has index 4. ConfigValues carries
    // the index, not the ID.
    for (int id = 1; id <= kRoadTrainEntries; ++id) cmb_roadtrain->addItem(QString::number(id));
    cmb_roadtrain->setCurrentIndex(0);
}

void ConfigPage::build_motor_frame() {
    fra_konfig_motor = new QGroupBox(QStringLiteral("Motorausgang"), this);
    fra_konfig_motor->setGeometry(0, 62, kLeftWidth, 80);
    label1[14] = make_label(QStringLiteral("Geschwindigkeit für Motor über manuellen Schalter (0 - 100 %):"),
                            fra_konfig_motor, QRect(kInset, 22, kLeftWidth - 2 * kInset, kRowHeight));
    txt_cv[10] = new QLineEdit(fra_konfig_motor);
    txt_cv[10]->setObjectName(QStringLiteral("txt_cv_10"));
    txt_cv[10]->setGeometry(kInset, 48, 60, 22);
    txt_cv[10]->setAlignment(Qt::AlignCenter);
    // The filter lets the page see the field's key presses and focus changes before the field
    // does.
    txt_cv[10]->installEventFilter(this);
}

void ConfigPage::build_servo_frame() {
    fra_konfig_servo = new QGroupBox(QStringLiteral("Servoausgänge"), this);
    fra_konfig_servo->setGeometry(0, 148, kLeftWidth, 126);
    const QString servo_1 = QStringLiteral("Servo 1 in Neutralposition wenn keine Verbindung");
    for (int servo = 0; servo < 4; ++servo) {
        // Rows are 25 apart: servo index 3 starts at 22 + 75 = 97 and ends at 119, inside the
        // frame's height of 126.
        chk_config_1[size_t(servo)] =
            make_check(servo_caption(servo_1, servo), fra_konfig_servo,
                       QRect(kInset, 22 + servo * 25, kLeftWidth - 2 * kInset, kRowHeight));
    }
}

// The element number becomes the button's id in the group. The caller places the button; the frame
// owns it.
QRadioButton* ConfigPage::add_option(QButtonGroup* group, int element, const QString& caption,
                                     QWidget* frame) {
    auto* option = new QRadioButton(caption, frame);
    group->addButton(option, element);
    if (element == 0) option->setChecked(true);  // element 0 is selected at design
    return option;
}

void ConfigPage::build_lights_frame() {
    fra_konfig_lichter = new QGroupBox(QStringLiteral("Rundumlicht / Blitzer / Lauflicht"), this);
    fra_konfig_lichter->setGeometry(0, 280, kLeftWidth, 148);
    QWidget* f = fra_konfig_lichter;
    chk_config_1[7] = make_check(QStringLiteral("Ausgänge 13 - 16 für Licht-Sonderfunktionen verwenden"), f,
                                 QRect(kInset, 22, kLeftWidth - 2 * kInset, kRowHeight));

    // Two groups are needed because all four options share one parent: without them Qt would treat
    // the buttons as a single exclusive set, and choosing a beacon type would clear the chaser
    // type.
    m_rundumlicht_group = new QButtonGroup(this);
    m_lauflicht_group = new QButtonGroup(this);
    // Two equal columns inside the insets: (430 - 28) / 2 = 201, so the second one starts at 14 +
    // 201 = 215.
    const int half = (kLeftWidth - 2 * kInset) / 2;
    opt_rundumlicht[0] = add_option(m_rundumlicht_group, 0, QStringLiteral("4 x 1-Kanal Rundumlicht"), f);
    opt_rundumlicht[1] = add_option(m_rundumlicht_group, 1, QStringLiteral("1 x 4-Kanal Rundumlicht"), f);
    opt_lauflicht[0] = add_option(m_lauflicht_group, 0, QStringLiteral("normales Lauflicht"), f);
    opt_lauflicht[1] = add_option(m_lauflicht_group, 1, QStringLiteral("Knight Rider Lauflicht"), f);
    opt_rundumlicht[0]->setGeometry(kInset, 50, half, kRowHeight);
    opt_rundumlicht[1]->setGeometry(kInset + half, 50, half, kRowHeight);
    opt_lauflicht[0]->setGeometry(kInset, 75, half, kRowHeight);
    opt_lauflicht[1]->setGeometry(kInset + half, 75, half, kRowHeight);

    label1[15] = make_label(QStringLiteral("Geschwindigkeit:"), f, QRect(kInset, 112, 120, kRowHeight));
    label1[2] = make_label(QStringLiteral("langsam"), f, QRect(136, 112, 70, kRowHeight));
    label1[2]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sli_speed = new QSlider(Qt::Horizontal, f);
    sli_speed->setGeometry(212, 106, 130, 32);
    // The slider clamps to this range, so a value outside it given to setValue() ends up at the
    // nearer limit.
    sli_speed->setRange(kLightSpeedMin, kLightSpeedMax);
    sli_speed->setSingleStep(1);
    sli_speed->setPageStep(1);
    sli_speed->setTickPosition(QSlider::TicksBelow);
    sli_speed->setTickInterval(1);
    label1[4] = make_label(QStringLiteral("schnell"), f, QRect(348, 112, kLeftWidth - 348 - 8, kRowHeight));
}

void ConfigPage::build_bluetooth_frame() {
    fra_konfig_bluetooth = new QGroupBox(QStringLiteral("Bluetooth Lichtmodul Qo-Ri-Kest"), this);
    fra_konfig_bluetooth->setGeometry(kRightX, 0, kRightWidth, 122);
    QWidget* f = fra_konfig_bluetooth;
    const int width = kRightWidth - 2 * kInset;
    chk_config_1[6] = new WrappingCheckBox(
        QStringLiteral("Magnet-Sensor (X5/5) zum Verbinden und Trennen der Bluetooth-Verbindung verwenden"),
        f);
    // Two text lines fit into 2 * 22 - 4 = 40 pixels; the box ends at 60, just above the first
    // option at 64.
    chk_config_1[6]->setGeometry(kInset, 20, width, 2 * kRowHeight - 4);
    m_config_2_group = new QButtonGroup(this);
    opt_config_2[0] =
        add_option(m_config_2_group, 0,
                   QStringLiteral("Versuchen, mit zuletzt verbundenen Modul zu verbinden (schnell)"), f);
    opt_config_2[1] = add_option(m_config_2_group, 1,
                                 QStringLiteral("Immer zum nächstgelegenen Modul verbinden (langsam)"), f);
    opt_config_2[0]->setGeometry(kInset, 64, width, kRowHeight);
    opt_config_2[1]->setGeometry(kInset, 89, width, kRowHeight);
}

// Greys out the light controls while box 7 is off. Their settings are kept, and values() still
// reads them, so switching the box off and on again loses nothing.
void ConfigPage::light_function_rule() {
    const bool on = chk_config_1[7]->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{opt_rundumlicht[0], opt_rundumlicht[1], opt_lauflicht[0],
                                         opt_lauflicht[1], sli_speed, label1[2], label1[4], label1[15]}) {
        w->setEnabled(on);
    }
}

// Takes a snapshot of the controls as they stand. The motor speed is copied as typed, without
// validation, which is why commit_pending_edit() has to come first when the values are meant for a
// write.
ConfigValues ConfigPage::values() const {
    ConfigValues v;
    for (int bit : {0, 1, 2, 3, 6, 7}) v.chk_config_1[size_t(bit)] = chk_config_1[size_t(bit)]->isChecked();
    v.opt_rundumlicht = opt_rundumlicht[1]->isChecked() ? 1 : 0;
    v.opt_lauflicht = opt_lauflicht[1]->isChecked() ? 1 : 0;
    v.opt_config_2 = opt_config_2[1]->isChecked() ? 1 : 0;
    v.txt_cv10 = txt_cv[10]->text();
    v.sli_speed = sli_speed->value();
    v.cmb_roadtrain = cmb_roadtrain->currentIndex();
    return v;
}

// One call can emit changed() several times, once for each reacting control that gets a new value,
// or not at all when nothing differs. A caller that must not count this as a user edit has to
// handle it on its side.
void ConfigPage::set_values(const ConfigValues& v) {
    // In the order the image is shown; each control reacts only when its value really changes.
    for (int bit : {0, 1, 2, 3}) chk_config_1[size_t(bit)]->setChecked(v.chk_config_1[size_t(bit)]);
    // Any number other than 1 selects element 0. Checking one button is enough, as the exclusive
    // group clears the other.
    opt_rundumlicht[v.opt_rundumlicht == 1 ? 1 : 0]->setChecked(true);
    opt_lauflicht[v.opt_lauflicht == 1 ? 1 : 0]->setChecked(true);
    for (int bit : {6, 7}) chk_config_1[size_t(bit)]->setChecked(v.chk_config_1[size_t(bit)]);
    opt_config_2[v.opt_config_2 == 1 ? 1 : 0]->setChecked(true);
    txt_cv[10]->setText(v.txt_cv10);
    sli_speed->setValue(v.sli_speed);
    cmb_roadtrain->setCurrentIndex(v.cmb_roadtrain);
}

// Changes captions only, so no setting is touched and changed() is not emitted. The function is
// asked for text 37 once per servo, and each caption is derived from it.
void ConfigPage::apply_texts(const std::function<QString(int)>& text) {
    fra_konfig_allgemein->setTitle(text(58));
    label1[7]->setText(text(60));
    fra_konfig_motor->setTitle(text(22));
    label1[14]->setText(text(36));
    fra_konfig_servo->setTitle(text(20));
    for (int servo = 0; servo < 4; ++servo)
        chk_config_1[size_t(servo)]->setText(servo_caption(text(37), servo));
    fra_konfig_lichter->setTitle(text(61));
    chk_config_1[7]->setText(text(62));
    opt_rundumlicht[0]->setText(text(54));
    opt_rundumlicht[1]->setText(text(55));
    opt_lauflicht[0]->setText(text(56));
    opt_lauflicht[1]->setText(text(57));
    label1[15]->setText(text(23));
    label1[2]->setText(text(52));
    label1[4]->setText(text(53));
    fra_konfig_bluetooth->setTitle(QStringLiteral("Bluetooth ") + text(95) + QStringLiteral(" Qo-Ri-Kest"));
    chk_config_1[6]->setText(text(59));
    opt_config_2[0]->setText(text(64));
    opt_config_2[1]->setText(text(65));
}

void ConfigPage::validate_motor_field() {
    QLineEdit* field = txt_cv[10];
    const QString validated = txt_cv_validated(field->text());
    // The text is replaced only when validation altered it, because setText() also resets the
    // cursor and the undo history. A replacement emits changed() through textChanged.
    if (validated != field->text()) field->setText(validated);
}

// Does nothing when another control has the window's focus, as the field was then left through the
// FocusOut branch of eventFilter().
void ConfigPage::commit_pending_edit() {
    // The window's focus field stays the same while a menu is open or the window is inactive,
    // so F5, the menu entry and the toolbar button all find the field the user typed into.
    QLineEdit* field = txt_cv[10];
    if (field->hasFocus() || field->window()->focusWidget() == field) validate_motor_field();
}

// Returning true swallows the event, and returning false passes it on to the field. Only key
// presses are swallowed; a focus change is observed and still reaches the field.
bool ConfigPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txt_cv[10]) {
        if (event->type() == QEvent::KeyPress) {
            // The field takes digits and backspace only. Keys that type nothing (arrows, Home,
            // End, Delete, Tab) are not typing and pass.
            const auto* key = static_cast<QKeyEvent*>(event);
            // These keys are let through by code because they can carry a control character as
            // text and would otherwise fail the digit test below.
            if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                return false;
            const QString typed = key->text();
            if (typed.isEmpty()) return false;
            // Compares against '0' to '9' directly, so digits of other scripts are refused. Enter
            // carries a carriage return as its text and is dropped too.
            const bool digit =
                typed.size() == 1 && typed[0] >= QLatin1Char('0') && typed[0] <= QLatin1Char('9');
            return !digit;  // every other key press is dropped
        }
        if (event->type() == QEvent::FocusOut) {
            // Validation when the user leaves the field; it never keeps the focus.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Opening a menu or switching to another window is not leaving the field, so a
            // half-typed number survives it. A write started in that state is covered by
            // commit_pending_edit().
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                validate_motor_field();
        }
    }
    return QWidget::eventFilter(watched, event);
}
