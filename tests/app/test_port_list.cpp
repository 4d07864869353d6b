#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "app/port_list.h"
#include "app_fixture.h"

// The port list: every pick by the user runs its handler, the program only shows the port it uses.
class TestPortList : public QObject {
    Q_OBJECT

    // Picks entry `n` with the mouse in the open list, as a user does.
    static void pick(QComboBox* list, int n) {
        list->showPopup();
        QAbstractItemView* view = list->view();
        QTRY_VERIFY(view->isVisible());
        const QRect item = view->visualRect(view->model()->index(n, 0));
        QVERIFY(!item.isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_VERIFY(!view->isVisible());
    }

    static QString stored_port(const ProgramFolder& folder) {
        return folder.setting(QStringLiteral("RS232"), QStringLiteral("PORT"));
    }

private slots:
    void picking_the_shown_entry_again_runs_the_handler() {
        ProgramFolder folder;
        StartedWindow window(folder, QStringLiteral("English"), 3);
        QCOMPARE(control<QComboBox>(*window, "cmb_port")->currentIndex(), 3);
        QCOMPARE(stored_port(folder), QStringLiteral("3"));
        // Another program changed the stored port; the list still shows 3.
        folder.setting(QStringLiteral("RS232"), QStringLiteral("PORT"), QStringLiteral("9"));
        window->link().set_port_number(9);
        pick(control<QComboBox>(*window, "cmb_port"), 3);
        QCOMPARE(window->link().port_number(), quint8(3));
        QCOMPARE(stored_port(folder), QStringLiteral("3"));
    }

    void a_fall_back_shows_the_search_entry_and_keeps_the_stored_port() {
        ProgramFolder folder;
        StartedWindow window(folder, QStringLiteral("English"), 5);
        QSignalSpy picks(control<QComboBox>(*window, "cmb_port"), &QComboBox::activated);
        // A port that could not be opened: the link falls back to searching.
        window->set_controls_locked(true);
        window->link().set_port_number(0);
        window->set_controls_locked(false);
        QCOMPARE(control<QComboBox>(*window, "cmb_port")->currentIndex(), 0);
        QCOMPARE(stored_port(folder), QStringLiteral("5"));
        QCOMPARE(picks.count(), 0);
        // The user picks 5 again: the next connection uses it without a search.
        pick(control<QComboBox>(*window, "cmb_port"), 5);
        QCOMPARE(window->link().port_number(), quint8(5));
        QCOMPARE(stored_port(folder), QStringLiteral("5"));
    }

    void a_port_found_by_a_search_is_shown_as_found() {
        ProgramFolder folder;
        StartedWindow window(folder, QStringLiteral("English"), 0);
        window->set_controls_locked(true);
        window->link().set_port_number(7);
        window->set_controls_locked(false);
        QCOMPARE(control<QComboBox>(*window, "cmb_port")->currentIndex(), 7);
        QVERIFY2(control<QComboBox>(*window, "cmb_port")->currentText().endsWith(QStringLiteral("(found)")),
                 qPrintable(control<QComboBox>(*window, "cmb_port")->currentText()));
        QCOMPARE(stored_port(folder), QStringLiteral("0"));
        // Picking the search entry again drops the mark and stores 0.
        pick(control<QComboBox>(*window, "cmb_port"), 0);
        QCOMPARE(window->link().port_number(), quint8(0));
        QVERIFY(!control<QComboBox>(*window, "cmb_port")->itemText(7).contains(QStringLiteral("(found)")));
    }

    void entries_name_their_device_and_whether_it_is_there() {
        ProgramFolder folder;
        // Port 2 is a link to a device node that exists, port 4 a link to one that does not.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.file(QStringLiteral("by-id-cable"))));
        QVERIFY(QFile::link(folder.file(QStringLiteral("gone")), folder.file(QStringLiteral("by-id-gone"))));
        folder.setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_2"),
                       folder.file(QStringLiteral("by-id-cable")));
        folder.setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_4"),
                       folder.file(QStringLiteral("by-id-gone")));
        StartedWindow window(folder, QStringLiteral("English"), 2);
        QComboBox* list = control<QComboBox>(*window, "cmb_port");
        QCOMPARE(list->count(), PortList::kEntries);
        QCOMPARE(list->itemText(0), window->text(132));
        QCOMPARE(list->itemText(2), QStringLiteral("2 – by-id-cable"));
        const QString full_2 = list->itemData(2, PortList::kFullTextRole).toString();
        QVERIFY2(full_2.contains(folder.file(QStringLiteral("by-id-cable"))) &&
                     full_2.endsWith(QStringLiteral("present")),
                 qPrintable(full_2));
        QVERIFY(list->itemData(4, PortList::kFullTextRole).toString().endsWith(QStringLiteral("absent")));
        QVERIFY(list->view()->minimumWidth() > list->width());

        // A renewal after the device went away changes the text, never the selection.
        QSignalSpy picks(list, &QComboBox::activated);
        QSignalSpy changes(list, &QComboBox::currentIndexChanged);
        QFile::remove(folder.file(QStringLiteral("by-id-cable")));
        static_cast<PortList*>(list)->refresh();
        QVERIFY(list->itemData(2, PortList::kFullTextRole).toString().endsWith(QStringLiteral("absent")));
        QCOMPARE(list->currentIndex(), 2);
        QCOMPARE(picks.count(), 0);
        QCOMPARE(changes.count(), 0);
    }

    // No entry is cut at its end: the closed box shortens a long name in the middle (the end tells
    // by-id names apart) and holds the whole entry as its tooltip; the open list is as wide as its
    // widest entry, and every entry carries its whole text as tooltip.
    void long_entries_are_never_cut() {
        ProgramFolder folder;
        const QString by_id = folder.file(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), by_id));
        folder.setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_1"), by_id);
        folder.setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_2"), QStringLiteral("/dev/ttyS1"));
        StartedWindow window(folder, QStringLiteral("English"), 1);
        auto* list = static_cast<PortList*>(control<QComboBox>(*window, "cmb_port"));
        const QString full = list->itemData(1, PortList::kFullTextRole).toString();
        QCOMPARE(list->toolTip(), full);
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), full);
        const QString shown = list->shown_text();
        QVERIFY2(shown.startsWith(QStringLiteral("1 – ")) && shown.contains(QChar(0x2026)) &&
                     shown.endsWith(QStringLiteral("port0")),
                 qPrintable(shown));
        // A short entry shows whole.
        list->show_port(2, false);
        QCOMPARE(list->shown_text(), QStringLiteral("2 – ttyS1"));
        QCOMPARE(list->toolTip(), list->itemData(2, PortList::kFullTextRole).toString());

        static_cast<QComboBox*>(list)->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
        const QFontMetrics metrics(list->view()->font());
        QVERIFY(list->view()->width() >= list->popup_width_needed());
        QVERIFY(list->popup_width_needed() > metrics.horizontalAdvance(full));
        list->hidePopup();
    }

    // While the list is shown, a device that goes or comes is seen within its 2 s renewal, without
    // anybody opening the list; a device that stays keeps its text.
    void devices_that_come_and_go_are_seen_without_opening_the_list() {
        ProgramFolder folder;
        const QString cable = folder.file(QStringLiteral("by-id-cable"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), cable));
        folder.setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_3"), cable);
        StartedWindow window(folder, QStringLiteral("English"), 3);
        QComboBox* list = control<QComboBox>(*window, "cmb_port");
        QVERIFY(list->isVisible());
        const auto full = [list](int n) { return list->itemData(n, PortList::kFullTextRole).toString(); };
        QVERIFY2(full(3).endsWith(QStringLiteral("present")), qPrintable(full(3)));
        const QString other = full(5);

        QFile::remove(cable);
        QTRY_VERIFY_WITH_TIMEOUT(full(3).endsWith(QStringLiteral("absent")), 4000);
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), cable));
        QTRY_VERIFY_WITH_TIMEOUT(full(3).endsWith(QStringLiteral("present")), 4000);
        QCOMPARE(full(5), other);
        QCOMPARE(list->currentIndex(), 3);
        QVERIFY(!list->view()->isVisible());
    }
};

QTEST_MAIN(TestPortList)
#include "test_port_list.moc"
