#pragma once

// "Move before shot number …": the typed number and the rule that finds the
// shot the checked shots go before.

#include "shots/editing/ShotUndo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace model { class Shot; }

namespace shots::editing {

// A whole decimal number: an optional "+" or "-" and ASCII digits only,
// within the signed 64-bit range. With `trim`, spaces of every kind (the
// full-width space included) and tabs around it are ignored; line breaks are not.
std::optional<qint64> parseWholeNumber(const QString &text, bool trim);

// The move target for the typed text, or none when it names no shot (the
// dialog's error line): empty text, not a whole number, 0 or less, or a
// number within the project's shot count that no shot carries. The first
// shot (in display order) whose number reads as that number is the anchor;
// the checked shots go before the first unchecked shot from the anchor on,
// or to the end when every shot from there on is checked. A number beyond
// the shot count that no shot carries moves them to the end.
std::optional<MoveTarget> moveTargetForNumber(const QString &text, const QList<model::Shot *> &ordered,
                                              const QSet<QUuid> &selection);

} // namespace shots::editing
