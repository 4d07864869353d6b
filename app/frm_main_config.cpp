/*
 * Carries the configuration between the page's input fields, a CvImage and the module. A write
 * collects the page's values into the image and gives the exchange a copy; a read puts the
 * received bytes into the image and from there onto the page. The exchange jobs do not touch the
 * page themselves: what a read brings back passes through link.to_window. Edits on the page set
 * config_changed, and a finished read clears it.
 */
#include "app/frm_main_config.h"

#include <QGroupBox>
#include <QTabBar>

#include "app/config_write_preview.h"
#include "common/dialogs.h"

void frm_main::setup_config_page() {
    if (!pic_konfiguration) {
        // The shell normally provides the panel; without it the page still needs a home.
        pic_konfiguration = new QWidget(centralWidget() ? centralWidget() : this);
        pic_konfiguration->move(17, 75);
    }
    pic_konfiguration->resize(
        pic_konfiguration->size().expandedTo(QSize(ConfigPage::kWidth, ConfigPage::kHeight)));
    config->page = new ConfigPage(pic_konfiguration);
    config->page->setObjectName(QStringLiteral("pic_konfiguration_fahrtregler"));
    config->page->move(0, 0);
    connect(config->page, &ConfigPage::changed, this, [this] { status_konfiguration_changed(); });
}

void frm_main::load_language_config() {
    if (!config->page) return;
    config->page->apply_texts([this](int n) { return text(n); });
}

// The image is emptied and then made anew from the page's values and program_version, so nothing
// of an earlier read remains in it.
void frm_main::cv_image_build() {
    error_state = 100;
    config->image = CvImage{};
    error_state = 101;
    config->image = ::cv_image_build(config->page->values(), program_version);
}

// The page's present values go in along with the image, and the result is put on the page even
// when it is marked refused; the message follows after that.
void frm_main::cv_image_show() {
    const CvShowResult shown = ::cv_image_show(config->image, config->page->values());
    config->page->set_values(shown.values);
    if (shown.refused)
        dialogs().message_box(QStringLiteral("Error"), QString(), MsgIcon::Error, MsgButtons::Ok);
}

void frm_main::cmd_konfiguration_auslesen_Click() {
    // The busy case comes before the question about unsaved edits, so nobody is asked about a read
    // that cannot start. The job is empty because start_exchange only has to refuse here.
    if (link.busy()) {
        start_exchange(Exchange::ReadConfig, {});
        return;
    }
    if (!config_read_may_replace_edits()) return;
    start_exchange(Exchange::ReadConfig, [this](ModuleLink::Context& context) {
        ConfigTransfer transfer(context.link, [&context] { return context.connection.rs232_port_open(); });
        transfer.read([this](const QByteArray& bytes) {
            // The closure keeps its own copy of the bytes. The flag is cleared last, so a change
            // reported while the page is being filled does not leave it set.
            link.to_window([this, bytes] {
                config->image.set_travelling(bytes);
                cv_image_show();
                config_changed = false;  // the page now equals the module
            });
        });
    });
}

void frm_main::cmd_konfiguration_uebertragen_Click() {
    // A request during a running exchange is refused before the image is built: the image of a
    // running write is not rebuilt.
    if (link.busy()) {
        start_exchange(Exchange::WriteConfig, {});
        return;
    }
    // Must come before cv_image_build, which sees only what the page's values() returns; an entry
    // still being edited could otherwise be left out of the image.
    config->page->commit_pending_edit();
    cv_image_build();
    const CheckedWriteOptions checked = checked_write_options(link, settings_files(), settings_path());
    // Image and options are captured by value, so edits made during the write do not alter what is
    // sent.
    start_exchange(Exchange::WriteConfig, [image = config->image, checked](ModuleLink::Context& context) {
        auto open = [&context] { return context.connection.rs232_port_open(); };
        if (checked.checked)
            checked_config_write(context.link, context.connection, open, image, checked);
        else
            ConfigTransfer(context.link, open).write(image);
    });
}

void frm_main::xts_konfig_switch(int tab) {
    if (pic_konfiguration) pic_konfiguration->hide();
    if (fra_diagnose) fra_diagnose->hide();
    if (fra_firmwareupdate) fra_firmwareupdate->hide();
    // The tab strip's own index wins; the argument counts only while there is no strip.
    const int active = xts_konfig ? xts_konfig->currentIndex() : tab;
    if (active == 0 && pic_konfiguration) {
        pic_konfiguration->move(17, 75);
        pic_konfiguration->show();
    }
}

void frm_main::config_set_defaults() {
    ConfigValues defaults = config->page->values();  // beacon and chaser modes stay as they are
    // Entries 0 to 3 are switched on and 6 and 7 off; 4 and 5 are not written and keep the state
    // they have on the page.
    for (int servo : {0, 1, 2, 3}) defaults.chk_config_1[size_t(servo)] = true;
    defaults.chk_config_1[6] = false;
    defaults.chk_config_1[7] = false;
    defaults.opt_config_2 = 0;
    defaults.txt_cv10 = QStringLiteral("40");
    defaults.sli_speed = 6;
    defaults.cmb_roadtrain = 0;
    config->page->set_values(defaults);
}

void frm_main::status_konfiguration_changed() {
    // While loading_config is set, changes come from filling the page and do not count as edits.
    if (loading_config) return;
    set_status(text(121) + text(122) + text(123) + text(124));
    config_changed = true;
}
