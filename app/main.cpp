#include <QApplication>

#include "app/frm_main.h"
#include "common/program_version.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    set_application_name();
    frm_main window(QCoreApplication::applicationDirPath());
    window.start_up();
    return app.exec();
}
