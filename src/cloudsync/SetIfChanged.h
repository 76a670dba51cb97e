#pragma once

// Writes an optional value through a model's setter only when it differs
// from the current one, and raises the caller's changed flag (never lowers
// it). Texts compare exactly; dates compare as instants; two absent values
// are equal. Used by the merges of pulled rows.
//
//   bool changed = false;
//   cloudsync::setIfChanged(project, &Project::ownerId, &Project::setOwnerId, owner, changed);

#include <QDateTime>
#include <QString>
#include <optional>

namespace cloudsync {

template <class Obj>
void setIfChanged(Obj *object, const std::optional<QString> &(Obj::*get)() const,
                  void (Obj::*set)(const std::optional<QString> &), const std::optional<QString> &value,
                  bool &changed)
{
    const std::optional<QString> &current = (object->*get)();
    if (current == value)
        return;
    (object->*set)(value);
    changed = true;
}

template <class Obj>
void setIfChanged(Obj *object, const std::optional<QDateTime> &(Obj::*get)() const,
                  void (Obj::*set)(const std::optional<QDateTime> &), const std::optional<QDateTime> &value,
                  bool &changed)
{
    const std::optional<QDateTime> &current = (object->*get)();
    if (current.has_value() == value.has_value()
        && (!current || current->toMSecsSinceEpoch() == value->toMSecsSinceEpoch()))
        return;
    (object->*set)(value);
    changed = true;
}

} // namespace cloudsync
