/*
 * Ties the window to the ModuleLink that talks to the module. setup_link routes the link's signals
 * to the window and installs the callbacks the link uses during an exchange. Exchanges then begin
 * through start_exchange, which turns a request down with a status message while another one is
 * running. When an exchange ends, exchange_finished carries out a close that was put off.
 */
#include <QComboBox>

#include "app/frm_main.h"
#include "app/frm_main_config.h"
#include "app/frm_main_firmware.h"
#include "firmware/firmware_image.h"
#include "platform/safe_file.h"
#include "project/settings_file.h"

QString frm_main::exchange_running_text() {
    return tr("Another exchange with the module is running; try again when it has ended.");
}

QString frm_main::update_running_text() {
    return tr("A firmware update is running. The program can be closed when it has ended.");
}

void frm_main::setup_link() {
    connect(&link, &ModuleLink::statusChanged, this, [this](const QString& text) { set_status(text); });
    connect(&link, &ModuleLink::controlsLockChanged, this,
            [this](bool locked) { set_controls_locked(locked); });
    connect(&link, &ModuleLink::busyPointerChanged, this, [this](bool busy) { set_busy_pointer(busy); });
    connect(&link, &ModuleLink::exchangeFinished, this, [this](Exchange kind) { exchange_finished(kind); });
    link.set_dialogs(m_dialogs);
    link.set_text_source([this](int n) { return text(n); });
    // An update accepted in the connection step runs inside the exchange that asked, on the link
    // thread; the window shows the firmware page.
    link.connection().built_in_update_possible = [this] {
        return link.allow_placeholder.load() || !FirmwareImage::built_in_are_placeholders();
    };
    link.on_version_update = [this](ModuleLink::Context& context) {
        if (link.exchange() == Exchange::Firmware) return;  // an update does not start another one
        // Relabelled before the update starts, so that a further version check inside it meets the
        // return above.
        link.set_exchange(Exchange::Firmware);
        link.set_active_page(2);
        // This callback runs on the link thread, where widgets must not be touched, so the page
        // change is handed over to the window.
        link.to_window([this] { set_active_page(2); });
        run_firmware_update(context, 1, link.allow_placeholder.load());
    };
}

bool frm_main::start_exchange(Exchange kind, ModuleLink::Body body) {
    link.allow_placeholder = placeholder_allowed();
    // A start that fails counts as busy too. The body is moved away only when the link is free.
    if (link.busy() || !link.start(kind, std::move(body))) {
        set_status(firmware_update_running() ? update_running_text() : exchange_running_text());
        return false;
    }
    return true;
}

// True means that the trial was started, not that the port could be opened.
bool frm_main::rs232_port_open() {
    return start_exchange(Exchange::Other, [](ModuleLink::Context& context) {
        if (context.connection.rs232_port_open()) context.link.rs232_port_close();
    });
}

void frm_main::cmb_port_Click() {
    const int position = cmb_port ? cmb_port->currentIndex() : 0;
    // The position in the list is the port number, with 0 for the search. An empty selection gives
    // -1 and is raised to 0.
    link.set_port_number(quint8(qMax(0, position)));
    // A failed write keeps the old file; the pick still holds until the program ends.
    const QString path = settings_path();
    const FileWriteResult written = settings_write_port(path, link.port_number());
    if (!written.ok) set_status(file_write_failure_text(path, written));
}

void frm_main::exchange_finished(Exchange) {
    if (!m_close_pending) return;
    // Cleared first, so that a close the window turns down is not repeated after the next
    // exchange.
    m_close_pending = false;
    close();
}
