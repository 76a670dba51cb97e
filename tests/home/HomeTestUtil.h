/*
 * Opens a model store on a fresh SQLite file and fills it with linked objects whose times the
 * caller picks, so tests can state exact orders and ages. The helpers link an object to its
 * project before inserting it and return the pointer for further changes or removal.
 */
#pragma once

// A store in a temporary folder for the home page's tests, with helpers that
// add projects, shots and shoot days at given times.

#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QDateTime>
#include <QTemporaryDir>

namespace hometest {

struct HomeStore
{
    // Must stay above the store: members are destroyed in reverse order, so the store goes before
    // its folder is deleted.
    QTemporaryDir dir;
    store::Store store;

    HomeStore()
    {
        if (const auto err = model::openModelStore(store, dir.filePath(QStringLiteral("home.sqlite"))))
            qFatal("store: %s", qPrintable(err->message));
    }

    model::Project *project(const QString &name, const QDateTime &updatedAt,
                            model::ProjectType type = model::ProjectType::ad)
    {
        auto *p = new model::Project(name, type, model::ProjectOrientation::landscape, QString(), std::nullopt,
                                     updatedAt);
        store.insert(p);
        // Set again after the insert, so the project ends up with exactly the given time.
        p->setUpdatedAt(updatedAt);
        return p;
    }

    model::Shot *shot(model::Project *p, model::ShotStatus status, const QDateTime &updatedAt, int order = 0)
    {
        model::Shot::Values v;
        v.order = order;
        // Numbers start at one while the order starts at zero: order 0 gives "1".
        v.shotNumber = QString::number(order + 1);
        v.status = status;
        v.updatedAt = updatedAt;
        auto *s = new model::Shot(v);
        s->setProject(p);
        store.insert(s);
        s->setUpdatedAt(updatedAt);
        return s;
    }

    model::ShootDay *day(model::Project *p, const QDateTime &date, const std::optional<QString> &place = std::nullopt,
                         const std::optional<QDateTime> &call = std::nullopt)
    {
        auto *d = new model::ShootDay(date, 1);
        d->setProject(p);
        d->setLocationName(place);
        d->setCallTime(call);
        store.insert(d);
        return d;
    }
};

} // namespace hometest
