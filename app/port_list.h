#pragma once

#include <QComboBox>
#include <QString>
#include <functional>

class QTimer;

// The port list of the data-cable frame: entry 0 stands for "search", entries 1 to 32 for the
// port numbers. Closed, an entry reads "1 – ttyUSB0"; the open list is wide enough for the full
// entry with the device path, its USB description and whether the device is there. No entry is
// ever cut off at its end: what does not fit (the closed box, a list wider than the screen) is
// shortened in the middle, and every entry's tooltip holds its whole text. The texts are
// renewed when the list opens and, while the list is shown, within 2 s of a device coming or going
// (or the settings naming another device); a renewal never changes the selection.
class PortList : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kEntries = 33;
    static constexpr int kFullTextRole = Qt::UserRole + 1;

    explicit PortList(QWidget* parent = nullptr);

    // The devices that port numbers 1 to 32 stand for (index n - 1), and the text of the search
    // entry.
    std::function<QStringList()> devices;
    std::function<QString()> search_text;

    // Fills the list with the search entry and the 32 ports; nothing selected.
    void fill();
    // Renews the entries' texts from the devices as they are now.
    void refresh();
    // Renews them only when a device came or went, or an entry names another device or search
    // text, since the last renewal.
    void refresh_if_changed();
    // Shows entry `n` without running the pick handler; `found` marks a port found by a search.
    void show_port(int n, bool found);
    // The text the closed box shows for the selected entry (shortened in the middle to fit).
    QString shown_text() const;
    // How wide the open list must be to show every entry whole.
    int popup_width_needed() const;

protected:
    void showPopup() override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the entries' texts depend on apart from the USB descriptions: the search text, every
    // port's device and whether it is there.
    QString device_state(const QStringList& devices) const;
    QStringList current_devices() const;

    QTimer* m_timer;
    QString m_device_state;
    int m_found = -1;
};

// Whether the device node behind `path` exists (links such as /dev/serial/by-id/... resolved).
bool port_device_present(const QString& path);
