/*
 * Exercises ConfigPage through real key, mouse and focus events and compares its controls,
 * values() and changed signal with expected results. Each test gets a page of its own, built,
 * shown and activated before the test body and destroyed after it. Several tests depend on focus,
 * because the motor field is filtered while typing but validated only when focus leaves it. The
 * last test instead builds the whole main window on a simulated module and follows a typed value
 * from the field to the module's bytes.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include "app/frm_main.h"
#include "config/config_page.h"
#include "sim/sim_module.h"
#include "tests/app/double_link.h"
#include "tests/app/sim_window.h"
#include "tests/app/window_controls.h"

// The configuration page on its own, in a real (offscreen) window.
class TestConfigPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigPage> page;

    // The controls that the last checkbox, chk_config_1[7], switches as one group: both option
    // pairs, the speed slider and three labels. The pointers belong to the current page, so the
    // list is gathered anew at each call and must not outlive a test.
    QList<QWidget*> light_function_controls() const {
        return {page->opt_rundumlicht[0], page->opt_rundumlicht[1], page->opt_lauflicht[0],
                page->opt_lauflicht[1],   page->sli_speed,          page->label1[2],
                page->label1[4],          page->label1[15]};
    }
    // Moving focus to another control gives the motor field a genuine focus loss, which is what
    // starts its validation. The check polls because focus changes can need a pass through the
    // event loop.
    void leave_motor_field() {
        page->cmb_roadtrain->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(page->cmb_roadtrain->hasFocus());
    }
    // Key events go to the field only after it really has focus; otherwise the later leave would
    // not be a focus loss and nothing would be validated.
    void enter_motor_field() {
        page->txt_cv[10]->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(page->txt_cv[10]->hasFocus());
    }

private slots:
    // hasFocus() is true only inside the active window, so the focus helpers depend on this wait.
    void init() {
        page = std::make_unique<ConfigPage>();
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
    }
    void cleanup() { page.reset(); }

    // State of a page on which nothing has been clicked or set. The light function controls are
    // all enabled here although their checkbox is off, because the rule linking them has not run
    // yet.
    void design_state() {
        QCOMPARE(page->fra_konfig_allgemein->title(), QStringLiteral("Allgemein"));
        QCOMPARE(page->fra_konfig_bluetooth->title(), QStringLiteral("Bluetooth Lichtmodul Qo-Ri-Kest"));
        QCOMPARE(page->chk_config_1[2]->text(),
                 QStringLiteral("Servo 3 in Neutralposition wenn keine Verbindung"));
        QVERIFY(page->opt_rundumlicht[0]->isChecked());
        QVERIFY(page->opt_lauflicht[0]->isChecked());
        QVERIFY(page->opt_config_2[0]->isChecked());
        QCOMPARE(page->sli_speed->minimum(), 1);
        QCOMPARE(page->sli_speed->maximum(), 10);
        // The list index is one below the ID it shows: index 6 reads "7".
        QCOMPARE(page->cmb_roadtrain->count(), 7);
        QCOMPARE(page->cmb_roadtrain->itemText(6), QStringLiteral("7"));
        QCOMPARE(page->txt_cv[10]->text(), QString());
        for (QWidget* w : light_function_controls()) QVERIFY(w->isEnabled());
        // Every frame fits the panel.
        for (QGroupBox* f : {page->fra_konfig_allgemein, page->fra_konfig_motor, page->fra_konfig_servo,
                             page->fra_konfig_lichter, page->fra_konfig_bluetooth})
            QVERIFY(page->rect().contains(f->geometry()));
    }

    // Unwanted characters are dropped one by one and the digits around them stay, in order.
    void key_filter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("digits") << "0123456789"
                                << "0123456789";
        QTest::newRow("letters dropped") << "a1b2Z"
                                         << "12";
        QTest::newRow("minus dropped") << "-5"
                                       << "5";
        // With both separators gone the digits close up to 152. That exceeds 100 and still stands,
        // since the filter looks at characters and not at the value.
        QTest::newRow("decimal separators dropped") << "1,5.2"
                                                    << "152";
        QTest::newRow("blank dropped") << "4 2"
                                       << "42";
    }
    // keyClicks() sends a separate key event for each character, so the page's filter sees them;
    // setText() would bypass it.
    void key_filter() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        enter_motor_field();
        QTest::keyClicks(page->txt_cv[10], typed);
        QCOMPARE(page->txt_cv[10]->text(), shown);
    }

    // The filter must let through keys that edit without adding a digit, or the user could not
    // correct an entry.
    void backspace_and_editing_keys_pass() {
        enter_motor_field();
        QTest::keyClicks(page->txt_cv[10], QStringLiteral("456"));
        QTest::keyClick(page->txt_cv[10], Qt::Key_Backspace);
        QCOMPARE(page->txt_cv[10]->text(), QStringLiteral("45"));
        // Home puts the cursor before the 4 of "45", so Delete removes that digit and leaves "5".
        QTest::keyClick(page->txt_cv[10], Qt::Key_Home);
        QTest::keyClick(page->txt_cv[10], Qt::Key_Delete);
        QCOMPARE(page->txt_cv[10]->text(), QStringLiteral("5"));
        QTest::keyClick(page->txt_cv[10], Qt::Key_Return);  // types nothing: dropped, harmless
        QCOMPARE(page->txt_cv[10]->text(), QStringLiteral("5"));
    }

    // Results expected once focus has left: the number is normalised, limited to 100 at the top,
    // and an empty field becomes 0.
    void validation_on_leave_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("leading zeros") << "007"
                                       << "7";
        QTest::newRow("above 100") << "250"
                                   << "100";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("in range") << "85"
                                  << "85";
    }
    // Types a text, checks that it stands untouched while the field has focus, then leaves and
    // checks the corrected text.
    void validation_on_leave() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // Starting from 33 makes the "empty" row meaningful: the 0 must come from validating a
        // field that was emptied, not from its initial state.
        page->txt_cv[10]->setText(QStringLiteral("33"));
        enter_motor_field();
        page->txt_cv[10]->selectAll();
        // Clears the selected 33 by key. In the "empty" row the next line sends no keys, so the
        // field stays blank until it is left.
        QTest::keyClick(page->txt_cv[10], Qt::Key_Backspace);
        QTest::keyClicks(page->txt_cv[10], typed);
        QCOMPARE(page->txt_cv[10]->text(), typed);
        leave_motor_field();
        QCOMPARE(page->txt_cv[10]->text(), shown);
        QVERIFY(!page->txt_cv[10]->hasFocus());  // validation never keeps the focus
    }

    // Text put in by the program is validated only when the user leaves the field.
    void program_text_not_validated() {
        page->txt_cv[10]->setText(QStringLiteral("150"));
        // values() hands out the text as it stands, here above the limit of 100, so callers cannot
        // assume a validated number.
        QCOMPARE(page->values().txt_cv10, QStringLiteral("150"));
    }

    // The controls follow chk_config_1[7], but the rule is applied on a change and not when the
    // page is built. A click on an unrelated servo box is therefore enough to disable them.
    void light_function_rule() {
        // The first servo click applies the rule to the design state: outputs 13-16 are off.
        QTest::mouseClick(page->chk_config_1[0], Qt::LeftButton);
        for (QWidget* w : light_function_controls()) QVERIFY(!w->isEnabled());
        QTest::mouseClick(page->chk_config_1[7], Qt::LeftButton);
        for (QWidget* w : light_function_controls()) QVERIFY(w->isEnabled());
        // Switching the box off again leaves a disabled group, so that set_values() further down
        // has something to enable.
        QTest::mouseClick(page->chk_config_1[7], Qt::LeftButton);
        for (QWidget* w : light_function_controls()) QVERIFY(!w->isEnabled());
        // Disabled controls keep their values, which still count.
        page->opt_lauflicht[1]->setChecked(true);
        QCOMPARE(page->values().opt_lauflicht, 1);
        // A change by the program applies the rule too.
        ConfigValues v = page->values();
        v.chk_config_1[7] = true;
        page->set_values(v);
        for (QWidget* w : light_function_controls()) QVERIFY(w->isEnabled());
    }

    // Every change reaction reports once; an unchanged value reports nothing.
    void change_reactions() {
        // The spy's count is cumulative, so each check below is one higher than the last or, where
        // nothing should be reported, the same.
        QSignalSpy changed(page.get(), &ConfigPage::changed);
        // This click also has to come first for the slider: it runs the rule with the box on,
        // which keeps the slider enabled for the key press below.
        QTest::mouseClick(page->chk_config_1[7], Qt::LeftButton);  // light functions on
        QCOMPARE(changed.count(), 1);
        QTest::mouseClick(page->opt_config_2[1], Qt::LeftButton);
        QCOMPARE(changed.count(), 2);
        QTest::mouseClick(page->opt_config_2[1], Qt::LeftButton);  // already selected
        QCOMPARE(changed.count(), 2);
        page->sli_speed->setValue(5);  // the program: no mark
        QCOMPARE(changed.count(), 2);
        page->sli_speed->setFocus();
        // The slider stands at 5, so one step to the right gives 6.
        QTest::keyClick(page->sli_speed, Qt::Key_Right);  // the user
        QCOMPARE(page->sli_speed->value(), 6);
        QCOMPARE(changed.count(), 3);
        // Unlike the slider, the list reports a change made by the program, and so does the text
        // field below.
        page->cmb_roadtrain->setCurrentIndex(4);
        QCOMPARE(changed.count(), 4);
        page->txt_cv[10]->setText(QStringLiteral("12"));
        QCOMPARE(changed.count(), 5);
        QTest::mouseClick(page->chk_config_1[6], Qt::LeftButton, {},
                          QPoint(6, 10));  // the wrapped caption's box
        QVERIFY(page->chk_config_1[6]->isChecked());
        QCOMPARE(changed.count(), 6);

        const ConfigValues same = page->values();
        page->set_values(same);
        QCOMPARE(changed.count(), 6);
        QCOMPARE(page->values(), same);
    }

    // The chosen values differ from the design state in every option pair and in the motor, speed
    // and list fields, so a setter that did nothing would be noticed.
    void set_values_round_trip() {
        ConfigValues v;
        v.chk_config_1 = {true, false, false, true, false, false, true, true};
        v.opt_rundumlicht = 1;
        v.opt_lauflicht = 1;
        v.opt_config_2 = 1;
        v.txt_cv10 = QStringLiteral("77");
        v.sli_speed = 8;
        v.cmb_roadtrain = 6;
        page->set_values(v);
        QCOMPARE(page->values(), v);
        // An option value is the index of the selected button, so 1 must select the second and
        // release the first.
        QVERIFY(page->opt_rundumlicht[1]->isChecked());
        QVERIFY(!page->opt_rundumlicht[0]->isChecked());
    }

    // apply_texts() gets a function from text number to text. Returning the number itself, as in
    // "<58>", shows which number each caption asks for.
    void language_texts() {
        page->apply_texts([](int n) {
            return n == 37 ? QStringLiteral("Servo 1 neutral (1x)") : QStringLiteral("<%1>").arg(n);
        });
        QCOMPARE(page->chk_config_1[0]->text(), QStringLiteral("Servo 1 neutral (1x)"));
        // Text 37 serves as a template for the servo boxes: both 1s in it are replaced by the
        // servo number, which is index 3 plus 1.
        QCOMPARE(page->chk_config_1[3]->text(), QStringLiteral("Servo 4 neutral (4x)"));
        // Only the middle of this title is looked up; the words before and after it are fixed.
        QCOMPARE(page->fra_konfig_bluetooth->title(), QStringLiteral("Bluetooth <95> Qo-Ri-Kest"));
        const QList<QPair<QString, QString>> captions = {
            {page->fra_konfig_allgemein->title(), "<58>"},
            {page->label1[7]->text(), "<60>"},
            {page->fra_konfig_motor->title(), "<22>"},
            {page->label1[14]->text(), "<36>"},
            {page->fra_konfig_servo->title(), "<20>"},
            {page->fra_konfig_lichter->title(), "<61>"},
            {page->chk_config_1[7]->text(), "<62>"},
            {page->opt_rundumlicht[0]->text(), "<54>"},
            {page->opt_rundumlicht[1]->text(), "<55>"},
            {page->opt_lauflicht[0]->text(), "<56>"},
            {page->opt_lauflicht[1]->text(), "<57>"},
            {page->label1[15]->text(), "<23>"},
            {page->label1[2]->text(), "<52>"},
            {page->label1[4]->text(), "<53>"},
            {page->chk_config_1[6]->text(), "<59>"},
            {page->opt_config_2[0]->text(), "<64>"},
            {page->opt_config_2[1]->text(), "<65>"},
        };
        for (const auto& [shown, expected] : captions) QCOMPARE(shown, expected);
    }

    // Typed into the motor field and sent without leaving it: every way to write sends what the
    // Write button sends (the field is validated as leaving it would).
    void write_commits_the_typed_value_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("button") << "button";
        QTest::newRow("F5") << "F5";
        QTest::newRow("menu") << "menu";
        QTest::newRow("toolbar") << "toolbar";
    }
    void write_commits_the_typed_value() {
        QFETCH(QString, entry);
        // The page from init() is not used here and is hidden, so that it does not compete with
        // the main window for activation and focus.
        page->hide();
        // Locals are destroyed in reverse order, so the window declared last goes before the
        // simulator, link and dialogs it was built with.
        QTemporaryDir program;
        DoubleLink link;
        SimModule sim;
        ScriptedDialogs scripted;
        const std::unique_ptr<frm_main> window = start_window_on_sim(program, sim, scripted, link.factory());
        QVERIFY(window);
        sim.serve(link.port(), 1);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QLineEdit* field = window->config().page().txt_cv[10];
        field->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("250"));
        // Still the raw entry, which proves that the correction to 100 comes from the write and
        // not from typing.
        QCOMPARE(field->text(), QStringLiteral("250"));

        if (entry == QLatin1String("button"))
            QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_uebertragen"), Qt::LeftButton);
        else if (entry == QLatin1String("F5"))
            QTest::keyClick(field, Qt::Key_F5);
        else if (entry == QLatin1String("menu"))
            menu_entry(*window, "mnu_konfiguration_uebertragen")->trigger();
        else
            window->toolbar_button(QStringLiteral("Datenkabel"))->trigger();

        QVERIFY(link_idle(*window));  // the module is read when the link thread is done with it
        QCOMPARE(sim.config.writes, 1);
        // Byte 10 carries the motor value: 250 was typed, validation lowered it to 100, and the
        // field below shows the same number that was sent.
        QCOMPARE(int(sim.config.bytes[10]), 100);
        QCOMPARE(field->text(), QStringLiteral("100"));
        QVERIFY(scripted.messages.isEmpty());
    }
};

// Widgets need a full QApplication, which this macro creates. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestConfigPage)
#include "test_config_page.moc"
