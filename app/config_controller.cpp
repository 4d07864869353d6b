/*
 * Carries the configuration between the page, the image and the module. A write goes from page to
 * image and then to the link thread; a read or a loaded project fills the image first and is then
 * shown on the page. Both exchanges start through the gate, and the bytes of a read come back to
 * the window's thread before they touch image or page. Filling the page can raise the same change
 * signal as typing, so it runs under m_filling or m_changed is cleared afterwards.
 */
#include "app/config_controller.h"

#include <QPointer>
#include <QScopedValueRollback>

#include "app/config_write_preview.h"
#include "app/exchange_gate.h"
#include "app/settings_paths.h"
#include "common/dialogs.h"
#include "common/log_categories.h"
#include "common/procedure_host.h"
#include "config/config_transfer.h"
#include "link/module_link.h"

ConfigController::ConfigController(QWidget& panel, ModuleLink& link, ExchangeGate& gate, UiHost& host,
                                   const SettingsPaths& settings, const ProgramVersion& version,
                                   ReadMayReplaceEdits read_may_replace_edits)
    : QObject(nullptr),
      m_link(link),
      m_gate(gate),
      m_host(host),
      m_settings(settings),
      m_version(version),
      m_read_may_replace_edits(std::move(read_may_replace_edits)) {
    // Takes the larger of both sizes in each direction, so the panel grows to fit the page but
    // never shrinks.
    panel.resize(panel.size().expandedTo(QSize(ConfigPage::kWidth, ConfigPage::kHeight)));
    // The panel owns the page through Qt's parent relation, so m_page is valid only while the
    // panel lives.
    m_page = new ConfigPage(&panel);
    m_page->setObjectName(QStringLiteral("pic_konfiguration_fahrtregler"));
    m_page->move(0, 0);
    connect(m_page, &ConfigPage::changed, this, [this] { status_konfiguration_changed(); });
}

void ConfigController::load_language() {
    m_page->apply_texts([this](int n) { return m_host.text(n); });
}

void ConfigController::show_project(const ProjectBytes& bytes) {
    for (int i = 0; i < kProjectBytes; ++i) m_image[i] = bytes[size_t(i)];
    // Set before the page is filled, because status_konfiguration_changed() tests it; the former
    // value returns when the scope ends.
    const QScopedValueRollback filling(m_filling, true);
    cv_image_show();
}

void ConfigController::cv_image_build() {
    // The :: is needed: the bare name would find this member, which takes no arguments.
    m_image = ::cv_image_build(m_page->values(), m_version);
}

void ConfigController::cv_image_show() {
    const CvShowResult shown = ::cv_image_show(m_image, m_page->values());
    // The values go to the page even when something was refused; the message box follows
    // afterwards.
    m_page->set_values(shown.values);
    if (!shown.refused) return;
    if (WindowDialogs* dialogs = m_host.window_dialogs())
        dialogs->open_message_box(QStringLiteral("Error"), QString(), MsgIcon::Error, MsgButtons::Ok);
}

void ConfigController::cmd_konfiguration_auslesen_Click() {
    // Checked before the question, so the user is not asked to give up edits for a read that
    // cannot start; the gate then reports the refusal.
    if (m_link.busy()) {
        m_gate.start(Exchange::ReadConfig, {});
        return;
    }
    if (!m_read_may_replace_edits) return start_read();
    // The answer may come after this controller is gone; QPointer is null then and the answer is
    // dropped.
    m_read_may_replace_edits([self = QPointer<ConfigController>(this)](bool go_on) {
        if (self && go_on) self->start_read();
    });
}

void ConfigController::start_read() {
    // Another exchange may have begun while the question was open: the gate refuses the read then.
    m_gate.start(Exchange::ReadConfig, [this](ModuleLink::Context& context) {
        ConfigTransfer transfer(context.link, [&context] { return context.connection.rs232_port_open(); });
        // The bytes are captured by value because the posted call can run after this callback has
        // returned.
        transfer.read(
            [this](const QByteArray& bytes) { m_link.to_window([this, bytes] { received(bytes); }); });
    });
}

void ConfigController::received(const QByteArray& bytes) {
    qCDebug(lcConfig) << "shown from the module:" << bytes.toHex(' ');
    m_image.set_travelling(bytes);
    // Unlike in show_project(), m_filling stays false here, so changes on the page also set the
    // status text.
    cv_image_show();    // its changes pass through the marking ...
    m_changed = false;  // ... but the page now equals the module
}

void ConfigController::cmd_konfiguration_uebertragen_Click() {
    // A request during a running exchange is refused before the image is built: the image of a
    // running write is not rebuilt.
    if (m_link.busy()) {
        m_gate.start(Exchange::WriteConfig, {});
        return;
    }
    // Must come before the image is built, so that an edit still open in a field is part of what
    // is written.
    m_page->commit_pending_edit();
    cv_image_build();
    const CheckedWriteOptions checked =
        checked_write_options(m_link, m_settings.settings_files(), m_settings.settings_path());
    // The body holds its own copies of image and options, so later changes to m_image do not reach
    // a running write.
    m_gate.start(Exchange::WriteConfig, [image = m_image, checked](ModuleLink::Context& context) {
        auto open = [&context] { return context.connection.rs232_port_open(); };
        if (checked.checked)
            checked_config_write(context.link, context.connection, open, image, checked);
        else
            ConfigTransfer(context.link, open).write(image);
    });
}

void ConfigController::config_set_defaults() {
    ConfigValues defaults = m_page->values();  // beacon and chaser modes stay as they are
    // Servo boxes 0 to 3 are switched on, 6 and 7 off; 4 and 5 keep what the page holds.
    for (int servo : {0, 1, 2, 3}) defaults.chk_config_1[size_t(servo)] = true;
    defaults.chk_config_1[6] = false;
    defaults.chk_config_1[7] = false;
    defaults.opt_config_2 = 0;
    defaults.txt_cv10 = QStringLiteral("40");
    defaults.sli_speed = 6;
    defaults.cmb_roadtrain = 0;
    const QScopedValueRollback filling(m_filling, true);
    m_page->set_values(defaults);
}

void ConfigController::status_konfiguration_changed() {
    if (m_filling) return;
    m_host.set_status_render(
        [](const UiHost& host) { return host.text(121) + host.text(122) + host.text(123) + host.text(124); });
    m_changed = true;
}
