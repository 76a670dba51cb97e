#pragma once

// The scene of every shot of a store as last seen (its sceneMatchKey() of
// scheduleSceneKey()), kept in step with the store's rows, for what follows
// renamed scenes (the scene order, the days' scenes). A change of a shot's
// scene is handed on with the scene it had before; a shot first seen by its
// change has no before and is only noted.
//
//   m_scenes.watch(this, store, [this](model::Shot *shot, const QString &before, const QString &now) { ... });

#include <QHash>
#include <QString>

#include <functional>

class QObject;

namespace model { class Shot; }
namespace store { class PersistentModel; class Store; }

namespace shootdays {

class ShotSceneWatch
{
public:
    using Changed = std::function<void(model::Shot *shot, const QString &before, const QString &now)>;
    using Removed = std::function<void(const store::PersistentModel *shot)>;

    // Notes the store's shots and follows its rows while `owner` lives.
    void watch(QObject *owner, store::Store *store, Changed changed, Removed removed = {});

    // The key a shot's scene is compared by.
    static QString keyOf(const model::Shot *shot);

private:
    QHash<const store::PersistentModel *, QString> m_keys;
};

} // namespace shootdays
