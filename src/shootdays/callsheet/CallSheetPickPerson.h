#pragma once

// A person who can be put on a shoot day's call list: a membership of the
// project, or a member of the project's team (listed once per account, the
// membership first), ordered by when they joined.
//
//   for (const CallSheetPickPerson &p : CallSheetPickPerson::candidates(*project, store))
//       if (!p.isOnDay(*day)) offer(p);

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace model { class Project; class ShootDay; }
namespace store { class Store; }

namespace shootdays::callsheet {

struct CallSheetPickPerson
{
    QString id;          // "m-<membership id>" or "t-<team member id>", upper case
    QString userID;      // the account id as stored (may be empty)
    QString name;
    QString roleLabel;   // empty when none
    std::optional<QString> avatarPath;
    QDateTime sortKey;   // joining time

    static QList<CallSheetPickPerson> candidates(const model::Project &project, const store::Store *store);
    // Already on the day: a member with the same account id (in any letter
    // case) when both have one, else a member of exactly the same name.
    bool isOnDay(const model::ShootDay &day) const;
    bool operator==(const CallSheetPickPerson &) const = default;
};

} // namespace shootdays::callsheet
