#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

#include "app_fixture.h"
#include "tests/app/window_controls.h"

// Every caption of every page, in every shipped language, at the pages' pinned font: its text
// fits the rectangle of its control, and no two controls of a frame overlap.
class TestLabelFit : public QObject {
    Q_OBJECT

    enum Page { Configuration, Diagnostics, TestPanel, Firmware, StatusAndCable };

    // The test panel sits inside the diagnostics frame but is checked as a page of its own.
    static inline QWidget* s_test_panel = nullptr;

    static QList<QWidget*> roots(frm_main& window, int page) {
        switch (page) {
            case Configuration:
                window.set_active_page(0);
                return {control<QWidget>(window, "pic_konfiguration")};
            case Diagnostics:
                window.set_active_page(1);
                return {control<QGroupBox>(window, "fra_diagnose")};
            case TestPanel:
                window.set_active_page(1);
                control<QGroupBox>(window, "fra_diagnose")
                    ->resize(DiagnosticsPage::kTestModeWidth, DiagnosticsPage::kHeight);
                return {window.diagnostics().panel().fra_pruefprogramm};
            case Firmware:
                window.set_active_page(2);
                return {control<QGroupBox>(window, "fra_firmwareupdate")};
            case StatusAndCable:
                return {control<QGroupBox>(window, "fra_status"),
                        control<QGroupBox>(window, "fra_datenkabel")};
        }
        return {};
    }

    // Frames and plain panels hold the page's controls; every other widget is a control whose
    // insides (a list's editor, a scroll area's viewport) are its own business.
    static bool is_container(const QWidget* widget) {
        return qobject_cast<const QGroupBox*>(widget) || widget->metaObject() == &QWidget::staticMetaObject ||
               widget->inherits("ConfigPage");
    }

    static QString without_mnemonic(QString text) {
        text.replace(QLatin1String("&&"), QLatin1String("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        return text;
    }

    // The room a caption has inside its control, or an empty size when the control shows no
    // caption of its own.
    static QSize caption_room(QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return {};
            const int margin = 2 * label->margin() + qMax(0, label->indent());
            return label->contentsRect().size() - QSize(margin, 0);
        }
        if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
            auto* button = static_cast<QAbstractButton*>(widget);
            QStyleOptionButton option;
            option.initFrom(button);
            const auto element = qobject_cast<QCheckBox*>(widget) ? QStyle::SE_CheckBoxContents
                                                                  : QStyle::SE_RadioButtonContents;
            const QRect contents = button->style()->subElementRect(element, &option, button);
            return QSize(button->width() - contents.left(), button->height());
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const int margin = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            return button->size() - QSize(margin, 4);
        }
        return {};
    }

    static QString caption(QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return without_mnemonic(button->text());
        return {};
    }

    // The pages' grid puts rows 16 px apart and gives its boxes 17 to 19 px: neighbouring rows may
    // share a strip of up to 3 px. Anything more, or controls side by side, overlap.
    static bool overlap(const QRect& a, const QRect& b) {
        const QRect shared = a.intersected(b);
        if (shared.isEmpty()) return false;
        const bool other_rows = qAbs(a.top() - b.top()) >= 13;
        return !(other_rows && shared.height() <= 3);
    }

    // Checks the controls of one container and goes down into its frames.
    static void check_container(QWidget* container, QWidget* root, QStringList& faults) {
        QList<QWidget*> shown;
        for (QObject* child : container->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget || widget->isWindow() || !widget->isVisibleTo(root)) continue;
            // The test panel sits inside the diagnostics frame but is checked as a page of its own.
            if (widget == s_test_panel && widget != root) continue;
            if (!container->rect().contains(widget->geometry()))
                faults << QStringLiteral("%1 reaches outside %2").arg(name(widget), name(container));
            shown << widget;
        }
        for (int i = 0; i < shown.size(); ++i) {
            for (int j = i + 1; j < shown.size(); ++j) {
                if (overlap(shown[i]->geometry(), shown[j]->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(name(shown[i]), name(shown[j]));
            }
        }
        for (QWidget* widget : shown) {
            if (is_container(widget)) {
                if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
                    const int room = frame->width() - 16;
                    if (QFontMetrics(frame->font()).horizontalAdvance(frame->title()) > room)
                        faults
                            << QStringLiteral("title \"%1\" wider than %2").arg(frame->title(), name(frame));
                }
                check_container(widget, root, faults);
                continue;
            }
            check_caption(widget, faults);
        }
    }

    static void check_caption(QWidget* widget, QStringList& faults) {
        const QSize room = caption_room(widget);
        const QString text = caption(widget);
        if (room.isEmpty() || text.isEmpty()) return;
        const QFontMetrics metrics(widget->font());
        const int lines = qMax(1, room.height() / metrics.height());
        if (lines >= 2) {
            // A control two lines high may wrap its caption; a label that does not wrap breaks its
            // lines only where the text does, and a line wider than the label is cut.
            auto* label = qobject_cast<QLabel*>(widget);
            const int flags = label && !label->wordWrap() ? 0 : int(Qt::TextWordWrap);
            const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 10000), flags, text);
            if (needed.width() > room.width())
                faults << QStringLiteral("\"%1\" needs %2 px in %3 (%4 px)")
                              .arg(text)
                              .arg(needed.width())
                              .arg(name(widget))
                              .arg(room.width());
            if (needed.height() > room.height())
                faults << QStringLiteral("\"%1\" needs %2 px height in %3 (%4)")
                              .arg(text)
                              .arg(needed.height())
                              .arg(name(widget))
                              .arg(room.height());
            return;
        }
        const int needed = metrics.horizontalAdvance(text);
        if (needed > room.width())
            faults << QStringLiteral("\"%1\" needs %2 px in %3 (%4 px)")
                          .arg(text)
                          .arg(needed)
                          .arg(name(widget))
                          .arg(room.width());
        if (metrics.height() > widget->height())
            faults << QStringLiteral("\"%1\" is cut in height in %2").arg(text, name(widget));
    }

    static QString name(const QWidget* widget) {
        QString path;
        for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
            QString own = w->objectName();
            if (own.isEmpty()) {
                own = QString::fromLatin1(w->metaObject()->className());
                if (auto* frame = qobject_cast<const QGroupBox*>(w))
                    own += QStringLiteral("[%1]").arg(frame->title());
            }
            path = path.isEmpty() ? own : own + QLatin1Char('/') + path;
            if (w->objectName().startsWith(QLatin1String("fra_"))) break;
        }
        return path;
    }

private slots:
    void pages_use_the_pinned_font() {
        ProgramFolder folder;
        StartedWindow window(folder);
        const QFontInfo info(window->centralWidget()->font());
        QCOMPARE(info.family(), QStringLiteral("DejaVu Sans"));
        QVERIFY(window->centralWidget()->font().pixelSize() > 0);
        QCOMPARE(window->diagnostics().page().txt_speed->font().family(), QStringLiteral("DejaVu Sans"));
    }

    void captions_fit_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("page");
        const QList<std::pair<const char*, int>> pages{{"configuration", Configuration},
                                                       {"diagnostics", Diagnostics},
                                                       {"test panel", TestPanel},
                                                       {"firmware", Firmware},
                                                       {"status and data cable", StatusAndCable}};
        for (const char* language : {"Deutsch", "English", "Francais"}) {
            for (const auto& [title, page] : pages)
                QTest::addRow("%s %s", language, title) << QString::fromLatin1(language) << page;
        }
    }
    void captions_fit() {
        QFETCH(QString, language);
        QFETCH(int, page);
        ProgramFolder folder;
        StartedWindow window(folder, language);
        QCOMPARE(window->state().language_name, language);
        // The widest texts that the program shows in place of a caption while it runs.
        DiagnosticsPage& diagnostics = window->diagnostics().page();
        diagnostics.lab_time->setText(QStringLiteral("9999.9 s"));
        diagnostics.cmd_diagnose_record->setText(window->text(162));
        diagnostics.lab_link_health->setText(
            QCoreApplication::translate("frm_main", "%1 %2 on %3\n%4 polls/s, %5 timeouts, %6 wrong replies")
                .arg(QStringLiteral("Qo-Ta-Kest"), QStringLiteral("V1.01a"),
                     QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
                     QStringLiteral("9999.9"))
                .arg(99999)
                .arg(99999));
        control<QLabel>(*window.window, "lab_firmware_hinweis")->show();  // shows while an update runs
        s_test_panel = window->diagnostics().panel().fra_pruefprogramm;
        QStringList faults;
        for (QWidget* root : roots(*window.window, page)) {
            QVERIFY(root->isVisibleTo(window.window.get()));
            check_container(root, root, faults);
        }
        if (!faults.isEmpty()) QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestLabelFit)
#include "test_label_fit.moc"
