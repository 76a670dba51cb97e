#pragma once

// The custom columns of a project's shot list, as the shot area changes
// them: add (named "新列", "新列 2", … ; at most 10 active columns), rename,
// delete (kept in the list, marked deleted; a list that leaves a column out,
// as undoing an add does, keeps it marked deleted too), edit the options of a select
// column (the editor's changes land on the column's current options),
// create an option from a select cell (at most 30, names of at most
// 20 characters, colours in turn). Every change writes the project's full
// list, saves, registers one undo step on the shot undo registrar's manager
// (it puts back only what the change set, field by field, so changes other
// members made since stay: a column they deleted is not brought back by
// undoing its rename) and pushes the list to the backend.
//
// Pushes of one project are serialised: one call at a time, a change made
// while a call is under way is pushed (as the newest full list) when it
// returns. When the last push of a run fails, the list goes back to the
// last list the backend accepted in this run (the list before the first
// change when none was accepted), and the error is shown; a failed earlier
// push is never rolled back over a later change. A cancelled push changes
// nothing. A blank new name is refused (the column keeps its name).

#include "model/PermissionLevel.h"
#include "model/ProjectCustomColumn.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; }
namespace store { class Store; }
namespace shots::editing { class ShotUndo; }

namespace shots::board {

class CustomColumnsController : public QObject
{
    Q_OBJECT
public:
    using Columns = QList<model::ProjectCustomColumn>;
    // base: the list this client last knew the backend to hold, which the
    // change started from (the backend keeps other members' changes made
    // since in the fields the change left alone).
    using Push = std::function<QCoro::Task<>(Columns columns, model::Project *project, store::Store *context,
                                             std::optional<Columns> base)>;

    static constexpr int maxColumns = 10;
    static constexpr int maxOptions = 30;
    static constexpr int maxOptionNameLength = 20;

    CustomColumnsController(model::Project *project, store::Store *context, QObject *parent = nullptr);

    // ---- wiring
    // The level every change checks (none set: view only).
    void setPermission(std::function<model::PermissionLevel()> level) { m_level = std::move(level); }
    // The no-permission alert.
    void setOnDenied(std::function<void()> onDenied) { m_onDenied = std::move(onDenied); }
    // Makes a new column visible in the user's layout ("custom:<id>").
    void setOnShowColumn(std::function<void(const QString &columnKey)> show) { m_onShow = std::move(show); }
    // Asks the table to rename a new column's header ("kv.table.renameColumn").
    void setOnRenameRequest(std::function<void(const QString &columnKey)> f) { m_onRenameRequest = std::move(f); }
    // The backend call (default: CustomColumnSync::push).
    void setPush(Push push) { m_push = std::move(push); }
    // The registrar whose manager receives the undo steps (default: the shared one).
    void setUndo(editing::ShotUndo *undo) { m_undo = undo; }

    model::Project *project() const { return m_project; }
    Columns activeColumns() const;

    // ---- operations (ids are bare, without "custom:")
    void addColumn(const QString &type);
    void rename(const QString &id, const QString &name);
    void requestDelete(const QString &id);
    void requestEditOptions(const QString &id);
    void deleteColumn(const QString &id);
    // Applies the edits that turned `before` (the options as the editor got
    // them) into `after` to the column's current options: options the edits
    // did not touch, such as one another member added meanwhile, stay.
    void saveOptions(const QString &columnId, const QList<model::ProjectCustomColumn::Option> &before,
                     const QList<model::ProjectCustomColumn::Option> &after);
    // Makes an option (picked in a cell) and pushes it. When its push is
    // refused and the option goes again, `whenWithdrawn` is called with its
    // id, so that a cell it was picked for takes back its earlier value.
    std::optional<QString> createOption(const QString &columnId, const QString &name,
                                        std::function<void(const QString &optionId)> whenWithdrawn = {});
    void apply(const Columns &columns, const QString &actionName);

    // The first free name: "新列", then "新列 2", "新列 3", …
    static QString nextColumnName(const Columns &active);

    // ---- presented state
    const std::optional<model::ProjectCustomColumn> &deleting() const { return m_deleting; }
    void setDeleting(const std::optional<model::ProjectCustomColumn> &c);
    const std::optional<model::ProjectCustomColumn> &editingOptions() const { return m_editingOptions; }
    void setEditingOptions(const std::optional<model::ProjectCustomColumn> &c);
    // The failure text; this app's own texts in the language of the moment.
    std::optional<QString> error() const;
    void setError(const std::optional<QString> &error);

    bool isPushing() const { return m_pushing; }

Q_SIGNALS:
    void deletingChanged();
    void editingOptionsChanged();
    void errorChanged();
    void columnsChanged();
    // The push run ended (all changes pushed, or rolled back).
    void pushesSettled();

private:
    void setErrorKey(const char *key);
    void setFailure(const std::exception_ptr &failure);
    bool allowed();
    QCoro::Task<> pushRun();
    void write(const Columns &columns);

    QPointer<model::Project> m_project;
    QPointer<store::Store> m_context;
    std::function<model::PermissionLevel()> m_level;
    std::function<void()> m_onDenied;
    std::function<void(const QString &)> m_onShow;
    std::function<void(const QString &)> m_onRenameRequest;
    Push m_push;
    editing::ShotUndo *m_undo = nullptr;

    std::optional<model::ProjectCustomColumn> m_deleting;
    std::optional<model::ProjectCustomColumn> m_editingOptions;
    std::optional<QString> m_error;
    const char *m_errorKey = nullptr; // m_error is this app's text of that key
    // m_error tells this failed push (worded anew in the language chosen).
    std::exception_ptr m_errorFailure;

    bool m_pushing = false;
    bool m_pending = false;
    std::optional<Columns> m_accepted; // the backend's list in this run (or the list before it)
    // Options made for cells while this run pushes, with what takes their
    // picks back should the options go again.
    struct CreatedOption
    {
        QString columnId;
        QString optionId;
        std::function<void(const QString &)> whenWithdrawn;
    };
    QList<CreatedOption> m_createdOptions;
    void withdrawCreatedOptions();
};

} // namespace shots::board
