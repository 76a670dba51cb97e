// A client that is killed between its local save and its push:
//
//   cloudsync_shot_edit_helper <store file> <shot id> <new content>
//
// opens the store, writes the new content into the shot, saves the edit the
// way the shot sync does before it pushes, prints "SAVED" and then waits for
// a line on its input before it would push. The test kills it (SIGKILL)
// while it waits.

#include "backend/SyncStatus.h"
#include "cloudsync/ShotSync.h"
#include "model/ModelSchema.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s <store> <shot id> <content>\n", argv[0]);
        return 2;
    }
    store::Store store;
    if (const auto err = model::openModelStore(store, args.at(1))) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(err->message));
        return 1;
    }
    const auto shots = model::withRemoteId<model::Shot>(store, QUuid::fromString(args.at(2)));
    if (shots.isEmpty()) {
        std::fprintf(stderr, "no such shot\n");
        return 1;
    }
    backend::SyncStatus status;
    cloudsync::ShotSync sync(nullptr, &status);
    model::Shot *shot = shots.first();
    shot->setContent(args.at(3));
    if (!sync.saveEdit(shot, &store))
        return 1;
    std::printf("SAVED\n");
    std::fflush(stdout);
    QTextStream in(stdin);
    in.readLine(); // killed here, before the push
    return 0;
}
