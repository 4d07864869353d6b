#include <QComboBox>

#include "app/frm_main.h"
#include "app/frm_main_config.h"
#include "app/frm_main_firmware.h"
#include "firmware/firmware_image.h"
#include "platform/safe_file.h"
#include "project/settings_file.h"

bool frm_main::rs232_port_open() {
    if (!connection.firmware_page_active) {
        connection.firmware_page_active = [this] { return active_page() == 2; };
        connection.built_in_update_possible = [this] {
            return placeholder_allowed() || !FirmwareImage::built_in_are_placeholders();
        };
        connection.run_firmware_update = [this] {
            set_active_page(2);
            firmware_update(1);
        };
    }
    return connection.rs232_port_open();
}

void frm_main::schnittstelle_suchen() {
    connection.schnittstelle_suchen();
}

void frm_main::cmb_port_Click() {
    const int position = cmb_port ? cmb_port->currentIndex() : 0;
    link.port_number = quint8(qMax(0, position));
    // A failed write keeps the old file; the pick still holds until the program ends.
    const QString path = settings_path();
    const FileWriteResult written = settings_write_port(path, link.port_number);
    if (!written.ok) set_status(file_write_failure_text(path, written));
}

bool frm_main::module_exchange_running() const {
    return firmware_update_running() || (config->transfer && config->transfer->running());
}
