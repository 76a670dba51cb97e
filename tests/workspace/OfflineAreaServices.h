/*
 * Fills a ShotAreaServices with coroutines that finish without suspending, so an area built on it
 * gets its answers without waiting for a network.
 */
#pragma once

// Shot-area services for tests without a backend: edit rights, no stored
// layout, column pushes that succeed at once.

#include "cloudsync/ShotTableLayoutSync.h"
#include "workspace/ShotAreaController.h"

namespace workspacetest {

// The session hook is left at its default. Both pointers are handed on as they are, so the caller
// has to keep the objects alive for as long as the area uses them.
inline workspace::ShotAreaServices offlineAreaServices(shots::editing::ShotUndo *undo,
                                                               foundation::Settings *settings)
{
    workspace::ShotAreaServices s;
    s.fetchPermission = [](model::Project *) -> QCoro::Task<model::PermissionLevel> {
        co_return model::PermissionLevel::canEdit;
    };
    shots::columns::LayoutStorage storage;
    storage.fetch = [](QUuid) -> QCoro::Task<std::optional<cloudsync::ShotTableLayoutPreferences>> {
        co_return std::nullopt;
    };
    storage.save = [](QUuid, cloudsync::ShotTableLayoutPreferences) -> QCoro::Task<> { co_return; };
    s.layoutStorage = storage;
    s.pushColumns = [](QList<model::ProjectCustomColumn>, model::Project *, store::Store *,
                       std::optional<QList<model::ProjectCustomColumn>>) -> QCoro::Task<> {
        co_return;
    };
    s.undo = undo;
    s.settings = settings;
    return s;
}

} // namespace workspacetest
