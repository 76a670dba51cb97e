/*
 * Holds the state of a page of shoot days and carries out its edits, exports and weather lookups.
 * Getters read the model when asked, and changes lead to scheduleChanged(), which merges a burst
 * of them into one changed() signal. An edit typically checks its object, then canEditSheet(),
 * writes the model and calls markEdited(), which hands the day to ShootDaySync. Days are
 * remembered by id and looked up again, because an object can go away while a question is open or
 * a coroutine is suspended. start() loads the days when the page appears, and stop() sends what is
 * still pending.
 */
#include "shootdays/callsheet/CallSheetController.h"

#include "foundation/FileWrite.h"
#include "foundation/Localization.h"
#include "foundation/ScratchFile.h"
#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/ProjectEnums.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/ShotFieldOptions.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "shootdays/DayOrder.h"
#include "shootdays/ScheduleGroups.h"
#include "shootdays/ShootDaySync.h"
#include "shootdays/callsheet/CallSheetPDF.h"
#include "store/Store.h"

#include <QDir>
#include <QFile>

#include <algorithm>

using foundation::L;
using namespace model;

namespace shootdays::callsheet {

namespace {

QString storedText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

// An emptied field is stored as no value, so a cleared text and one never filled in are the same
// to the model. storedText() is the way back.
std::optional<QString> textToStore(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// hour:minute:00 on `day` in the machine's time zone; `otherwise` when
// that time does not exist.
QDateTime atTime(const QDate &day, int hour, int minute, const QDateTime &otherwise)
{
    const QDateTime t(day, QTime(hour, minute, 0), Qt::LocalTime);
    return t.isValid() ? t.toUTC() : otherwise;
}

// Only live members count, and gaps are not refilled: orders 1, 2 and 5 give 6, and an empty list
// gives 1. The first live member sets the starting value instead of 0, so that negative orders
// work too: -3 and -5 give -2.
int nextSortOrder(const ShootDay *day)
{
    int highest = 0;
    bool any = false;
    for (const ShootDayMember *m : day->members()) {
        if (!m->isLive())
            continue;
        highest = any ? std::max(highest, m->sortOrder()) : m->sortOrder();
        any = true;
    }
    return any ? highest + 1 : 1;
}

// The people the member picker offers, whose pictures the crew rows show.
bool isCandidateEntity(const store::StoreEntity *entity)
{
    return entity == &Membership::staticEntity() || entity == &TeamMember::staticEntity();
}

} // namespace

CallSheetController::CallSheetController(Project *project, cloudsync::SyncContext context, Services services,
                                         QObject *parent)
    : QObject(parent), m_project(project), m_context(std::move(context)), m_services(std::move(services))
{
    // A single-shot timer of 0 ms fires once control is back in the event loop, so changed() is
    // emitted after the running edit is complete and not in the middle of it.
    m_changed.setSingleShot(true);
    m_changed.setInterval(0);
    connect(&m_changed, &QTimer::timeout, this, &CallSheetController::changed);
    if (store::Store *s = m_context.store) {
        connect(s, &store::Store::contentsChanged, this, &CallSheetController::scheduleChanged);
        // A value written into a day, a person of its call list, a shot or
        // the project (a pull of another member's change) is no change of
        // the set of objects: the page reads it again all the same.
        connect(s, &store::Store::rowChanged, this, [this](store::PersistentModel *object, int) {
            if (!concernsPage(object))
                return;
            // A person's picture (or account) changed: the crew rows show
            // the new one.
            if (isCandidateEntity(&object->entity()))
                refreshCrewAvatarPaths();
            scheduleChanged();
        });
        // People who joined or left the project or its team (a pull), with
        // their pictures.
        const auto peopleChanged = [this](const store::StoreEntity *entity, const QList<store::PersistentModel *> &) {
            // Only the entity is tested, not the project. A person of another project costs one
            // extra reading of the pictures and the page, which the page tolerates.
            if (!isCandidateEntity(entity))
                return;
            refreshCrewAvatarPaths();
            scheduleChanged();
        };
        connect(s, &store::Store::rowsInserted, this, peopleChanged);
        connect(s, &store::Store::rowsRemoved, this, peopleChanged);
    }
    if (m_project)
        connect(m_project, &Project::shootDaysChanged, this, &CallSheetController::scheduleChanged);
}

CallSheetController::~CallSheetController()
{
    if (m_started)
        stop();
}

ShootDaySync &CallSheetController::sync() const
{
    // loadDays() and runWeather() keep this object's address across their suspensions, so a
    // service passed in must outlive the controller's running tasks as well as the controller.
    return m_services.sync ? *m_services.sync : ShootDaySync::instance();
}

bool CallSheetController::concernsPage(const store::PersistentModel *object) const
{
    if (!m_project || !object)
        return false;
    if (object == m_project)
        return true;
    if (const auto *day = qobject_cast<const ShootDay *>(object))
        return day->project() == m_project;
    if (const auto *member = qobject_cast<const ShootDayMember *>(object))
        return member->day() && member->day()->project() == m_project;
    if (const auto *shot = qobject_cast<const Shot *>(object))
        return shot->project() == m_project;
    if (const auto *membership = qobject_cast<const Membership *>(object))
        return membership->project() == m_project;
    // A member of the project's team is a person the member picker offers.
    if (const auto *teamMember = qobject_cast<const TeamMember *>(object)) {
        // The project holds its team's id as text while the team has a UUID, so the text is parsed
        // before comparing. A project with no team id, or one that does not parse, has no team
        // members of concern.
        const std::optional<QString> teamId = m_project->teamId();
        const std::optional<QUuid> team = teamId ? foundation::text::parseUuid(*teamId) : std::nullopt;
        return team && teamMember->team() && teamMember->team()->remoteId() == *team;
    }
    return false;
}

void CallSheetController::scheduleChanged()
{
    // Calls made while the timer is pending are absorbed: ten edits in one pass of the event loop
    // lead to a single changed().
    if (!m_changed.isActive())
        m_changed.start();
}

// Gives null for a day that is deleted or belongs to another project, which makes it the way to
// turn a remembered id back into an object.
ShootDay *CallSheetController::liveDay(const QUuid &id) const
{
    if (!m_project)
        return nullptr;
    for (ShootDay *d : m_project->shootDays())
        if (d->isLive() && d->id() == id)
            return d;
    return nullptr;
}

// ---- on screen --------------------------------------------------------------------------

void CallSheetController::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_activeDayId) {
        const QList<ShootDay *> all = days();
        if (!all.isEmpty())
            m_activeDayId = all.first()->id();
    }
    // The task runs here up to its first suspension and then continues by itself. The
    // scheduleChanged() after it shows what the store already holds, without waiting for the
    // backend.
    loadDays();
    scheduleChanged();
}

void CallSheetController::stop()
{
    if (!m_started)
        return;
    // Cleared before the push, so a second stop() does nothing. The destructor comes through here
    // too, so a page destroyed while shown still hands over its pending edits.
    m_started = false;
    if (m_project)
        sync().pushPendingDays(m_context, m_project->remoteId());
}

QCoro::Task<> CallSheetController::loadDays()
{
    // The controller and the project may both be destroyed while a push or pull is awaited. The
    // guarded pointers turn null then, and they are tested after a suspension before anything of
    // `this` or the project is used.
    QPointer<CallSheetController> self(this);
    refreshCrewAvatarPaths();
    QPointer<Project> project = m_project;
    if (!project)
        co_return;
    // The context and the service are taken into locals, so the awaited calls do not depend on
    // members of a controller that may be gone.
    const cloudsync::SyncContext ctx = m_context;
    ShootDaySync *service = &sync();
    // Ids are gathered first instead of pushing while walking shootDays(): the list can change and
    // days can be deleted during a push, which would leave an iterator or a pointer dangling.
    QList<QUuid> marked;
    for (const ShootDay *d : project->shootDays())
        if (d->isLive() && d->needsSync())
            marked.append(d->id());
    // Marked days go out one after another before the pull, so local edits are offered to the
    // backend before its state is read back.
    for (const QUuid &id : std::as_const(marked)) {
        co_await service->pushDay(ctx, id);
        if (!self || !project)
            co_return;
    }
    co_await service->pullDays(ctx, project);
    if (!self)
        co_return;
    // start() found no day to select if the store was empty at that time; the pull may have
    // brought the first ones.
    if (!m_activeDayId) {
        const QList<ShootDay *> all = days();
        if (!all.isEmpty())
            setActiveDayId(all.first()->id());
    }
    scheduleChanged();
}

// ---- days --------------------------------------------------------------------------------

QList<ShootDay *> CallSheetController::days() const
{
    return m_project ? daysInOrder(*m_project) : QList<ShootDay *>();
}

ShootDay *CallSheetController::activeDay() const
{
    const QList<ShootDay *> all = days();
    // An id whose day is no longer listed falls through to the first day, so the result is null
    // only when there are no days. The remembered id is left as it is.
    if (m_activeDayId)
        for (ShootDay *d : all)
            if (d->id() == *m_activeDayId)
                return d;
    return all.isEmpty() ? nullptr : all.first();
}

void CallSheetController::setActiveDayId(const std::optional<QUuid> &id)
{
    if (m_activeDayId == id)
        return;
    // The new id is set before the push. A repeated selection of the same day has returned above
    // and sends nothing.
    m_activeDayId = id;
    // The edits of the day left behind go out at once.
    if (m_project)
        sync().pushPendingDays(m_context, m_project->remoteId());
    scheduleChanged();
}

void CallSheetController::selectDay(ShootDay *day)
{
    if (day)
        setActiveDayId(day->id());
}

// Numbers start at 1 and follow the order of days(), not the stored dayOrder(). A null or unlisted
// day also gives 1, so the result alone does not prove that the day is in the list.
int CallSheetController::dayNumber(const ShootDay *day) const
{
    if (!day)
        return 1;
    const QList<ShootDay *> all = days();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all.at(i)->id() == day->id())
            return int(i) + 1;
    return 1;
}

// ---- access --------------------------------------------------------------------------------

PermissionLevel CallSheetController::permissionLevel() const
{
    if (!m_project)
        return PermissionLevel::viewOnly;
    // A permission function among the services replaces the project's own rule entirely. Without
    // one, the project decides for the current user, and a missing user is passed on as no value.
    if (m_services.permission)
        return m_services.permission();
    const std::optional<QString> user = m_services.userId ? m_services.userId() : std::nullopt;
    return m_project->permissionForUser(user);
}

bool CallSheetController::canEditSheet() const
{
    // The comparison relies on the raw values rising with the rights: any level at or above
    // canEdit may edit.
    return permissionLevel().rawValue() >= PermissionLevel(PermissionLevel::canEdit).rawValue();
}

void CallSheetController::denyEdit()
{
    setNoPermissionShown(true);
}

void CallSheetController::setNoPermissionShown(bool shown)
{
    if (m_showNoPerm == shown)
        return;
    m_showNoPerm = shown;
    scheduleChanged();
}

// ---- edits --------------------------------------------------------------------------------

void CallSheetController::markEdited(ShootDay *day)
{
    // No permission is checked here, so callers do that before they write. A deleted day is
    // ignored, since there is nothing left to sync for it.
    if (!day || !day->isLive())
        return;
    sync().markEdited(m_context, day);
    scheduleChanged();
}

QString CallSheetController::text(const ShootDay *day, TextKind kind) const
{
    if (!day)
        return {};
    switch (kind) {
    case WeatherNote: return storedText(day->weatherNote());
    case LocationName: return storedText(day->locationName());
    case LocationAddress: return storedText(day->locationAddress());
    case Note: return storedText(day->note());
    }
    return {};
}

void CallSheetController::setText(ShootDay *day, TextKind kind, const QString &value)
{
    if (!day || !day->isLive())
        return;
    // The refusal comes before any write, so the model keeps its old text. denyEdit() only raises
    // the flag for the notice.
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    const std::optional<QString> stored = textToStore(value);
    switch (kind) {
    case WeatherNote: day->setWeatherNote(stored); break;
    case LocationName: day->setLocationName(stored); break;
    case LocationAddress: day->setLocationAddress(stored); break;
    case Note: day->setNote(stored); break;
    }
    // The day is marked without comparing old and new text, so a call counts as an edit even when
    // the text is the same.
    markEdited(day);
}

void CallSheetController::setDate(ShootDay *day, const QDateTime &date)
{
    if (!day || !day->isLive() || !date.isValid())
        return;
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    // The field gives an instant on the chosen day here; the day keeps the
    // instant it has while that is the same calendar day.
    const QDate chosen = date.toLocalTime().date();
    if (day->calendarDate() != chosen)
        day->setDate(ShootDay::storedDate(chosen));
    markEdited(day);
}

QDateTime CallSheetController::timeValue(const ShootDay *day, TimeKind kind) const
{
    if (!day)
        return {};
    // A time that is not set is shown as the start of the day, which gives the field a value on
    // the right date. Nothing is stored until setTime() is called.
    const std::optional<QDateTime> &t = kind == CallTime ? day->callTime() : day->onSetTime();
    return t.value_or(day->dayStart());
}

void CallSheetController::setTime(ShootDay *day, TimeKind kind, const QDateTime &time)
{
    if (!day || !day->isLive() || !time.isValid())
        return;
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    if (kind == CallTime)
        day->setCallTime(time);
    else
        day->setOnSetTime(time);
    markEdited(day);
}

// ---- day actions --------------------------------------------------------------------------

void CallSheetController::createShootDay()
{
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    store::Store *s = m_context.store;
    if (!m_project || !s)
        return;
    const QList<ShootDay *> all = days();
    // The new day follows the last one in order: after May 31 comes June 1. Today is used when
    // there are no days yet, or when the following date is not valid.
    QDate calendarDay = m_context.now().toLocalTime().date();
    if (!all.isEmpty()) {
        const QDate next = all.last()->calendarDate().addDays(1);
        if (next.isValid())
            calendarDay = next;
    }
    const QDateTime date = ShootDay::storedDate(calendarDay);
    // One above the highest order in use, not the number of days plus one: orders 1, 2 and 4 give
    // 5, where counting would give 4 again.
    int order = 1;
    for (const ShootDay *d : all)
        order = std::max(order, d->dayOrder() + 1);
    // The times, the sync mark and the project are set before insert(), so a listener that hears
    // of the insertion from the store finds a complete day.
    auto *day = new ShootDay(date, order);
    day->setCallTime(atTime(calendarDay, 6, 30, date));
    day->setOnSetTime(atTime(calendarDay, 7, 0, date));
    day->setNeedsSync(true);
    day->setProject(m_project);
    s->insert(day);
    const QUuid id = day->id();
    setActiveDayId(id);
    (void)s->save();
    // This day is pushed on its own once it has been saved. The push gets the id and not the
    // object, so it does not rest on the pointer staying valid.
    sync().pushDayNow(m_context, id);
    scheduleChanged();
}

void CallSheetController::setDayMenuShown(bool shown)
{
    if (m_showDayMenu == shown)
        return;
    m_showDayMenu = shown;
    scheduleChanged();
}

void CallSheetController::requestDeleteDay(ShootDay *day)
{
    // The menu closes first, so it is gone whether the request is accepted, denied or without a
    // day.
    setDayMenuShown(false);
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    if (!day)
        return;
    // Only the id is kept while the user is asked. If the day is removed in the meantime,
    // dayPendingDelete() gives null and a confirmation deletes nothing.
    m_dayPendingDelete = day->id();
    scheduleChanged();
}

ShootDay *CallSheetController::dayPendingDelete() const
{
    return m_dayPendingDelete ? liveDay(*m_dayPendingDelete) : nullptr;
}

void CallSheetController::confirmPendingDelete()
{
    // deleteShootDay() checks the permission once more, because it may have changed while the
    // question was open. The pending id is cleared afterwards in either case.
    if (ShootDay *day = dayPendingDelete())
        deleteShootDay(day);
    cancelPendingDelete();
}

void CallSheetController::cancelPendingDelete()
{
    if (!m_dayPendingDelete)
        return;
    m_dayPendingDelete.reset();
    scheduleChanged();
}

void CallSheetController::deleteShootDay(ShootDay *day)
{
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    store::Store *s = m_context.store;
    if (!day || !day->isLive() || !s || !m_project)
        return;
    // Has to be read before the removal: afterwards activeDay() would fall back to a remaining day
    // and the comparison would fail.
    const ShootDay *active = activeDay();
    const bool wasActive = active && active->id() == day->id();
    // The id, the project's id and the sync base are copied while the day still exists; the
    // backend deletion at the end needs them after remove().
    const QUuid id = day->id();
    const QUuid projectId = m_project->remoteId();
    // What this user saw of the day on the backend: the deletion does not
    // take along what another member added since.
    const QJsonObject base = day->syncBase();
    s->remove(day);
    (void)s->save();
    const QList<ShootDay *> remaining = days();
    // Closes the gap the day leaves, so orders run from 1 again. Removing the second of 1, 2, 3, 4
    // leaves 1, 3, 4, which become 1, 2, 3. Only the two days whose number changes are written and
    // marked for sync.
    for (qsizetype i = 0; i < remaining.size(); ++i) {
        ShootDay *d = remaining.at(i);
        if (d->dayOrder() == int(i) + 1)
            continue;
        d->setDayOrder(int(i) + 1);
        sync().markEdited(m_context, d);
    }
    (void)s->save();
    // The id is assigned directly and not through setActiveDayId(), which would also push the
    // pending days at this point. Another active day stays selected.
    if (wasActive)
        m_activeDayId = remaining.isEmpty() ? std::nullopt : std::optional<QUuid>(remaining.first()->id());
    sync().deleteRemotely(m_context, id, projectId, base);
    scheduleChanged();
}

// ---- export ----------------------------------------------------------------------------------

std::optional<CallSheetController::PdfExport> CallSheetController::exportShootDayPDF(ShootDay *day)
{
    if (!day || !day->isLive() || !m_project)
        return std::nullopt;
    // A folder of this user's only, removed with everything in it when done.
    const auto scratch = foundation::ScratchFile::create(QStringLiteral("call-sheet.pdf"));
    PdfExport out;
    // The name offered to the user is made from the project and the day, while the scratch file
    // keeps its fixed name.
    out.fileName = CallSheetPDF::fileName(*m_project, *day);
    if (!scratch) {
        // The error is kept as a function and not as text, so exportError() words it in the
        // language in use when it is read.
        m_exportError = [] { return L("通告单 PDF 生成失败，请重试"); };
        scheduleChanged();
        return std::nullopt;
    }
    const QString path = scratch->path();
    QFile file(path);
    foundation::FileWriteError failure;
    if (!CallSheetPDF::write(*m_project, *day, path, &failure) || !file.open(QIODevice::ReadOnly)) {
        // Why the file could not be made where the system names it (a full disk).
        m_exportError = [failure] {
            return failure.failed() && failure.kind != foundation::FileWriteError::Kind::other
                ? foundation::Lf("通告单 PDF 生成失败：%@", failure.message())
                : L("通告单 PDF 生成失败，请重试");
        };
        scheduleChanged();
        return std::nullopt;
    }
    // The bytes are read into memory because the scratch file is gone once this method returns. An
    // empty result counts as a failure, so a returned export has content.
    out.data = file.readAll();
    if (out.data.isEmpty()) {
        m_exportError = [] { return L("通告单 PDF 生成失败，请重试"); };
        scheduleChanged();
        return std::nullopt;
    }
    return out;
}

bool CallSheetController::saveExport(const PdfExport &pdf, const QString &path)
{
    const foundation::FileWriteError error = foundation::writeFileAtomically(path, pdf.data);
    if (error.failed()) {
        // What failed when the system says it (a full disk, no permission, a
        // destination that is no regular file); else: try another place.
        m_exportError = [error] {
            return error.kind == foundation::FileWriteError::Kind::other
                ? L("通告单 PDF 保存失败，请换个位置重试")
                : foundation::Lf("通告单 PDF 没有保存：%@", error.message());
        };
        scheduleChanged();
        return false;
    }
    return true;
}

bool CallSheetController::saveDayExport(const QUuid &dayId, const PdfExport &asked, const QString &path)
{
    ShootDay *day = liveDay(dayId);
    if (!day)
        return saveExport(asked, path);
    // The sheet is made again, so edits made since the user asked for the export are in the saved
    // file. If that fails, nothing is written and exportError() says why. Only when the day is
    // gone is the earlier PDF saved.
    const std::optional<PdfExport> now = exportShootDayPDF(day);
    return now && saveExport(*now, path);
}

std::optional<QString> CallSheetController::exportError() const
{
    return m_exportError ? std::optional<QString>(m_exportError()) : std::nullopt;
}

void CallSheetController::clearExportError()
{
    if (!m_exportError)
        return;
    m_exportError = {};
    scheduleChanged();
}

// ---- weather ---------------------------------------------------------------------------------

void CallSheetController::refreshWeather(ShootDay *day, bool silent)
{
    if (!day || !day->isLive() || !day->latitude() || !day->longitude())
        return;
    // One lookup runs per day. A request that comes while one is running is dropped, and the
    // running one notices a changed place or date by itself and asks again.
    if (m_weatherLoading.contains(day->id()))
        return;
    m_weatherLoading.insert(day->id());
    scheduleChanged();
    auto forecast = m_services.forecast;
    if (!forecast) {
        forecast = [](QDateTime date, double latitude, double longitude) {
            return WeatherSync::forecastNote(date, latitude, longitude, WeatherSync::Config::fromSettings());
        };
    }
    // Everything the task needs is passed by value or as a guarded pointer. It can therefore
    // finish and write the note even when the controller is destroyed in between.
    runWeather(QPointer<CallSheetController>(this), m_context, &sync(), day->id(), *day->latitude(),
               *day->longitude(), silent, std::move(forecast));
}

QCoro::Task<> CallSheetController::runWeather(QPointer<CallSheetController> self, cloudsync::SyncContext context,
                                              ShootDaySync *service, QUuid dayId, double latitude, double longitude,
                                              bool silent,
                                              std::function<QCoro::Task<QString>(QDateTime, double, double)> forecast)
{
    const ShootDay *before = ShootDaySync::findDay(context.store, dayId);
    // The forecast is of the day's calendar day, asked as its start here.
    QDateTime date = before ? before->dayStart() : QDateTime();
    // A note typed (or pulled) while the forecast was asked is newer than
    // the forecast: it stays.
    const std::optional<QString> noteAsked = before ? before->weatherNote() : std::nullopt;
    std::optional<QString> note;
    std::exception_ptr failure;
    ShootDay *day = nullptr;
    // Asks until the answer fits the day as it now is. If the place changes from 31.23, 121.47 to
    // 39.90, 116.41 during the first request, that answer is dropped and a second pass asks for
    // the new place. The loop also ends when the day is gone or has lost its coordinates.
    for (;;) {
        note.reset();
        failure = nullptr;
        try {
            note = co_await forecast(date, latitude, longitude);
        } catch (...) {
            // The exception is kept and not reported yet: if the day has moved, the failure
            // belongs to an outdated question and the next pass clears it.
            failure = std::current_exception();
        }
        // The answer goes into the day only while it is still there.
        day = ShootDaySync::findDay(context.store, dayId);
        if (!day)
            break;
        // The day moved while it was asked (another place picked, whose own
        // refresh this one kept out, another date, a pull): the answer is
        // of another place or day. The day's own forecast is asked instead.
        const bool samePlace = day->latitude() == latitude && day->longitude() == longitude;
        // Dates are compared by calendar day, the same key noteFrom() looks up, so a day start
        // that differs only within that day does not cause another request.
        if (samePlace && WeatherSync::dayKey(day->dayStart()) == WeatherSync::dayKey(date))
            break;
        // Without coordinates there is nothing more to ask. Both the answer and the failure are
        // dropped, so neither a note nor an error appears for the place that was removed.
        if (!day->latitude() || !day->longitude()) {
            note.reset();
            failure = nullptr;
            break;
        }
        latitude = *day->latitude();
        longitude = *day->longitude();
        date = day->dayStart();
    }
    // An earlier note is replaced as long as nobody touched it: "晴 18~26°C" from the last lookup
    // gives way to the new forecast, while a text typed during the request stays.
    if (note && day && day->weatherNote() == noteAsked) {
        day->setWeatherNote(*note);
        service->markEdited(context, day);
    }
    // From here on only the page's own state is updated. The note is already written above, since
    // it belongs to the day and not to the page.
    if (!self)
        co_return;
    if (failure && !silent)
        self->m_weatherError = [failure] { return WeatherSync::describe(failure); };
    // Removed by id because the day may no longer exist. Without this, refreshWeather() would turn
    // down later requests for the day.
    self->m_weatherLoading.remove(dayId);
    self->scheduleChanged();
}

bool CallSheetController::isWeatherLoading(const ShootDay *day) const
{
    return day && m_weatherLoading.contains(day->id());
}

std::optional<QString> CallSheetController::weatherError() const
{
    return m_weatherError ? std::optional<QString>(m_weatherError()) : std::nullopt;
}

void CallSheetController::clearWeatherError()
{
    if (!m_weatherError)
        return;
    m_weatherError = {};
    scheduleChanged();
}

// ---- today's scenes ------------------------------------------------------------------------

std::optional<TodayScene> CallSheetController::todayScene(const QString &name) const
{
    if (!m_project)
        return std::nullopt;
    TodayScene scene{name, {}, {}};
    QStringList times;
    // The scene's shots as the schedule groups them: the same text in
    // either Unicode form.
    const QString match = sceneMatchKey(name);
    for (Shot *shot : m_project->orderedShots()) {
        const QString trimmed = foundation::text::trimWhitespaceAndNewlines(shot->shootingScene().value_or(QString()));
        // Plain equality is tried first and spares making a key for the usual case. A blank scene
        // is skipped before that, so an empty name does not collect the shots without a scene.
        if (trimmed.isEmpty() || (trimmed != name && sceneMatchKey(trimmed) != match))
            continue;
        scene.shots.append(shot);
        const QString time = foundation::text::trimWhitespaceAndNewlines(shot->shootingTime().value_or(QString()));
        // Shown in the interface's language, as the shot table shows it.
        const QString shown = time.isEmpty()
            ? QString()
            : model::ShotFieldOptions::displayText(time, model::ShotFieldOptions::Category::shootingTime);
        // Duplicates are tested on the shown text, so stored values that read alike appear once.
        // The order is that of the shots: "Day", "Night", "Day" becomes "Day · Night".
        if (!shown.isEmpty() && !times.contains(shown))
            times.append(shown);
    }
    if (scene.shots.isEmpty())
        return std::nullopt;
    scene.times = times.join(QStringLiteral(" · "));
    return scene;
}

QList<TodayScene> CallSheetController::todayScenes(const ShootDay *day) const
{
    QList<TodayScene> out;
    if (!day)
        return out;
    // A scene name that no shot uses any more is left out of the result but stays in the day, and
    // it shows again once a shot has that scene.
    for (const QString &name : day->sceneNames())
        if (auto scene = todayScene(name))
            out.append(*scene);
    return out;
}

QStringList CallSheetController::pickableScenes() const
{
    QStringList out;
    if (!m_project)
        return out;
    for (const ShootingScheduleGroup &g : scheduleGroups(m_project->orderedShots()))
        if (g.hasScene)
            out.append(g.title);
    return out;
}

void CallSheetController::toggleScene(const QString &name, ShootDay *day)
{
    if (!day || !day->isLive())
        return;
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    // The scene in either Unicode form is the one scene the picker lists:
    // ticking it off takes it off in the form the day holds it.
    QStringList names = day->sceneNames();
    const QString key = sceneMatchKey(name);
    const qsizetype before = names.size();
    // The list's size tells whether the scene was chosen: if nothing was removed, it is added at
    // the end. Toggling A in [A, B] gives [B], and toggling it again gives [B, A]. All matching
    // forms are removed at once, so no second form stays ticked.
    names.removeIf([&](const QString &n) { return n == name || sceneMatchKey(n) == key; });
    if (names.size() == before)
        names.append(name);
    day->setSceneNames(names);
    markEdited(day);
}

bool CallSheetController::isSceneChosen(const ShootDay *day, const QString &name)
{
    if (!day)
        return false;
    const QString key = sceneMatchKey(name);
    for (const QString &n : day->sceneNames())
        if (n == name || sceneMatchKey(n) == key)
            return true;
    return false;
}

void CallSheetController::setScenePickerShown(bool shown)
{
    if (m_showSceneSelect == shown)
        return;
    m_showSceneSelect = shown;
    scheduleChanged();
}

qreal CallSheetController::thumbnailWidth(const QString &orientationRawValue)
{
    // Widths for a common height of 30: 16:9 gives 30 × 16 / 9, about 53.3, 9:16 gives 16.875 and
    // 4:5 gives 24. An unknown orientation gets the landscape width.
    static const QHash<QString, qreal> widths{
        {QStringLiteral("landscape"), 30.0 * 16 / 9}, {QStringLiteral("portrait"), 16.875},
        {QStringLiteral("square"), 30},              {QStringLiteral("portraitFourFive"), 24},
        {QStringLiteral("portraitThreeFour"), 22.5},  {QStringLiteral("landscapeFourThree"), 40},
        {QStringLiteral("academy"), 55.5},           {QStringLiteral("cinema"), 71.7}};
    return widths.value(orientationRawValue, 30.0 * 16 / 9);
}

// ---- crew ------------------------------------------------------------------------------------

void CallSheetController::addPerson(ShootDay *day)
{
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    if (!day)
        return;
    bool hasMembers = false;
    if (m_project)
        for (const auto *m : m_project->members())
            hasMembers = hasMembers || m->isLive();
    // The picker is only worth showing when the project has live members; otherwise a blank row is
    // added at once to be filled in by hand.
    if (hasMembers)
        setMemberPickerShown(true);
    else
        addBlankPerson(day);
}

ShootDayMember *CallSheetController::addBlankPerson(ShootDay *day)
{
    store::Store *s = m_context.store;
    if (!day || !day->isLive() || !s)
        return nullptr;
    if (!canEditSheet()) {
        denyEdit();
        return nullptr;
    }
    // A new row starts with the day's on-set time, which may be unset, and goes to the end of the
    // list. It is tied to the day before insert(), so listeners can tell which day it belongs to.
    auto *member = new ShootDayMember(QString(), QString(), day->onSetTime(), nextSortOrder(day));
    member->setDay(day);
    s->insert(member);
    markEdited(day);
    return member;
}

void CallSheetController::removePerson(ShootDayMember *member, ShootDay *day)
{
    store::Store *s = m_context.store;
    if (!member || !member->isLive() || !day || !s)
        return;
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    // People are not marked for sync themselves. Removing, adding or changing one marks the day,
    // which stands for its whole call list.
    s->remove(member);
    markEdited(day);
}

void CallSheetController::setMemberName(ShootDayMember *member, ShootDay *day, const QString &name)
{
    if (!member || !member->isLive() || !day)
        return;
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    member->setName(name);
    markEdited(day);
}

void CallSheetController::setMemberRole(ShootDayMember *member, ShootDay *day, const QString &role)
{
    if (!member || !member->isLive() || !day)
        return;
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    member->setRole(role);
    markEdited(day);
}

QDateTime CallSheetController::memberCallTimeValue(const ShootDayMember *member, const ShootDay *day) const
{
    // The person's own time comes first, then the day's call time, then the start of the day.
    // Without a day the result is an invalid QDateTime.
    if (member && member->callTime())
        return *member->callTime();
    if (day && day->callTime())
        return *day->callTime();
    return day ? day->dayStart() : QDateTime();
}

void CallSheetController::setMemberCallTime(ShootDayMember *member, ShootDay *day, const QDateTime &time)
{
    if (!member || !member->isLive() || !day || !time.isValid())
        return;
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    member->setCallTime(time);
    markEdited(day);
}

QList<CallSheetPickPerson> CallSheetController::candidates() const
{
    if (!m_project)
        return {};
    return CallSheetPickPerson::candidates(*m_project, m_context.store);
}

void CallSheetController::addPickedPerson(const CallSheetPickPerson &person, ShootDay *day)
{
    store::Store *s = m_context.store;
    // Someone already on the day is passed over before the permission check, so picking them again
    // raises no notice.
    if (!day || !day->isLive() || !s || person.isOnDay(*day))
        return;
    if (!canEditSheet()) {
        denyEdit();
        return;
    }
    // The person as the project lists them now: one who left the project
    // (or its team) since the list was shown is not put on the day, and a
    // changed name or role is taken as it is now.
    std::optional<CallSheetPickPerson> current;
    for (const CallSheetPickPerson &p : candidates())
        if (p.id == person.id)
            current = p;
    // Tested again with the fresh entry, since its current data may match someone on the day where
    // the entry picked earlier did not.
    if (!current || current->isOnDay(*day))
        return;
    auto *member = new ShootDayMember(current->name, current->roleLabel, day->onSetTime(), nextSortOrder(day));
    // An empty account id is stored as no value; avatarPathFor() then finds no picture for this
    // person.
    member->setUserId(current->userID.isEmpty() ? std::nullopt : std::optional<QString>(current->userID));
    member->setDay(day);
    s->insert(member);
    markEdited(day);
    (void)s->save();
}

void CallSheetController::setMemberPickerShown(bool shown)
{
    if (m_showMemberPick == shown)
        return;
    m_showMemberPick = shown;
    // The picture paths are read anew on opening only, so the rows are current when the list
    // appears.
    if (shown)
        refreshCrewAvatarPaths();
    scheduleChanged();
}

void CallSheetController::refreshCrewAvatarPaths()
{
    // A new hash is built and then replaces the old one, so people who are no longer candidates
    // drop out. Account ids are lower-cased here and in avatarPathFor(); the two must agree, or
    // ids that differ in letter case would miss their picture.
    QHash<QString, QString> paths;
    for (const CallSheetPickPerson &p : candidates())
        if (!p.userID.isEmpty() && p.avatarPath)
            paths.insert(p.userID.toLower(), *p.avatarPath);
    m_crewAvatarPaths = paths;
}

std::optional<QString> CallSheetController::avatarPathFor(const ShootDayMember *member) const
{
    if (!member || !member->userId() || member->userId()->isEmpty())
        return std::nullopt;
    const auto it = m_crewAvatarPaths.constFind(member->userId()->toLower());
    if (it == m_crewAvatarPaths.constEnd())
        return std::nullopt;
    return *it;
}

// ---- location ----------------------------------------------------------------------------

void CallSheetController::setLocationPickerShown(bool shown)
{
    if (m_showLocationPicker == shown)
        return;
    m_showLocationPicker = shown;
    scheduleChanged();
}

void CallSheetController::locationPicked(ShootDay *day)
{
    if (!day || !day->isLive())
        return;
    markEdited(day);
    // The lookup is silent because the user picked a place and did not ask for the weather: a
    // failure leaves the note alone and shows no error.
    refreshWeather(day, true);
}

void CallSheetController::dismissEditing()
{
    // Only the member picker is closed; the scene and location pickers keep their state.
    setMemberPickerShown(false);
}

} // namespace shootdays::callsheet

#include "moc_CallSheetController.cpp"
