// Copying shots into another project: the copies are appended after the
// target's highest order at once, then each copy's reference images are
// copied under the target's storage keys and the copy is committed; no undo
// step. A copy the backend refuses is taken out of this device again.

#include "shots/editing/ShotUndo.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/ImageFiles.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndoSupport.h"
#include "store/Store.h"

#include <QScopeGuard>

using namespace foundation;
using model::Project;
using model::Shot;
using store::Store;
using shots::editing::undosupport::highestOrder;
using shots::editing::undosupport::numberText;
using shots::editing::undosupport::saveQuietly;

namespace shots::editing {

int ShotUndo::copyShots(const QList<Shot *> &selected, Project *target, Store *context)
{
    // A target removed meanwhile (a pull) would hold copies nobody sees
    // and the backend never takes.
    if (!target || !target->isLive() || !context)
        return 0;
    int count = 0;
    for (Shot *s : selected)
        count += isLive(s) ? 1 : 0;
    copyShotsAndWait(selected, target, context);
    return count;
}

QCoro::Task<ShotUndo::CopyReport> ShotUndo::copyShotsAndWait(QList<Shot *> selected, Project *target,
                                                             Store *context)
{
    CopyReport report;
    if (!target || !target->isLive() || !context)
        co_return report;
    int next = highestOrder(target) + 1;
    QList<QPair<QPointer<Shot>, QStringList>> pairs;
    for (Shot *s : selected) {
        if (!isLive(s))
            continue;
        Shot *copy = restore(Snapshot::capture(*s));
        const QStringList sources = model::ReferenceImageHistory::paths(*s);
        copy->setReferenceImagePaths({});
        copy->setCustomFieldsJSON(QString());
        copy->setOrder(next);
        copy->setShotNumber(numberText(next));
        ++next;
        copy->setProject(target);
        context->insert(copy);
        pairs.append({QPointer<Shot>(copy), sources});
    }
    saveQuietly(context);
    report.copies = int(pairs.size());
    const QString projectKey = text::uuidLower(target->remoteId());
    QPointer<ShotUndo> self(this);
    ++m_running;
    const auto running = qScopeGuard([self] {
        if (self)
            self->taskEnded();
    });
    const QPointer<Store> where(context);
    // The storage takes no image under a project it does not know yet (one
    // made on this device whose push has not arrived): it goes first.
    co_await sync().pushProjectFirst(target, context);
    if (!self || !where)
        co_return report;
    const QPair<int, int> images = co_await copyReferenceImages(pairs, projectKey, where);
    report.imagesCopied = images.first;
    report.imagesFailed = images.second;
    if (!self || !where)
        co_return report;
    // The backend decides whether the user may add shots to the target (the
    // rights this device knows may be out of date). A copy it refuses would
    // stay on this device alone, never synced: it is taken out again, and
    // the report says so instead of a success. The commits above are pushed
    // together at the end of this turn; each copy's push is joined here.
    co_await sleepFor(std::chrono::milliseconds(0), CancellationToken());
    QList<Shot *> refused;
    for (const auto &pair : std::as_const(pairs)) {
        if (!self || !where)
            co_return report;
        Shot *copy = pair.first;
        if (!isLive(copy))
            continue;
        const bool inStep = co_await self->sync().push(copy, where);
        if (!self || !where)
            co_return report;
        if (!inStep && isLive(pair.first) && self->sync().isRefused(pair.first->remoteId()))
            refused.append(pair.first);
    }
    for (Shot *copy : std::as_const(refused)) {
        if (!isLive(copy))
            continue;
        self->cancelScheduledCommit(copy->remoteId());
        where->remove(copy);
        ++report.refused;
    }
    if (report.refused > 0)
        saveQuietly(where);
    report.copies -= report.refused;
    co_return report;
}

QCoro::Task<QPair<int, int>> ShotUndo::copyReferenceImages(QList<QPair<QPointer<Shot>, QStringList>> copies,
                                                           QString projectKey, QPointer<Store> context)
{
    QPointer<ShotUndo> self(this);
    const QString bucket = QString::fromLatin1(cloudsync::ShotSync::referenceImageBucket);
    int copied = 0;
    int failed = 0;
    for (const auto &[copy, sources] : copies) {
        if (!self)
            break;
        // A copy deleted before its turn gets nothing: its images are not
        // tried, so they do not count as failed either.
        if (!isLive(copy))
            continue;
        const QString copyKey = text::uuidLower(copy->remoteId());
        QStringList newPaths;
        for (const QString &path : sources) {
            if (!self || !isLive(copy))
                break;
            // 1. A storage key without a local copy is downloaded into the cache.
            if (model::referenceImages::isStorageKey(path) && !model::localReferenceImageUrl(path)) {
                try {
                    const QByteArray bytes = co_await self->sync().client()->storage()->download(
                        bucket, path, model::referenceImages::maxFileBytes);
                    if (const auto cache = model::remoteReferenceImageCacheUrl(path, true))
                        media::writeFileAtomically(*cache, bytes);
                } catch (...) {
                }
                if (!self)
                    break;
            }
            // 2. Its bytes.
            const auto local = model::localReferenceImageUrl(path);
            const auto bytes = local ? media::readRegularFile(*local, model::referenceImages::maxFileBytes)
                                     : std::optional<QByteArray>();
            if (!bytes || copyKey.isEmpty()) {
                ++failed;
                continue;
            }
            // 3. The new key and content type, from the source's extension.
            const QString last = path.section(u'/', -1);
            const qsizetype dot = last.lastIndexOf(u'.');
            const QString ext = dot >= 0 ? last.mid(dot + 1).toLower() : QString();
            const QString contentType = ext == QLatin1String("gif") ? QStringLiteral("image/gif")
                : ext == QLatin1String("png")                      ? QStringLiteral("image/png")
                                                                   : QStringLiteral("image/jpeg");
            const QString key = projectKey + u'/' + copyKey + u'/' + text::uuidLower(QUuid::createUuid()) + u'.'
                + (ext.isEmpty() ? QStringLiteral("jpg") : ext);
            // 4. Upload; 5. the cache gets the bytes under the new key.
            bool uploaded = true;
            try {
                co_await self->sync().uploadReferenceImage(key, *bytes, contentType);
            } catch (...) {
                uploaded = false;
            }
            if (!self)
                break;
            if (!uploaded) {
                ++failed;
                continue;
            }
            if (const auto cache = model::remoteReferenceImageCacheUrl(key, true))
                media::writeFileAtomically(*cache, *bytes);
            newPaths.append(key);
            ++copied;
        }
        if (!self)
            break;
        Shot *shot = copy;
        if (!isLive(shot))
            continue; // deleted meanwhile: nothing written, nothing committed
        if (!newPaths.isEmpty()) {
            const QStringList current = model::ReferenceImageHistory::paths(*shot);
            if (current.isEmpty()) {
                shot->setReferenceImagePaths(newPaths);
            } else {
                // The user gave the copy images meanwhile: theirs stay, the copies follow.
                QStringList merged = current;
                for (const QString &p : newPaths) {
                    if (merged.size() >= model::ReferenceImageHistory::shotImageLimit)
                        break;
                    if (!merged.contains(p))
                        merged.append(p);
                }
                shot->setReferenceImagePaths(merged);
            }
        }
        self->commitEdit(shot, context);
    }
    co_return qMakePair(copied, failed);
}

QString ShotUndo::copyNotice(const CopyReport &report, const QString &projectName)
{
    if (report.refused > 0 && report.copies == 0)
        return Ln("没有「%@」的编辑权限，%lld 个镜头未能复制", report.refused, projectName, qint64(report.refused));
    if (report.refused > 0)
        return Ln("已复制 %lld 个镜头到「%@」，%lld 个镜头因没有编辑权限未能复制", report.copies,
                  qint64(report.copies), projectName, qint64(report.refused));
    if (report.imagesFailed > 0)
        return Ln("已复制 %lld 个镜头到「%@」，%lld 张参考图未能复制", report.copies, qint64(report.copies), projectName,
                  qint64(report.imagesFailed));
    return Ln("已复制 %lld 个镜头到「%@」", report.copies, qint64(report.copies), projectName);
}

} // namespace shots::editing
