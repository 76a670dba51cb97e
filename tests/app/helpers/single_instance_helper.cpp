// One launch's single-instance guard, started by the start-up test:
//
//   app_single_instance_helper <socket name> <link>
//
// prints "ready", waits for a line on its input (so that the test can let
// several launches go at the same moment), then decides its part and prints
// "primary" or "secondary". The primary prints "got <link>" for each link a
// later launch hands over and exits when that launch asks for the window
// (or after a few seconds).

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s <socket name> <link>\n", argv[0]);
        return 2;
    }
    app::SingleInstance instance(args.at(1));
    std::printf("ready\n");
    std::fflush(stdout);
    QTextStream(stdin).readLine();

    switch (instance.start({args.at(2)})) {
    case app::SingleInstance::Start::HandedOver:
        std::printf("secondary\n");
        return 0;
    case app::SingleInstance::Start::NoAnswer:
        std::printf("noanswer\n");
        return 1;
    case app::SingleInstance::Start::Primary:
        break;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    QObject::connect(&instance, &app::SingleInstance::linkReceived, [](const QUrl &url) {
        std::printf("got %s\n", url.toString().toUtf8().constData());
        std::fflush(stdout);
    });
    QObject::connect(&instance, &app::SingleInstance::activationRequested, &app, &QCoreApplication::quit);
    QTimer::singleShot(5000, &app, &QCoreApplication::quit);
    return app.exec();
}
