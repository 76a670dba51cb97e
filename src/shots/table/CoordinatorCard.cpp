// The hover shot card of the table, the spoken label of a row, and the
// signature texts the row renderer keys its bitmaps with.

#include "model/Project.h"
#include "shots/table/NativeShotTableCoordinator.h"

#include "foundation/Text.h"
#include "model/Shot.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/RowImageLoader.h"

using namespace foundation;
using model::Shot;

namespace shots::table {

// Called with the row whose number cell the pointer is over, or a negative row once it has left.
// Entering only arms a timer, and leaving only schedules a check, so brief passes over the cells
// do not make the card flicker.
void NativeShotTableCoordinator::hoverNumberCell(int row)
{
    const bool showing = m_cardHost && m_cardHost->isShowing();
    if (row >= 0) {
        m_hoverNumberRow = row;
        const Shot *s = shot(row);
        // The card already shows this shot; a show still pending for another row must not replace
        // it.
        if (showing && s && m_cardHost->shotId() == s->remoteId()) {
            cancelHoverCardShow();
            return;
        }
        // Further moves within the same cell leave the running timer alone. Restarting it each
        // time would hold the card back for as long as the pointer moves.
        if (m_hoverCardTimer.isActive() && m_hoverCardWorkRow == row)
            return;
        m_hoverCardTimer.stop();
        m_hoverCardWorkRow = row;
        // An open hover card uses the switch delay; with no card, or a pinned one, the normal
        // delay applies.
        m_hoverCardTimer.start(showing && m_cardHost->mode() == ShotCardHost::Mode::hover ? cardSwitchDelayMs
                                                                                           : cardDelayMs);
        return;
    }
    m_hoverNumberRow = -1;
    cancelHoverCardShow();
    // The delay gives the pointer time to travel from the cell into the card. A pinned card is not
    // affected by leaving the cell.
    if (showing && m_cardHost->mode() == ShotCardHost::Mode::hover)
        QTimer::singleShot(cardLeaveCellDelayMs, this, [this] { closeHoverCardIfIdle(); });
}

void NativeShotTableCoordinator::cancelHoverCardShow()
{
    m_hoverCardTimer.stop();
    m_hoverCardWorkRow = -1;
}

// The conditions are tested when the delay ends, not when it was started, so a pointer that has
// meanwhile reached the card or a number cell keeps it open.
void NativeShotTableCoordinator::closeHoverCardIfIdle()
{
    if (!m_mouseInCard && m_hoverNumberRow < 0 && m_cardHost && m_cardHost->isShowing()
        && m_cardHost->mode() == ShotCardHost::Mode::hover)
        m_cardHost->close();
}

// Does nothing without a card host, a surface in a window, a shot in the row or a number column,
// since the card is anchored to that column's right edge.
void NativeShotTableCoordinator::showShotCard(int row, ShotCardHost::Mode mode)
{
    Shot *s = shot(row);
    const int num = columnIndex(columnId::num());
    if (!m_cardHost || !m_surface || !m_surface->hasWindow() || !s || num < 0)
        return;
    // A frozen column stays in place while the table scrolls sideways, so the scroll offset is
    // added back: an edge at 90 with an offset of 200 becomes 290.
    double x = columnRect(num).right();
    if (m_frozenIds.contains(columnId::num()))
        x += m_hOffset;
    const QPointF anchor = m_surface->mapToGlobal(QPointF(x + 6, rowRect(row).top() + 4));
    m_mouseInCard = false;
    // The callbacks and the delayed check may run after the coordinator or the shot is gone. The
    // guarded pointers turn null then, and each callback tests them before use.
    QPointer<NativeShotTableCoordinator> self(this);
    QPointer<Shot> ref(s);
    ShotCardHost::Callbacks callbacks;
    callbacks.fullScreen = [self, ref](int index) {
        if (self && ref && self->m_inputs.onOpenLightbox)
            self->m_inputs.onOpenLightbox(ref, index);
    };
    callbacks.hover = [self](bool inside) {
        if (!self)
            return;
        self->m_mouseInCard = inside;
        if (!inside && self->m_cardHost && self->m_cardHost->mode() == ShotCardHost::Mode::hover)
            QTimer::singleShot(cardLeaveCardDelayMs, self.data(), [self] {
                if (self)
                    self->closeHoverCardIfIdle();
            });
    };
    callbacks.step = [self](int delta) {
        if (self)
            self->stepShotCard(delta);
    };
    m_cardHost->show(s, m_inputs.project, mode, anchor, callbacks);
}

// Closes a card of either mode, else opens a pinned one for the selected shot. False only when
// there is no card to close and no selected row to open one for.
bool NativeShotTableCoordinator::toggleShotCard()
{
    if (m_cardHost && m_cardHost->isShowing()) {
        m_cardHost->close();
        return true;
    }
    if (!m_selectedId || rowOf(*m_selectedId) < 0)
        return false;
    endEditing();
    showShotCard(rowOf(*m_selectedId), ShotCardHost::Mode::pinned);
    return true;
}

// Steps from the shot in the card, not from the selection. At either end the card stays and the
// result is still true: row 0 with a delta of -1 changes nothing. The next card is pinned, even if
// stepping began from a hover card.
bool NativeShotTableCoordinator::stepShotCard(int delta)
{
    if (!m_cardHost || !m_cardHost->isShowing())
        return false;
    const std::optional<QUuid> id = m_cardHost->shotId();
    if (!id || rowOf(*id) < 0)
        return false;
    const int next = rowOf(*id) + delta;
    // Selecting and scrolling come first because showShotCard() computes the anchor from the row's
    // position on screen.
    if (next >= 0 && next < rowCount() && shot(next)) {
        setSelectedShot(shot(next));
        if (m_surface)
            m_surface->scrollRowToVisible(next);
        showShotCard(next, ShotCardHost::Mode::pinned);
    }
    return true;
}

// ---- accessibility -------------------------------------------------------------------

std::optional<QString> NativeShotTableCoordinator::rowAccessibilityLabel(int row) const
{
    const Shot *s = shot(row);
    if (!s)
        return std::nullopt;
    // The qualified name is needed: this method hides the free function of the same name.
    return shots::table::rowAccessibilityLabel(*s, m_inputs.manageMode, m_checked.contains(s->remoteId()));
}

// ---- signatures ----------------------------------------------------------------------

QString NativeShotTableCoordinator::columnSignature() const
{
    // Covers ids, order and widths, as in "num:48,thumb:166". Fractions are cut off, so a change
    // from 120.2 to 120.6 gives the same text.
    QString out;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (i)
            out += u',';
        out += m_columns.at(i).id;
        out += u':';
        out += QString::number(qint64(m_columns.at(i).width));
    }
    return out;
}

QString NativeShotTableCoordinator::rowSignature(const Shot &shot) const
{
    // A control character separates the fields, so that neighbours such as "1" and "23" do not
    // read the same as "12" and "3".
    const QChar sep(0x1F);
    QString out = text::uuidText(shot.remoteId());
    out += sep + shot.shotNumber();
    out += sep + shot.content();
    out += sep + shot.status().rawValue();
    out += sep + QString::number(hiddenColumnsWithContent(shot).size());
    out += sep + QString::number(shot.referenceImageCount());
    // The cached flag changes the signature once the thumbnail has been loaded, even though the
    // path stays the same.
    const std::optional<QString> path = shownImagePath(shot);
    out += sep + path.value_or(QString());
    out += sep + (m_loader->isThumbnailCached(path) ? u'1' : u'0');
    out += sep + QString::number(shownImageIndex(shot));
    // The display texts are used, not the raw values, so a change of interface language that
    // alters a preset's text alters the signature as well.
    for (ShotColumn c : m_builtins)
        out += sep + cellText(c, shot);
    if (!m_customColumns.isEmpty())
        out += sep + shot.customFieldsJSON();
    return out;
}

} // namespace shots::table
