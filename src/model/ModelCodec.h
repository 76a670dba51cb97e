#pragma once

// Store columns of the model enumerations: text enumerations as their raw
// value, PermissionLevel as its number. A stored value that no longer names a
// case reads as the enumeration's fallback (pending, other, viewOnly,
// shortVideo) instead of failing the whole load.

#include "model/PermissionLevel.h"
#include "model/ProjectEnums.h"
#include "model/RoleTag.h"
#include "model/ShotStatus.h"

#include <QVariant>

namespace storecodec {

inline QVariant toSql(ShotStatus v) { return v.rawValue(); }
inline QVariant toSql(RoleTag v) { return v.rawValue(); }
inline QVariant toSql(PermissionLevel v) { return v.rawValue(); }
inline QVariant toSql(ProjectType v) { return v.rawValue(); }

inline void fromSql(const QVariant &s, ShotStatus &v) { v = ShotStatus::fromRawValue(s.toString()).value_or(ShotStatus::pending); }
inline void fromSql(const QVariant &s, RoleTag &v) { v = RoleTag::fromRawValue(s.toString()).value_or(RoleTag::other); }
inline void fromSql(const QVariant &s, PermissionLevel &v) { v = PermissionLevel::fromRawValue(s.toLongLong()).value_or(PermissionLevel::viewOnly); }
inline void fromSql(const QVariant &s, ProjectType &v) { v = ProjectType::fromRawValue(s.toString()).value_or(ProjectType::shortVideo); }

} // namespace storecodec
