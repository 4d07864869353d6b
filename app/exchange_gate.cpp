/*
 * Passes exchange requests to the link and turns a refusal into a status text. Before each attempt
 * start() copies the current settings into the link, where the exchange's body can read them.
 */
#include "app/exchange_gate.h"

#include "app/settings_paths.h"
#include "common/procedure_host.h"
#include "firmware/firmware_image.h"

QString ExchangeGate::exchange_running_text() {
    return tr("Another exchange with the module is running; try again when it has ended.");
}

QString ExchangeGate::update_running_text() {
    return tr("A firmware update is running. The program can be closed when it has ended.");
}

QString ExchangeGate::close_after_update_text() {
    return tr("A firmware update is running. The program will close when it has ended.");
}

QString ExchangeGate::close_dropped_text() {
    return tr(
        "The firmware update did not end well, so the program stays open: see the firmware page for "
        "what to do.");
}

void ExchangeGate::refuse() const {
    // Captured by value, so the text still names the exchange that refused, even if it is rendered
    // after that one has ended.
    const bool update = firmware_update_running();
    m_host.set_status_render(
        [update](const UiHost&) { return update ? update_running_text() : exchange_running_text(); });
}

bool ExchangeGate::start(Exchange kind, ModuleLink::Body body) {
    m_link.allow_placeholder = m_settings.placeholder_allowed();
    // The version check offers the built-in update only when it may be sent.
    m_link.connection().built_in_update_possible =
        m_settings.placeholder_allowed() || !FirmwareImage::built_in_are_placeholders();
    m_link.verify_firmware = m_settings.firmware_verified();
    // The link can also refuse by itself after the busy test; both cases end in the same status
    // text.
    if (m_link.busy() || !m_link.start(kind, std::move(body))) {
        refuse();
        return false;
    }
    return true;
}

bool ExchangeGate::rs232_port_open() {
    // True means only that the exchange has started, not that the port could be opened.
    return start(Exchange::Other, [](ModuleLink::Context& context) {
        if (context.connection.rs232_port_open()) context.link.rs232_port_close();
    });
}
