#include <QApplication>

#include "app/frm_main.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    frm_main window(QCoreApplication::applicationDirPath());
    window.start_up();
    return app.exec();
}
