#pragma once

// The floating shot card as the table uses it. The shot workspace owns the
// card itself (its view, panel, placement and keys); it hands the table an
// implementation of this interface, and the table decides when the card is
// shown, moved and closed.

#include <QPointF>
#include <QUuid>
#include <functional>
#include <optional>

namespace model {
class Project;
class Shot;
} // namespace model

namespace shots::table {

class ShotCardHost
{
public:
    enum class Mode { pinned, hover };

    struct Callbacks
    {
        std::function<void(int imageIndex)> fullScreen;
        std::function<void(bool inside)> hover; // the pointer entered / left the card
        std::function<void(int delta)> step;    // down / up arrow in the card
    };

    virtual ~ShotCardHost() = default;

    // A card is on screen.
    virtual bool isShowing() const = 0;
    // The shown shot's id (none when nothing is shown).
    virtual std::optional<QUuid> shotId() const = 0;
    virtual Mode mode() const = 0;
    // Closes a shown card first; `anchor` is in global coordinates.
    virtual void show(model::Shot *shot, model::Project *project, Mode mode, const QPointF &anchor,
                      Callbacks callbacks) = 0;
    // Harmless when nothing is shown.
    virtual void close() = 0;
};

} // namespace shots::table
