/*
 * A combo box with the search text as entry 0 and numbered ports after it. fill creates blank
 * entries and refresh writes their texts: a short one for the closed box, and a full one, kept
 * under kFullTextRole, for the open list and the tooltips. A timer compares device_state with the
 * value stored by the last refresh and rewrites the entries only on a difference, while showPopup
 * always refreshes. show_port selects an entry and sets m_found, which refresh turns into the
 * "(found)" mark.
 */
#include "app/port_list.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {
constexpr int kRefreshMs = 2000;
constexpr int kPopupWidth = 420;

// The open list shows the entries' full texts; the closed box shows the short ones.
class FullTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class fills option->text from the short text, so it has to run before the
        // replacement below.
        QStyledItemDelegate::initStyleOption(option, index);
        const QString full = index.data(PortList::kFullTextRole).toString();
        if (!full.isEmpty()) option->text = full;
    }
};

struct UsbPort {
    QString location;
    QString description;
};

QList<UsbPort> usb_ports() {
    QList<UsbPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        // The manufacturer goes in front unless the description already names it.
        if (!info.manufacturer().isEmpty() && !description.contains(info.manufacturer()))
            description = info.manufacturer() + QLatin1Char(' ') + description;
        // Links are resolved here because refresh compares this path with the resolved path of
        // each configured device.
        ports.append({QFileInfo(info.systemLocation()).canonicalFilePath(), description.trimmed()});
    }
    return ports;
}
}  // namespace

bool port_device_present(const QString& path) {
#ifdef Q_OS_WIN
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.portName().compare(path, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
#else
    // canonicalFilePath is empty for a missing file or a dangling link, so both count as absent,
    // as does an empty path.
    const QString target = QFileInfo(path).canonicalFilePath();
    return !target.isEmpty() && QFileInfo::exists(target);
#endif
}

PortList::PortList(QWidget* parent) : QComboBox(parent), m_timer(new QTimer(this)) {
    setItemDelegate(new FullTextDelegate(this));
    view()->setMinimumWidth(kPopupWidth);
    view()->setTextElideMode(Qt::ElideMiddle);
    // The closed box's tooltip is the selected entry's whole text.
    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int index) { setToolTip(itemData(index, Qt::ToolTipRole).toString()); });
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // A hidden box skips the check; the first tick after it is shown again catches up.
        if (isVisible()) refresh_if_changed();
    });
    m_timer->start();
}

void PortList::fill() {
    const QSignalBlocker quiet(this);
    clear();
    for (int n = 0; n < kEntries; ++n) addItem(QString());
    // Adding to an empty combo box selects its first entry, so the selection is cleared again.
    setCurrentIndex(-1);
    m_found = -1;
    refresh();
}

QStringList PortList::current_devices() const {
    // Padded with empty names so that entry n can read element n - 1 without a range check;
    // without a devices function the whole list is blank.
    QStringList list = devices ? devices() : QStringList();
    while (list.size() < kEntries - 1) list.append(QString());
    return list;
}

// Builds a string that changes whenever the search text, a device name or a device's presence
// changes. With search text "Search", a present /dev/ttyS0 and an absent /dev/ttyS1 it begins
// "Search", then "/dev/ttyS0+" and "/dev/ttyS1-" on lines of their own. An unused port adds just
// the line break.
QString PortList::device_state(const QStringList& devices) const {
    QString state = search_text ? search_text() : QString();
    for (int n = 1; n < kEntries; ++n) {
        const QString& device = devices[n - 1];
        state += QLatin1Char('\n') + device;
        if (!device.isEmpty()) state += port_device_present(device) ? QLatin1Char('+') : QLatin1Char('-');
    }
    return state;
}

void PortList::refresh_if_changed() {
    // Listing the system's serial ports (for their USB descriptions) costs far more than looking
    // at the 32 devices themselves: it is done only when one of them came or went.
    // The settings files are read once for all 32 ports.
    if (count() == kEntries && device_state(current_devices()) == m_device_state) return;
    refresh();
}

void PortList::refresh() {
    // Before fill has made the entries there is nothing to write to.
    if (count() != kEntries) return;
    const QSignalBlocker quiet(this);
    const QStringList devices = current_devices();
    // Taken from the same device list as the texts below, so the next timer check compares against
    // what the box shows.
    m_device_state = device_state(devices);
    const QString search = search_text ? search_text() : QString();
    setItemText(0, search);
    setItemData(0, search, kFullTextRole);
    setItemData(0, search, Qt::ToolTipRole);
    const QString found_text = tr("(found)");
    const QList<UsbPort> usb = usb_ports();
    for (int n = 1; n < kEntries; ++n) {
        const QString& device = devices[n - 1];
        // The last part of the path serves as the short name; a path without one, such as one
        // ending in a slash, is shown whole.
        const QString name = QFileInfo(device).fileName().isEmpty() ? device : QFileInfo(device).fileName();
        QString text = QString::number(n);
        if (!name.isEmpty()) text += QStringLiteral(" – ") + name;
        const QString found = n == m_found ? QLatin1Char(' ') + found_text : QString();
        QString full = QString::number(n);
        if (!device.isEmpty()) {
            full += QStringLiteral(" – ") + device;
            const QString target = QFileInfo(device).canonicalFilePath();
            for (const UsbPort& port : usb) {
                // An empty target must not match, or an absent device could pick up the
                // description of a port whose own path did not resolve. A match makes entry 3 read
                // "3 – /dev/ttyUSB0 – USB Serial – present" in full, against "3 – ttyUSB0" in the
                // closed box.
                if (!target.isEmpty() && port.location == target && !port.description.isEmpty())
                    full += QStringLiteral(" – ") + port.description;
            }
            full += QStringLiteral(" – ") + (port_device_present(device) ? tr("present") : tr("absent"));
        }
        setItemText(n, text + found);
        setItemData(n, full + found, kFullTextRole);
        setItemData(n, full + found, Qt::ToolTipRole);
    }
    // The current index has not changed, so the handler from the constructor does not run and the
    // tooltip would keep the old text.
    setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
}

QString PortList::shown_text() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Asks the style for the text area, which leaves out the arrow and the frame, so the shortened
    // text fits what is really visible.
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width());
}

int PortList::popup_width_needed() const {
    const QFontMetrics metrics(view()->font());
    int widest = 0;
    // Measures the full texts, because FullTextDelegate draws those in the open list.
    for (int n = 0; n < count(); ++n)
        widest = qMax(widest, metrics.horizontalAdvance(itemData(n, kFullTextRole).toString()));
    // The item's own margins, the list's frame and its scroll bar.
    const int margins = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 16 +
                        2 * view()->frameWidth() + view()->verticalScrollBar()->sizeHint().width();
    return widest + margins;
}

void PortList::paintEvent(QPaintEvent*) {
    // As QComboBox paints itself, but a text too long for the box loses its middle, not its end
    // (the end tells devices apart: ...-if00-port0, ...-if01-port0).
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shown_text();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PortList::show_port(int n, bool found) {
    if (n < 0 || n >= count()) return;
    const int was_found = m_found;
    m_found = found ? n : -1;
    // A selection made here sends no index change to listeners, unlike one made by the user. The
    // constructor's tooltip handler is silenced too, so the tooltip is set by hand below.
    const QSignalBlocker quiet(this);
    // The mark is part of the entry texts, so moving it needs a rewrite: going from 3 to 5 clears
    // it on 3 and adds it to 5. An unchanged mark saves the port listing.
    if (was_found != m_found) refresh();
    setCurrentIndex(n);
    setToolTip(itemData(n, Qt::ToolTipRole).toString());
}

void PortList::showPopup() {
    // Comes before the width is measured, since new descriptions can make entries longer.
    refresh();
    // Wide enough for every entry whole; one wider than the screen is shortened in the middle.
    view()->setMinimumWidth(qMax(kPopupWidth, popup_width_needed()));
    QComboBox::showPopup();
}
