#pragma once

// Store columns of the model enumerations: text enumerations as their raw
// value, model::PermissionLevel as its number. A stored value that no longer names a
// case reads as the enumeration's fallback (pending, other, viewOnly,
// shortVideo) instead of failing the whole load.

#include "model/PermissionLevel.h"
#include "model/ProjectEnums.h"
#include "model/RoleTag.h"
#include "model/ShotStatus.h"

#include <QVariant>

// Overloads beside the store's own, so that one toSql / fromSql serves every column.
namespace store::codec {

inline QVariant toSql(model::ShotStatus v) { return v.rawValue(); }
inline QVariant toSql(model::RoleTag v) { return v.rawValue(); }
inline QVariant toSql(model::PermissionLevel v) { return v.rawValue(); }
inline QVariant toSql(model::ProjectType v) { return v.rawValue(); }

inline void fromSql(const QVariant &s, model::ShotStatus &v) { v = model::ShotStatus::fromRawValue(s.toString()).value_or(model::ShotStatus::pending); }
inline void fromSql(const QVariant &s, model::RoleTag &v) { v = model::RoleTag::fromRawValue(s.toString()).value_or(model::RoleTag::other); }
inline void fromSql(const QVariant &s, model::PermissionLevel &v) { v = model::PermissionLevel::fromRawValue(s.toLongLong()).value_or(model::PermissionLevel::viewOnly); }
inline void fromSql(const QVariant &s, model::ProjectType &v) { v = model::ProjectType::fromRawValue(s.toString()).value_or(model::ProjectType::shortVideo); }

} // namespace store::codec
