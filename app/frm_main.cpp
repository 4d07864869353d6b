#include "app/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>

#include "app/frm_main_config.h"
#include "app/frm_main_diagnostics.h"
#include "app/frm_main_firmware.h"
#include "app/frm_main_language.h"
#include "app/frm_main_project.h"
#include "app/frm_main_web.h"

frm_main::frm_main(const QString& program_folder, QWidget* parent)
    : QMainWindow(parent),
      m_program_folder(program_folder),
      m_qt_dialogs(this),
      language(std::make_unique<LanguageState>()),
      config(std::make_unique<ConfigState>()),
      project(std::make_unique<ProjectState>()),
      diagnostics(std::make_unique<DiagnosticsState>()),
      firmware(std::make_unique<FirmwareState>()),
      web(std::make_unique<WebState>()) {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    lab_status = new QLabel(central);
}

frm_main::~frm_main() = default;

void frm_main::start_up() { show(); }

void frm_main::set_status(const QString& text) { lab_status->setText(text); }
QString frm_main::status() const { return lab_status->text(); }
void frm_main::set_controls_locked(bool) {}
void frm_main::set_busy_pointer(bool) {}
void frm_main::page_switch() {}
void frm_main::refresh_tab_strips() {}
int frm_main::active_page() const { return 0; }
void frm_main::set_active_page(int) {}
void frm_main::closeEvent(QCloseEvent* event) { event->accept(); }
void frm_main::paintEvent(QPaintEvent* event) { QMainWindow::paintEvent(event); }
bool frm_main::eventFilter(QObject* watched, QEvent* event) { return QMainWindow::eventFilter(watched, event); }
