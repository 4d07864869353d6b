#pragma once

#include <QCoreApplication>

#include "link/module_link.h"

class SettingsPaths;
class UiHost;

// The one way the window's commands start an exchange with the module: while another exchange
// owns the link the request is refused with a status text.
class ExchangeGate {
    Q_DECLARE_TR_FUNCTIONS(ExchangeGate)
public:
    ExchangeGate(ModuleLink& link, UiHost& host, const SettingsPaths& settings)
        : m_link(link), m_host(host), m_settings(settings) {}

    // Starts `body` on the link thread as exchange `kind`; false when refused.
    bool start(Exchange kind, ModuleLink::Body body);
    // Opens the connection on the link thread (identification, search) and closes it again.
    bool rs232_port_open();
    // Says in the status line which exchange refused a request.
    void refuse() const;
    bool firmware_update_running() const { return m_link.exchange() == Exchange::Firmware; }
    static QString exchange_running_text();
    static QString update_running_text();
    // A close during an update is kept until the update has ended: these say so, and that a failed
    // update dropped it.
    static QString close_after_update_text();
    static QString close_dropped_text();

private:
    ModuleLink& m_link;
    UiHost& m_host;
    const SettingsPaths& m_settings;
};
