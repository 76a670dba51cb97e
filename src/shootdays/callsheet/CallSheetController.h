#pragma once

// The call-sheet editor of an open project without its widgets: the days
// and the active day, the access rule, every edit of a day (each ends in
// markEdited: updatedAt, needsSync, the 2 s auto-push of the shared
// shoot-day service), creating, deleting and renumbering days, the weather
// refresh, today's scenes, the crew with its people candidates, the
// location picker's result, and the PDF export.
//
//   CallSheetController c(project, SyncContext(store), {.userId = ...});
//   c.start();                       // on screen: selects a day, pushes, pulls
//   c.setText(c.activeDay(), CallSheetController::Note, QStringLiteral("…"));
//   c.stop();                        // off screen: marked days go out at once
//
// Work that outlives the controller (pushes, remote deletions, a weather
// answer) is the shoot-day service's and refers to days by id: it never
// touches a deleted day or a closed editor. Every action that needs edit
// rights checks canEditSheet() itself and, without them, shows the
// no-permission alert (noPermissionShown) instead.
//
// changed() is emitted once per event-loop turn after the store or the
// editor's state changed; widgets re-read what they show.

#include "cloudsync/SyncContext.h"
#include "model/PermissionLevel.h"
#include "model/Project.h"
#include "shootdays/WeatherSync.h"
#include "shootdays/callsheet/CallSheetPickPerson.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; class ShootDay; class ShootDayMember; class Shot; }
namespace shootdays { class ShootDaySync; }
namespace store { class PersistentModel; }

namespace shootdays::callsheet {

// One chosen scene of a day with the shots that carry it.
struct TodayScene
{
    QString name;
    QString times; // distinct times of day joined by " · ", possibly empty
    QList<model::Shot *> shots;
};

// What the editor is given besides its project and store.
struct CallSheetServices
{
    // The signed-in account's id (none when signed out).
    std::function<std::optional<QString>()> userId;
    ShootDaySync *sync = nullptr; // default: the shared service
    // default: WeatherSync with the settings' configuration
    std::function<QCoro::Task<QString>(QDateTime date, double latitude, double longitude)> forecast;
    // The user's rights in the project as the window knows them (the
    // backend's answer, team roles included); default: the project's own
    // rule for the signed-in account.
    std::function<model::PermissionLevel()> permission;
};

class CallSheetController : public QObject
{
    Q_OBJECT
public:
    using Services = CallSheetServices;

    enum TextKind { WeatherNote, LocationName, LocationAddress, Note };
    enum TimeKind { CallTime, OnSetTime };

    CallSheetController(model::Project *project, cloudsync::SyncContext context, Services services = {},
                        QObject *parent = nullptr);
    ~CallSheetController() override;

    model::Project *project() const { return m_project; }
    store::Store *store() const { return m_context.store; }
    const cloudsync::SyncContext &context() const { return m_context; }
    ShootDaySync &sync() const;

    // ---- on screen
    void start();
    void stop();
    bool isStarted() const { return m_started; }
    // Pushes the marked days one after another, then pulls; selects the
    // first day when none is selected.
    QCoro::Task<> loadDays();

    // ---- days
    // The project's days by dayOrder, then id (DayOrder.h).
    QList<model::ShootDay *> days() const;
    // The selected day, else the first day, else none.
    model::ShootDay *activeDay() const;
    std::optional<QUuid> activeDayId() const { return m_activeDayId; }
    void setActiveDayId(const std::optional<QUuid> &id);
    void selectDay(model::ShootDay *day);
    // 1 + the day's place in days() (1 when absent).
    int dayNumber(const model::ShootDay *day) const;

    // ---- access
    model::PermissionLevel permissionLevel() const;
    bool canEditSheet() const;
    void denyEdit();
    bool isNoPermissionShown() const { return m_showNoPerm; }
    void setNoPermissionShown(bool shown);

    // ---- edits (each ends in markEdited)
    void markEdited(model::ShootDay *day);
    // Absent reads as ""; "" is stored as absent, any other text as typed.
    QString text(const model::ShootDay *day, TextKind kind) const;
    void setText(model::ShootDay *day, TextKind kind, const QString &text);
    void setDate(model::ShootDay *day, const QDateTime &date);
    // The stored time, else the day's date.
    QDateTime timeValue(const model::ShootDay *day, TimeKind kind) const;
    void setTime(model::ShootDay *day, TimeKind kind, const QDateTime &time);

    // ---- day actions
    void createShootDay();
    bool isDayMenuShown() const { return m_showDayMenu; }
    void setDayMenuShown(bool shown);
    void toggleDayMenu() { setDayMenuShown(!m_showDayMenu); }
    void requestDeleteDay(model::ShootDay *day);
    model::ShootDay *dayPendingDelete() const;
    void confirmPendingDelete();
    void cancelPendingDelete();
    void deleteShootDay(model::ShootDay *day);

    // ---- export (no edit rights needed)
    struct PdfExport
    {
        QByteArray data;
        QString fileName; // suggested, made safe
    };
    // Renders the day's PDF in a private temporary folder and reads it (the
    // folder is gone afterwards); none, with exportError set, on failure.
    std::optional<PdfExport> exportShootDayPDF(model::ShootDay *day);
    // Writes an export where the user chose; false, with exportError set,
    // when it could not be written.
    bool saveExport(const PdfExport &pdf, const QString &path);
    // Writes the day's PDF where the user chose, made anew from the day as
    // it is now: while the save panel is open, a pull (another member's
    // edit) or another window can change the day. `asked`, made when the
    // export was asked for, is written when the day has gone meanwhile.
    bool saveDayExport(const QUuid &dayId, const PdfExport &asked, const QString &path);
    // In the interface language of the moment.
    std::optional<QString> exportError() const;
    void clearExportError();

    // ---- weather
    // One forecast per day at a time: a day whose forecast is on its way
    // asks no second one, another day asks its own.
    void refreshWeather(model::ShootDay *day, bool silent);
    // Whether the forecast of the day (default: the active day) is on its way.
    bool isWeatherLoading() const { return isWeatherLoading(activeDay()); }
    bool isWeatherLoading(const model::ShootDay *day) const;
    // In the interface language of the moment.
    std::optional<QString> weatherError() const;
    void clearWeatherError();

    // ---- today's scenes
    QList<TodayScene> todayScenes(const model::ShootDay *day) const;
    std::optional<TodayScene> todayScene(const QString &name) const;
    // Each distinct trimmed scene of the project's shots, by first appearance.
    QStringList pickableScenes() const;
    // Ticks the scene on or off (a scene the day holds in the other Unicode
    // form counts as ticked).
    void toggleScene(const QString &name, model::ShootDay *day);
    // Whether the day holds the scene, in either Unicode form.
    static bool isSceneChosen(const model::ShootDay *day, const QString &name);
    bool isScenePickerShown() const { return m_showSceneSelect; }
    void setScenePickerShown(bool shown);
    // 30 x the frame's aspect of the project.
    static qreal thumbnailWidth(const QString &orientationRawValue);

    // ---- crew
    // With project members: opens the member picker; else a blank person.
    void addPerson(model::ShootDay *day);
    model::ShootDayMember *addBlankPerson(model::ShootDay *day);
    void removePerson(model::ShootDayMember *member, model::ShootDay *day);
    void setMemberName(model::ShootDayMember *member, model::ShootDay *day, const QString &name);
    void setMemberRole(model::ShootDayMember *member, model::ShootDay *day, const QString &role);
    // The person's time, else the day's call time, else the day's date.
    QDateTime memberCallTimeValue(const model::ShootDayMember *member, const model::ShootDay *day) const;
    void setMemberCallTime(model::ShootDayMember *member, model::ShootDay *day, const QDateTime &time);
    QList<CallSheetPickPerson> candidates() const;
    // Puts the person (by id, as the candidates list them now) on the day;
    // nothing when they are no candidate any more or already on the day.
    void addPickedPerson(const CallSheetPickPerson &person, model::ShootDay *day);
    bool isMemberPickerShown() const { return m_showMemberPick; }
    void setMemberPickerShown(bool shown);
    const QHash<QString, QString> &crewAvatarPaths() const { return m_crewAvatarPaths; }
    void refreshCrewAvatarPaths();
    std::optional<QString> avatarPathFor(const model::ShootDayMember *member) const;

    // ---- location
    bool isLocationPickerShown() const { return m_showLocationPicker; }
    void setLocationPickerShown(bool shown);
    void openLocationPicker() { setLocationPickerShown(true); }
    // The picker wrote into the day: marked edited, the weather fetched
    // again quietly.
    void locationPicked(model::ShootDay *day);

    // A click on the page's background: the member picker closes.
    void dismissEditing();

Q_SIGNALS:
    void changed();

private:
    void scheduleChanged();
    // Whether a stored object's value shows on this project's page.
    bool concernsPage(const store::PersistentModel *object) const;
    model::ShootDay *liveDay(const QUuid &id) const;
    static QCoro::Task<> runWeather(QPointer<CallSheetController> self, cloudsync::SyncContext context,
                                    ShootDaySync *sync, QUuid dayId, double latitude, double longitude, bool silent,
                                    std::function<QCoro::Task<QString>(QDateTime, double, double)> forecast);

    QPointer<model::Project> m_project;
    cloudsync::SyncContext m_context;
    Services m_services;
    bool m_started = false;

    std::optional<QUuid> m_activeDayId;
    bool m_showNoPerm = false;
    bool m_showSceneSelect = false;
    bool m_showMemberPick = false;
    bool m_showLocationPicker = false;
    bool m_showDayMenu = false;
    QSet<QUuid> m_weatherLoading; // days whose forecast is on its way
    std::function<QString()> m_weatherError; // how it is worded; none: no error
    std::optional<QUuid> m_dayPendingDelete;
    std::function<QString()> m_exportError; // how it is worded; none: no error
    QHash<QString, QString> m_crewAvatarPaths;
    QTimer m_changed;
};

} // namespace shootdays::callsheet
