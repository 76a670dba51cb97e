#include "app/AppMain.h"

#include <QApplication>
#include <QMainWindow>

int korvanaMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvana"));
    QApplication::setOrganizationName(QStringLiteral("Korvana"));
    QMainWindow window;
    window.resize(880, 600);
    window.setWindowTitle(QStringLiteral("Korvana"));
    window.show();
    return app.exec();
}
