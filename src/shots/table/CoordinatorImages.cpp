// Reference images in the shot table: the thumbnail cell's controls, clicks
// and menu, stepping through images and the delayed cover promotion,
// deleting images, paste, file adding and file drops; and row drag and drop.

#include "store/Store.h"
#include "shots/table/NativeShotTableCoordinator.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/UndoManager.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "shots/editing/ReferenceImageAdding.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/RowImageLoader.h"

#include <QMimeData>

using namespace foundation;
using model::Shot;

namespace shots::table {

namespace {

// The text after adding chosen or dropped files: failures, images kept for a
// later upload, or files beyond the limit; none when all went in.
std::optional<QString> addFilesMessage(const editing::ReferenceImageAddResult &r)
{
    using editing::ReferenceImageAddOutcome;
    const std::optional<QString> limit = editing::referenceImageAddMessage(ReferenceImageAddOutcome::limitReached);
    // Nothing was added and nothing failed, so the limit is the whole story.
    if (r.added() == 0 && r.failed == 0 && r.ignored > 0)
        return limit;
    // The counts are put into a paste result with the outcome set to added, to reuse its wording.
    // If two files went in, one failed and three were over the limit, any text it gives is
    // followed by a space and the limit text.
    editing::ReferenceImagePasteResult p;
    p.outcome = ReferenceImageAddOutcome::added;
    p.counts = r;
    if (std::optional<QString> m = p.message())
        return r.ignored > 0 && limit ? std::optional<QString>(*m + u' ' + *limit) : m;
    if (r.ignored > 0)
        return limit;
    return std::nullopt;
}

} // namespace

QStringList NativeShotTableCoordinator::imagePaths(const Shot &shot)
{
    return model::ReferenceImageHistory::paths(shot);
}

// The remembered index may be stale after the list shrank, so it is held to the last image: index
// 4 with three images gives 2. An empty list gives 0, which is no valid position, so callers must
// check for that case themselves.
int NativeShotTableCoordinator::shownImageIndex(const Shot &shot) const
{
    const int count = int(imagePaths(shot).size());
    return std::min(m_previewIndex.value(shot.remoteId(), 0), std::max(count - 1, 0));
}

std::optional<QString> NativeShotTableCoordinator::shownImagePath(const Shot &shot) const
{
    const QStringList paths = imagePaths(shot);
    if (paths.isEmpty())
        return std::nullopt;
    return paths.at(shownImageIndex(shot));
}

// Turns the preview back to a given image by its path, since its index may have changed. If b was
// shown in a b c and x now stands in front, the index moves from 1 to 2. False means that the
// image is gone; no chosen path counts as success.
bool NativeShotTableCoordinator::showImageAgain(const Shot &shot, const std::optional<QString> &chosen)
{
    if (!chosen || shownImagePath(shot) == chosen)
        return true;
    const int now = int(imagePaths(shot).indexOf(*chosen));
    if (now < 0)
        return false;
    m_previewIndex.insert(shot.remoteId(), now);
    return true;
}

// Returns nothing for a shot that has no path on record, which keeps it apart from a recorded
// empty one.
std::optional<QString> NativeShotTableCoordinator::lastThumbPath(const QUuid &id) const
{
    const auto it = m_lastThumbPath.constFind(id);
    if (it == m_lastThumbPath.constEnd())
        return std::nullopt;
    return *it;
}

void NativeShotTableCoordinator::setLastThumbPath(const QUuid &id, const QString &path)
{
    m_lastThumbPath.insert(id, path);
}

std::optional<QRectF> NativeShotTableCoordinator::thumbnailRect(double h) const
{
    if (!m_surface)
        return std::nullopt;
    const int col = columnIndex(columnId::thumb());
    if (col < 0)
        return std::nullopt;
    const QRectF c = columnRect(col);
    // The y is relative to the top of the row and centres the thumbnail in the height less one
    // pixel: for a height of 81 and a thumbnail of 60 it is 40 - 30 = 10. The width gives way in a
    // narrow column, where a cell of 120 leaves at most 96.
    return QRectF(c.x() + 6, (h - 1) * 0.5 - 0.5 * m_thumbSize.height(),
                  std::min(c.width() - 18 - 6, m_thumbSize.width()), m_thumbSize.height());
}

// Places the controls for drawing and for hit testing alike. The order matters:
// handleThumbnailClick takes the first match, so the top row wins over the arrows where they meet.
QList<NativeShotTableCoordinator::PlacedControl> NativeShotTableCoordinator::thumbControls(const Shot &shot,
                                                                                           const QRectF &r) const
{
    QList<PlacedControl> out;
    const int n = int(imagePaths(shot).size());
    if (r.width() < 110 || n == 0)
        return out;
    QList<ThumbControl> top{ThumbControl::fullscreen};
    if (m_inputs.canEdit) {
        // Upload disappears at nine images, while removing stays possible.
        if (n <= 8)
            top << ThumbControl::upload;
        top << ThumbControl::remove;
    }
    // Lines the buttons up against the right edge. Three of them take 72, so the first starts 78
    // before the edge and the last ends 6 before it.
    const double x0 = r.right() - 6 - 24.0 * top.size();
    for (int i = 0; i < top.size(); ++i)
        out << PlacedControl{top.at(i), QRectF(x0 + 24.0 * i, r.top() + 6, 24, 22)};
    if (n >= 2) {
        out << PlacedControl{ThumbControl::prev, QRectF(r.left() + 2, r.center().y() - 14, 20, 28)};
        out << PlacedControl{ThumbControl::next, QRectF(r.right() - 22, r.center().y() - 14, 20, 28)};
    }
    return out;
}

// Sums up the state of the overlay as text, so that two keys can be compared to see whether it
// changed. A row without the hover gives "-". Three images with the first shown and editing
// allowed give true, true, false, true, true run together.
QString NativeShotTableCoordinator::thumbOverlayKey(const Shot &shot, int row) const
{
    if (row != m_hoverThumbRow)
        return QStringLiteral("-");
    const int n = int(imagePaths(shot).size());
    auto word = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return word(n > 0) + word(n >= 2) + word(shownImageIndex(shot) >= 1) + word(m_inputs.canEdit) + word(n < 9);
}

void NativeShotTableCoordinator::openFileChooser(Shot *shot)
{
    if (!m_surface || !shot)
        return;
    QPointer<NativeShotTableCoordinator> self(this);
    QPointer<Shot> ref(shot);
    // The answer may come after the shot or the table is gone, hence the guarded pointers. An
    // empty choice does nothing.
    m_surface->chooseImageFiles([self, ref](const QStringList &files) {
        if (self && ref && !files.isEmpty())
            self->addReferenceImageFiles(files, ref);
    });
}

// A click is tried in turn as a control, as a request to add images to an empty thumbnail, and
// last as a selection. Its point is compared with thumbnailRect, so it must use the same
// coordinates, with y counted from the top of the row.
void NativeShotTableCoordinator::handleThumbnailClick(Shot *shot, QPointF point)
{
    if (!shot)
        return;
    endEditing();
    if (m_surface) {
        if (const std::optional<QRectF> rect = thumbnailRect(m_rowHeight)) {
            for (const PlacedControl &c : thumbControls(*shot, *rect)) {
                // Each control reacts 2 pixels beyond its edges. Neighbours in the top row
                // therefore overlap, and the earlier one in the list gets the click.
                if (c.rect.adjusted(-2, -2, 2, 2).contains(point)) {
                    performThumbControl(c.kind, shot);
                    return;
                }
            }
        }
    }
    if (imagePaths(*shot).isEmpty()) {
        if (m_inputs.canEdit)
            openFileChooser(shot);
        else
            denied();
        return;
    }
    // The shot becomes the paste target even when this click deselects it below. Without edit
    // rights the target is cleared.
    m_pasteTargetId = m_inputs.canEdit ? std::optional<QUuid>(shot->remoteId()) : std::nullopt;
    // A click on the selected shot takes the selection away.
    if (m_inputs.setSelectedShot)
        setSelectedShot(m_selectedId == shot->remoteId() ? nullptr : shot);
}

void NativeShotTableCoordinator::performThumbControl(ThumbControl control, Shot *shot)
{
    if (!shot)
        return;
    const QStringList paths = imagePaths(*shot);
    const int S = shownImageIndex(*shot);
    switch (control) {
    case ThumbControl::fullscreen:
        if (!paths.isEmpty() && m_inputs.onOpenLightbox)
            m_inputs.onOpenLightbox(shot, S);
        return;
    case ThumbControl::upload:
        if (m_inputs.canEdit)
            openFileChooser(shot);
        else
            denied();
        return;
    case ThumbControl::remove: {
        // With no images S is 0 and the size is 0 too, so the range check also catches an empty
        // list.
        if (!m_inputs.canEdit || !m_inputs.modelContext || S < 0 || S >= paths.size()) {
            denied();
            return;
        }
        QStringList next = paths;
        next.removeAt(S);
        applyReferenceImageList(shot, next, QStringLiteral("删除参考图"));
        // The preview stays at the same position, where the following image has moved up. Removing
        // index 1 of four keeps 1; removing the last, index 3, gives min(2, 3) = 2.
        m_previewIndex.insert(shot->remoteId(), next.isEmpty() ? 0 : std::min(int(next.size()) - 1, S));
        redrawShot(shot);
        return;
    }
    case ThumbControl::prev:
    case ThumbControl::next: {
        const int count = int(paths.size());
        if (count < 2)
            return;
        // Steps wrap around at both ends: with three images, going back from 0 gives 2 and going
        // on from 2 gives 0. Adding count keeps the value before the modulo from being negative.
        const int index = control == ThumbControl::prev ? (S - 1 + count) % count : (S + 1) % count;
        m_previewIndex.insert(shot->remoteId(), index);
        redrawShot(shot);
        // Stepping itself changes just the preview; the shot's list is touched later, if the user
        // stays on the image.
        scheduleCoverCommit(shot);
        return;
    }
    }
}

// The common path for removing images and setting the cover: it changes the list, commits the edit
// and registers one undo step. A list equal to the present one returns early and leaves no empty
// step in the undo history.
void NativeShotTableCoordinator::applyReferenceImageList(Shot *shot, const QStringList &paths,
                                                         const QString &actionName)
{
    store::Store *ctx = m_inputs.modelContext;
    if (!shot || !shot->isLive())
        return;
    const QStringList before = model::ReferenceImageHistory::paths(*shot);
    if (before == paths)
        return;
    editing::ShotUndo *undo = shotUndo();
    shot->setReferenceImagePaths(paths);
    // Read back from the shot instead of taken from the argument, so that the undo step compares
    // later changes with what the shot really held after this edit.
    const QStringList applied = model::ReferenceImageHistory::paths(*shot);
    undo->commitEdit(shot, ctx);
    if (UndoManager *manager = undo->manager()) {
        QPointer<Shot> ref(shot);
        const QUuid id = shot->remoteId();
        QPointer<store::Store> context(ctx);
        QPointer<editing::ShotUndo> u(undo);
        // The step holds the id next to the guarded pointer, so it does not depend on this Shot
        // object still existing. If no live shot is found, or the step is not allowed for its
        // project, it changes nothing.
        manager->registerUndo(undo, [u, ref, id, before, applied, actionName, context] {
            // Found by its id when the shot was deleted and brought back since;
            // images another member gave it since (pulled in, or merged by
            // the backend with this change) stay.
            Shot *live = u ? editing::ShotUndo::liveShot(ref, id, context) : nullptr;
            if (live && !u->allowsStep(live->project()))
                return;
            if (live)
                u->setReferenceImages(live, u->imagesBeforeStep(*live, before, applied), actionName, context);
        });
        manager->setActionName(actionName);
    }
}

// Keeps one timer for each shot. A further step cancels the one before it, so quick stepping
// through several images ends in a single promotion and a single undo step.
void NativeShotTableCoordinator::scheduleCoverCommit(Shot *shot)
{
    if (!shot || !m_inputs.canEdit || !m_inputs.modelContext)
        return;
    const QUuid id = shot->remoteId();
    if (foundation::DelayTimer *old = m_coverCommits.take(id)) {
        old->stop();
        old->deleteLater();
    }
    auto *timer = new foundation::DelayTimer(this);
    QPointer<Shot> ref(shot);
    QPointer<store::Store> context(m_inputs.modelContext);
    // The image the user stepped to becomes the cover, also when the list
    // changed before the promotion (a pull put an image in front of it).
    const std::optional<QString> chosen = shownImagePath(*shot);
    connect(timer, &foundation::DelayTimer::timeout, this, [this, id, ref, context, chosen] {
        // Takes the timer out of the map before anything else, so a later step does not find a
        // finished one. It is deleted with deleteLater because its own signal is still being
        // handled.
        if (foundation::DelayTimer *t = m_coverCommits.take(id))
            t->deleteLater();
        if (!ref || !ref->isLive())
            return;
        // This may also move the preview index, so the paths and S must be read after it.
        if (!showImageAgain(*ref, chosen))
            return; // removed meanwhile: no other image is promoted instead
        const QStringList paths = imagePaths(*ref);
        const int S = shownImageIndex(*ref);
        // Index 0 is the cover already, as after stepping all the way round, so there is nothing
        // to commit.
        if (S < 1 || S >= paths.size())
            return;
        // Rotates the list instead of swapping two images, which keeps the stepping order: a b c d
        // with S = 2 becomes c d a b. The chosen image is then first, hence the preview index 0.
        const QStringList rotated = paths.mid(S) + paths.mid(0, S);
        m_previewIndex.insert(id, 0);
        // The promotion uses the context of the moment it was scheduled.
        NativeShotTableInputs saved = m_inputs;
        // applyReferenceImageList takes its context from m_inputs, so the scheduled one is put in
        // for the call and the current one restored right after.
        m_inputs.modelContext = context;
        applyReferenceImageList(ref, rotated, QStringLiteral("设为封面"));
        m_inputs.modelContext = saved.modelContext;
        redrawShot(ref);
    });
    m_coverCommits.insert(id, timer);
    timer->start(coverCommitDelayMs);
}

void NativeShotTableCoordinator::deleteAllReferenceImages(Shot *shot)
{
    if (!shot)
        return;
    if (!m_inputs.canEdit || !m_inputs.modelContext) {
        denied();
        return;
    }
    // The whole list goes in one edit, so one undo step covers all the images.
    applyReferenceImageList(shot, {}, QStringLiteral("删除参考图"));
    m_previewIndex.insert(shot->remoteId(), 0);
    redrawShot(shot);
}

// Without edit rights the menu has at most the fullscreen entry. The actions hold guarded
// pointers, since the shot or the table may go while the menu is open.
QList<TableMenuEntry> NativeShotTableCoordinator::thumbnailMenu(Shot *shot)
{
    QList<TableMenuEntry> out;
    if (!shot)
        return out;
    const int n = int(imagePaths(*shot).size());
    QPointer<NativeShotTableCoordinator> self(this);
    QPointer<Shot> ref(shot);
    auto control = [self, ref](ThumbControl c) {
        return [self, ref, c] {
            if (self && ref)
                self->performThumbControl(c, ref);
        };
    };
    if (n >= 1)
        out << TableMenuEntry::makeAction(L("全屏查看"), control(ThumbControl::fullscreen));
    if (!m_inputs.canEdit)
        return out;
    if (n <= 8)
        out << TableMenuEntry::makeAction(L("上传参考图…"), [self, ref] {
            if (self && ref)
                self->openFileChooser(ref);
        });
    // The image the menu was opened on is the one removed, also when the
    // list changed while the menu was open (a pull): another image never
    // goes in its place.
    const std::optional<QString> shown = shownImagePath(*shot);
    // The remove control deletes whatever image is shown at that moment, so showImageAgain has to
    // turn the preview back to the remembered one first.
    const auto removeShown = [self, ref, shown] {
        // An image removed meanwhile: nothing is.
        if (self && ref && self->showImageAgain(*ref, shown))
            self->performThumbControl(ThumbControl::remove, ref);
    };
    if (n == 1)
        out << TableMenuEntry::makeAction(L("删除参考图"), removeShown, true);
    if (n >= 2) {
        out << TableMenuEntry::makeAction(L("删除这张参考图"), removeShown, true);
        out << TableMenuEntry::makeAction(L("删除全部参考图"), [self, ref] {
            if (self && ref)
                self->deleteAllReferenceImages(ref);
        }, true);
    }
    return out;
}

void NativeShotTableCoordinator::setHoverThumbRow(int row)
{
    // Movement within the same row ends here, so the prefetching below is not repeated for it. The
    // row -1 stands for no hover.
    if (row == m_hoverThumbRow)
        return;
    setRowIndex(&m_hoverThumbRow, row);
    // The other images of the row are at hand when the user steps to them.
    if (const Shot *s = shot(row)) {
        const QStringList paths = imagePaths(*s);
        for (int i = 1; i < paths.size(); ++i)
            m_loader->prefetchThumbnail(paths.at(i));
    }
}

// ---- paste and files ----------------------------------------------------------------

bool NativeShotTableCoordinator::canPasteImages() const
{
    // An upload under way blocks pasting, because m_uploadingId tracks a single shot at a time.
    return m_pasteTargetId && m_inputs.canEdit && !m_uploadingId;
}

void NativeShotTableCoordinator::pasteImagesIntoTarget()
{
    if (!m_pasteTargetId)
        return;
    // The target is kept by id and looked up now, since its row may have changed since the click
    // that set it.
    const int row = rowOf(*m_pasteTargetId);
    Shot *s = shot(row);
    if (!s || !m_inputs.modelContext)
        return;
    if (!m_inputs.canEdit) {
        denied();
        return;
    }
    const QUuid id = s->remoteId();
    // Set before the task starts, so that canPasteImages refuses a second paste at once.
    // addTaskFinished clears it again.
    m_uploadingId = id;
    showUploadSpinner(row);
    editing::ReferenceImageAdding *adding = m_adding ? m_adding.data() : &editing::ReferenceImageAdding::instance();
    // The lambda captures nothing on purpose: captures would live in the lambda object, which is
    // gone when this method returns, while parameters are copied into the coroutine and last
    // across the co_await.
    auto run = [](QPointer<NativeShotTableCoordinator> self, QUuid id, QPointer<Shot> shot,
                  QPointer<store::Store> context, QPointer<editing::ReferenceImageAdding> adding) -> QCoro::Task<> {
        std::function<QString()> wording;
        if (adding && shot && context) {
            media::ProgressCallback none;
            const editing::ReferenceImagePasteResult result =
                co_await adding->pasteReferenceImages(shot, context, none);
            // Passes on a function instead of the finished text, so the message is worded when it
            // is asked for.
            if (result.message())
                wording = [result] { return result.message().value_or(QString()); };
        }
        // Reached also when the pointer check above fails, so the upload mark and the spinner do
        // not stay behind. The coordinator is checked after the wait because it may have been
        // destroyed meanwhile.
        if (self)
            self->addTaskFinished(id, std::move(wording), false);
    };
    run(QPointer<NativeShotTableCoordinator>(this), id, QPointer<Shot>(s),
        QPointer<store::Store>(m_inputs.modelContext), QPointer<editing::ReferenceImageAdding>(adding));
}

void NativeShotTableCoordinator::addReferenceImageFiles(const QStringList &files, Shot *shot)
{
    if (!shot)
        return;
    if (!m_inputs.canEdit || !m_inputs.modelContext) {
        denied();
        return;
    }
    const QUuid id = shot->remoteId();
    m_uploadingId = id;
    // The shot may have no row in the table at the moment. The files are still added then, just
    // without a spinner.
    if (const int row = rowOf(id); row >= 0)
        showUploadSpinner(row);
    for (const QString &f : files)
        model::referenceImages::allowUserChosenFile(f);
    editing::ReferenceImageAdding *adding = m_adding ? m_adding.data() : &editing::ReferenceImageAdding::instance();
    // Works like the paste task: parameters in place of captures, and guarded pointers checked
    // around the wait. The final true sends the message to onAddFilesError instead of
    // onPasteError.
    auto run = [](QPointer<NativeShotTableCoordinator> self, QUuid id, QStringList files, QPointer<Shot> shot,
                  QPointer<store::Store> context, QPointer<editing::ReferenceImageAdding> adding) -> QCoro::Task<> {
        std::function<QString()> wording;
        if (adding && shot && context) {
            media::ProgressCallback none;
            const editing::ReferenceImageAddResult result =
                co_await adding->addReferenceImages(files, shot, context, none);
            if (addFilesMessage(result))
                wording = [result] { return addFilesMessage(result).value_or(QString()); };
        }
        if (self)
            self->addTaskFinished(id, std::move(wording), true);
    };
    run(QPointer<NativeShotTableCoordinator>(this), id, files, QPointer<Shot>(shot),
        QPointer<store::Store>(m_inputs.modelContext), QPointer<editing::ReferenceImageAdding>(adding));
}

void NativeShotTableCoordinator::addTaskFinished(const QUuid &id, std::function<QString()> wording,
                                                 bool fromFiles)
{
    // Another upload may have started since. If shot B took over while A was still running, the
    // end of A leaves B's mark and spinner alone.
    if (m_uploadingId == id) {
        m_uploadingId.reset();
        hideUploadSpinner();
    }
    // Looked up again by id, as rows may have moved during the upload.
    if (const int row = rowOf(id); row >= 0 && m_surface)
        m_surface->redrawRow(row);
    const std::function<void(const std::function<QString()> &)> tell =
        fromFiles ? m_inputs.onAddFilesError : m_inputs.onPasteError;
    if (wording && tell)
        tell(wording);
}

void NativeShotTableCoordinator::showUploadSpinner(int row)
{
    if (!m_surface)
        return;
    const int col = columnIndex(columnId::thumb());
    // With the thumbnail column hidden there is no place for a spinner, so one still showing is
    // taken down.
    if (col < 0) {
        hideUploadSpinner();
        return;
    }
    const QRectF cell = cellFrame(col, row);
    // Centres the 20 wide spinner on the thumbnail, which starts 6 into the cell. For a width of
    // 160 that is 6 + 80 - 10 = 76, so it spans 76 to 96 around the middle at 86.
    double x = cell.x() + 6 + 0.5 * m_thumbSize.width() - 10;
    // A frozen column needs the scroll offset added, as in beginRename.
    if (m_frozenIds.contains(columnId::thumb()))
        x += m_hOffset;
    const QRectF frame(x, cell.center().y() - 10, 20, 20);
    // An unchanged frame leaves the running spinner alone instead of hiding and showing it again.
    if (m_spinnerShown && frame == m_spinnerFrame)
        return; // already there
    hideUploadSpinner();
    m_surface->showSpinner(frame);
    m_spinnerFrame = frame;
    m_spinnerShown = true;
}

// For use after rows or columns have moved. When the shot has no row the spinner is hidden but
// m_uploadingId stays, so a later call can show it again.
void NativeShotTableCoordinator::repositionUploadSpinner()
{
    if (!m_uploadingId || !m_surface)
        return;
    if (const int row = rowOf(*m_uploadingId); row >= 0)
        showUploadSpinner(row);
    else
        hideUploadSpinner();
}

void NativeShotTableCoordinator::hideUploadSpinner()
{
    if (m_spinnerShown && m_surface)
        m_surface->hideSpinner();
    m_spinnerShown = false;
}

// ---- row drag and drop ----------------------------------------------------------------

bool NativeShotTableCoordinator::canDragRows() const
{
    // acceptRowDrop renumbers the shots in m_shots, so dragging is off while a filter is active.
    return m_inputs.canEdit && !m_inputs.filterActive && !m_inputs.manageMode;
}

std::optional<QString> NativeShotTableCoordinator::pasteboardTextForRow(int row) const
{
    const Shot *s = shot(row);
    if (!canDragRows() || !s)
        return std::nullopt;
    return text::uuidText(s->remoteId());
}

void NativeShotTableCoordinator::dragBegan(int row)
{
    endEditing();
    m_draggedRow = row;
    // The shot is what moves: rows may shift under the drag (a pull that
    // removes a row above it).
    const Shot *s = shot(row);
    // A row without a shot leaves a null id, which acceptRowDrop refuses.
    m_draggedId = s ? s->remoteId() : QUuid();
}

void NativeShotTableCoordinator::dragEnded()
{
    m_draggedRow.reset();
    m_draggedId = QUuid();
    if (m_surface)
        m_surface->hideDropLine();
}

bool NativeShotTableCoordinator::validateRowDrop(int proposedRow)
{
    if (!m_surface)
        return false;
    if (canDragRows() && m_draggedRow) {
        // The proposed row is a gap between rows, so it may equal rowCount(): that is the place
        // below the last row.
        m_surface->placeDropLine(qBound(0, proposedRow, rowCount()));
        return true;
    }
    m_surface->hideDropLine();
    return false;
}

bool NativeShotTableCoordinator::acceptRowDrop(int r)
{
    if (m_surface)
        m_surface->hideDropLine();
    if (!canDragRows() || !m_draggedRow || !m_inputs.modelContext || m_draggedId.isNull())
        return false;
    // The row the dragged shot is in now.
    const int from = m_rowOfId.value(m_draggedId, -1);
    if (from < 0 || from >= rowCount())
        return false;
    // r names a gap in the order before the move. Taking the shot out shifts later gaps down by
    // one: in A B C D, moving A to gap 3 inserts it at 2 of B C D and gives B C A D.
    r = qBound(0, r, rowCount());
    QList<Shot *> order = m_shots;
    Shot *moving = order.takeAt(from);
    order.insert(r > from ? r - 1 : r, moving);
    // Dropping a shot into the gap right above or below itself changes nothing, so no renumbering
    // takes place.
    if (order == m_shots)
        return false;
    m_shots = order;
    // The id list and the row lookup must follow m_shots before the surface reloads, since rowOf
    // and the repositioning below have to find the new rows.
    m_ids.clear();
    m_rowOfId.clear();
    for (int i = 0; i < m_shots.size(); ++i) {
        m_ids << m_shots.at(i)->remoteId();
        m_rowOfId.insert(m_ids.last(), i);
    }
    if (m_surface) {
        m_surface->reloadData();
        m_surface->redrawAllRows();
    }
    // The open editor and the spinner sit at fixed places over the table, so they are moved along
    // with their rows.
    repositionEditor();
    repositionUploadSpinner();
    shotUndo()->renumber(order, m_inputs.modelContext, true);
    return true;
}

std::optional<int> NativeShotTableCoordinator::validateFileDrop(int proposedRow, bool hasImageFiles)
{
    if (m_surface)
        m_surface->hideDropLine();
    if (m_inputs.canEdit && hasImageFiles && rowCount() > 0) {
        // Files land on a row, not in a gap, so the last valid value is rowCount() - 1, unlike in
        // validateRowDrop. The hover marks the row that would take them.
        const int row = qBound(0, proposedRow, rowCount() - 1);
        setHoverThumbRow(row);
        return row;
    }
    setHoverThumbRow(-1);
    return std::nullopt;
}

bool NativeShotTableCoordinator::acceptFileDrop(int row, const QStringList &files)
{
    // The drag is over whether or not the files are taken, so the hover mark goes first.
    setHoverThumbRow(-1);
    if (files.isEmpty() || rowCount() == 0)
        return false;
    // A row past the end falls back to the last one, for instance when rows went away during the
    // drag.
    Shot *s = shot(std::min(row, rowCount() - 1));
    if (!s)
        return false;
    // Passes on at most nine files, so of twelve dropped the first nine go on. Edit rights are
    // checked in addReferenceImageFiles.
    addReferenceImageFiles(files.mid(0, 9), s);
    return true;
}

void NativeShotTableCoordinator::dragExited()
{
    // Clears the row marked by validateFileDrop, which would otherwise keep its hover after the
    // drag has left.
    setHoverThumbRow(-1);
}

} // namespace shots::table
