#include "shots/board/CustomColumnsController.h"

#include "shots/board/Logging.h"

#include "backend/client/BackendError.h"
#include "cloudsync/CustomColumnSync.h"
#include "cloudsync/SyncErrors.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/UndoManager.h"
#include "media/AvatarSync.h"
#include "model/Project.h"
#include "model/TextLimits.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"

#include <algorithm>
#include <utility>

using foundation::L;
using model::ProjectCustomColumn;

namespace shots::board {

namespace {

QString newLowerId()
{
    return foundation::text::uuidLower(QUuid::createUuid());
}

const ProjectCustomColumn *findColumn(const QList<ProjectCustomColumn> &list, const QString &id)
{
    for (const ProjectCustomColumn &c : list) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

using Options = QList<ProjectCustomColumn::Option>;

qsizetype optionIndex(const Options &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id)
            return i;
    }
    return -1;
}

// Whether the column of the list has the option.
bool hasOption(const QList<ProjectCustomColumn> &columns, const QString &columnId, const QString &optionId)
{
    const ProjectCustomColumn *column = findColumn(columns, columnId);
    return column && column->options && optionIndex(*column->options, optionId) >= 0;
}

// `current` with the edits that turned `before` into `after`: options
// removed, changed or added there are removed, replaced or added here, and
// when the order of `after` is not the one `before` had (with the new
// options at the end), the options `after` lists take its order in the
// places they hold. Options `after` does not mention and did not remove
// (added by someone else meanwhile) stay where they are.
Options withOptionEdits(Options current, const Options &before, const Options &after)
{
    for (const ProjectCustomColumn::Option &o : before) {
        if (optionIndex(after, o.id) < 0)
            current.removeIf([&o](const ProjectCustomColumn::Option &c) { return c.id == o.id; });
    }
    QStringList kept;
    QStringList added;
    for (const ProjectCustomColumn::Option &o : after) {
        const qsizetype was = optionIndex(before, o.id);
        (was < 0 ? added : kept).append(o.id);
        if (was >= 0 && before.at(was) == o)
            continue;
        const qsizetype at = optionIndex(current, o.id);
        if (at >= 0)
            current[at] = o;
        else
            current.append(o);
    }
    QStringList unmoved;
    for (const ProjectCustomColumn::Option &o : before) {
        if (kept.contains(o.id))
            unmoved.append(o.id);
    }
    QStringList order;
    for (const ProjectCustomColumn::Option &o : after)
        order.append(o.id);
    if (order == unmoved + added)
        return current;
    Options moved; // in the editor's order, as the options now are
    for (const QString &id : std::as_const(order)) {
        const qsizetype at = optionIndex(current, id);
        if (at >= 0)
            moved.append(current.at(at));
    }
    qsizetype next = 0;
    for (ProjectCustomColumn::Option &slot : current) {
        if (next < moved.size() && optionIndex(after, slot.id) >= 0)
            slot = moved.at(next++);
    }
    return current;
}

// `current` with the change that turned `before` into `after` taken back,
// field by field: a field of a column the change set (name, type, deleted
// flag) goes back to its value in `before` while the column still has it as
// the change left it, and the options go back by the reverse of the
// change's option edits. What other members changed since stays: a column
// they deleted stays deleted when a rename of it is undone, their later
// name stays, an option they added stays. A column the change added is
// left out (apply() keeps it, marked deleted); one it left out comes back.
QList<ProjectCustomColumn> reverted(QList<ProjectCustomColumn> current, const QList<ProjectCustomColumn> &after,
                                    const QList<ProjectCustomColumn> &before)
{
    QStringList ids;
    for (const auto *list : {&after, &before}) {
        for (const ProjectCustomColumn &c : *list) {
            if (!ids.contains(c.id))
                ids.append(c.id);
        }
    }
    for (const QString &id : std::as_const(ids)) {
        const ProjectCustomColumn *a = findColumn(after, id);
        const ProjectCustomColumn *b = findColumn(before, id);
        if (a && b && *a == *b)
            continue;
        const auto at = std::find_if(current.begin(), current.end(),
                                     [&id](const ProjectCustomColumn &c) { return c.id == id; });
        if (!b) {
            if (at != current.end())
                current.erase(at);
        } else if (at == current.end()) {
            current.append(*b);
        } else if (!a) {
            *at = *b;
        } else {
            ProjectCustomColumn &now = *at;
            if (a->name != b->name && now.name == a->name)
                now.name = b->name;
            if (a->type != b->type && now.type == a->type)
                now.type = b->type;
            if (a->deleted != b->deleted && now.deleted == a->deleted)
                now.deleted = b->deleted;
            if (a->options != b->options) {
                if (now.options == a->options || !now.options || !a->options || !b->options)
                    now.options = b->options;
                else
                    now.options = withOptionEdits(*now.options, *a->options, *b->options);
            }
        }
    }
    return current;
}

QString errorText(const std::exception_ptr &e)
{
    try {
        std::rethrow_exception(e);
    } catch (const backend::client::BackendError &b) {
        return b.message().isEmpty() ? b.description() : b.message();
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return L("未知错误");
    }
}
} // namespace

CustomColumnsController::CustomColumnsController(model::Project *project, store::Store *context, QObject *parent)
    : QObject(parent), m_project(project), m_context(context)
{
    // The options editor and the question before deleting go with their
    // column when it is deleted elsewhere (by another member, by an undo):
    // what the editor would save could reach no column the table shows.
    if (project)
        connect(project, &model::Project::customColumnsJSONChanged, this, [this] {
            const auto gone = [this](const std::optional<ProjectCustomColumn> &c) {
                if (!c)
                    return false;
                const Columns active = activeColumns();
                return std::none_of(active.cbegin(), active.cend(),
                                    [&](const ProjectCustomColumn &a) { return a.id == c->id; });
            };
            if (gone(m_editingOptions))
                setEditingOptions(std::nullopt);
            if (gone(m_deleting))
                setDeleting(std::nullopt);
        });
}

CustomColumnsController::Columns CustomColumnsController::activeColumns() const
{
    return m_project ? m_project->activeCustomColumns() : Columns();
}

bool CustomColumnsController::allowed()
{
    const model::PermissionLevel level = m_level ? m_level() : model::PermissionLevel(model::PermissionLevel::viewOnly);
    if (level >= model::PermissionLevel::canEdit)
        return true;
    if (m_onDenied)
        m_onDenied();
    return false;
}

QString CustomColumnsController::nextColumnName(const Columns &active)
{
    const QString base = L("新列");
    QString candidate = base;
    int n = 2;
    auto taken = [&active](const QString &name) {
        for (const auto &c : active) {
            if (c.name == name)
                return true;
        }
        return false;
    };
    while (taken(candidate))
        candidate = base + QLatin1Char(' ') + QString::number(n++);
    return candidate;
}

void CustomColumnsController::addColumn(const QString &type)
{
    if (!m_project || !allowed())
        return;
    const Columns active = activeColumns();
    if (active.size() >= maxColumns) {
        setErrorKey("每个项目最多 10 个自定义列。");
        return;
    }
    ProjectCustomColumn c;
    c.id = newLowerId();
    c.name = nextColumnName(active);
    c.type = type;
    if (type == QLatin1String("select"))
        c.options = QList<ProjectCustomColumn::Option>();
    const QString key = QStringLiteral("custom:") + c.id;
    if (m_onShow)
        m_onShow(key);
    Columns all = m_project->customColumns();
    all.append(c);
    apply(all, QStringLiteral("添加列"));
    if (m_onRenameRequest)
        m_onRenameRequest(key);
}

void CustomColumnsController::rename(const QString &id, const QString &name)
{
    if (!m_project || !allowed())
        return;
    if (foundation::text::isBlank(name))
        return; // a column keeps its name rather than get a blank one
    Columns all = m_project->customColumns();
    for (auto &c : all) {
        if (c.id == id)
            c.name = name;
    }
    apply(all, QStringLiteral("重命名列"));
}

void CustomColumnsController::requestDelete(const QString &id)
{
    std::optional<ProjectCustomColumn> found;
    for (const auto &c : activeColumns()) {
        if (c.id == id) {
            found = c;
            break;
        }
    }
    setDeleting(found);
}

void CustomColumnsController::requestEditOptions(const QString &id)
{
    std::optional<ProjectCustomColumn> found;
    for (const auto &c : activeColumns()) {
        if (c.id == id) {
            found = c;
            break;
        }
    }
    setEditingOptions(found);
}

void CustomColumnsController::deleteColumn(const QString &id)
{
    if (!m_project || !allowed())
        return;
    Columns all = m_project->customColumns();
    for (auto &c : all) {
        if (c.id == id)
            c.deleted = true;
    }
    apply(all, QStringLiteral("删除列"));
}

void CustomColumnsController::saveOptions(const QString &columnId,
                                          const QList<ProjectCustomColumn::Option> &before,
                                          const QList<ProjectCustomColumn::Option> &after)
{
    if (!m_project || !allowed())
        return;
    Columns all = m_project->customColumns();
    for (auto &c : all) {
        if (c.id == columnId)
            c.options = withOptionEdits(c.options.value_or(Options()), before, after);
    }
    apply(all, QStringLiteral("编辑选项"));
}

std::optional<QString> CustomColumnsController::createOption(const QString &columnId, const QString &name,
                                                            std::function<void(const QString &)> whenWithdrawn)
{
    if (!m_project)
        return std::nullopt;
    const model::PermissionLevel level = m_level ? m_level() : model::PermissionLevel(model::PermissionLevel::viewOnly);
    if (level < model::PermissionLevel::canEdit)
        return std::nullopt;
    const Columns all = m_project->customColumns();
    const ProjectCustomColumn *column = nullptr;
    for (const auto &c : all) {
        if (c.id == columnId) {
            column = &c;
            break;
        }
    }
    if (!column || column->type != QLatin1String("select"))
        return std::nullopt;
    const QList<ProjectCustomColumn::Option> current = column->options.value_or(QList<ProjectCustomColumn::Option>());
    QList<ProjectCustomColumn::Option> options = current;
    if (options.size() >= maxOptions)
        return std::nullopt;
    const QString trimmed = foundation::text::graphemePrefix(
        foundation::text::trimWhitespaceAndNewlines(name), maxOptionNameLength,
        qsizetype(maxOptionNameLength) * model::textlimits::codePointsPerCharacter);
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const auto &o : options) {
        if (o.name == trimmed)
            return o.id;
    }
    ProjectCustomColumn::Option o;
    o.id = newLowerId();
    o.name = trimmed;
    o.color = column->nextOptionColor();
    options.append(o);
    if (whenWithdrawn)
        m_createdOptions.append({columnId, o.id, std::move(whenWithdrawn)});
    saveOptions(columnId, current, options);
    // A push refused at once took the option away again: nothing to pick.
    if (!m_project || !hasOption(m_project->customColumns(), columnId, o.id))
        return std::nullopt;
    return o.id;
}

void CustomColumnsController::write(const Columns &columns)
{
    if (!m_project)
        return;
    m_project->setCustomColumns(columns);
    if (m_context)
        (void)m_context->save();
    Q_EMIT columnsChanged();
}

void CustomColumnsController::apply(const Columns &given, const QString &actionName)
{
    if (!m_project)
        return;
    const Columns old = m_project->customColumns();
    // A column leaves the list only by being marked deleted: the backend
    // keeps a stored column that a sent list leaves out. So one missing here
    // (undoing "添加列" goes back to a list without it) stays, deleted.
    Columns columns = given;
    for (const ProjectCustomColumn &c : old) {
        const bool listed = std::any_of(columns.cbegin(), columns.cend(),
                                        [&c](const ProjectCustomColumn &g) { return g.id == c.id; });
        if (!listed) {
            ProjectCustomColumn kept = c;
            kept.deleted = true;
            columns.append(kept);
        }
    }
    if (columns == old)
        return;
    if (!m_accepted)
        m_accepted = old; // what the backend held when this run began
    cloudsync::CustomColumnSync::instance().noteLocalEdit(m_project->remoteId());
    write(columns);
    editing::ShotUndo *undo = m_undo ? m_undo : &editing::ShotUndo::instance();
    if (foundation::UndoManager *manager = undo->manager()) {
        QPointer<CustomColumnsController> self(this);
        QPointer<model::Project> project(m_project);
        QPointer<store::Store> context(m_context);
        QPointer<editing::ShotUndo> registrar(undo);
        Push push = m_push;
        // Undoing puts back only the columns this change touched: what other
        // members changed in the list since stays.
        manager->registerUndo(undo, [self, project, context, registrar, push, old, columns, actionName] {
            // A user who may no longer change the columns is told so, as for
            // every other step of the project; the list stays as it is.
            if (project && registrar && !registrar->allowsStep(project))
                return;
            CustomColumnsController *target = self;
            if (!target && project && registrar) {
                // The project's shot list went meanwhile (another project
                // opened): a controller of the project's own takes the step
                // and goes once its pushes are done.
                target = new CustomColumnsController(project, context, registrar);
                target->setUndo(registrar);
                if (push)
                    target->setPush(push);
                connect(target, &CustomColumnsController::pushesSettled, target, &QObject::deleteLater);
            }
            if (target && target->m_project)
                target->apply(reverted(target->m_project->customColumns(), columns, old), actionName);
            if (target && target != self && !target->isPushing())
                target->deleteLater(); // nothing to push
        });
        manager->setActionName(actionName);
    }
    m_pending = true;
    if (!m_pushing)
        pushRun();
}

QCoro::Task<> CustomColumnsController::pushRun()
{
    QPointer<CustomColumnsController> self(this);
    m_pushing = true;
    while (self && m_pending && m_project) {
        m_pending = false;
        const Columns sent = m_project->customColumns();
        Push push = m_push;
        if (!push) {
            push = [](Columns columns, model::Project *project, store::Store *context, std::optional<Columns> base) {
                return cloudsync::CustomColumnSync::instance().push(std::move(columns), project, context, std::move(base));
            };
        }
        std::exception_ptr failure;
        try {
            co_await push(sent, m_project.data(), m_context.data(), m_accepted);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure) {
            // With a later change waiting the project holds that change, not
            // what the backend now has.
            m_accepted = m_pending || !m_project ? sent : m_project->customColumns();
            continue;
        }
        if (media::isCancellationError(failure)) {
            // The list stays as it is here; but nothing of it is on its way
            // any more, so pulls bring other members' changes again (unless
            // a later change waits: it is pushed next).
            if (!m_pending && m_project)
                cloudsync::CustomColumnSync::instance().dropLocalEdit(m_project->remoteId());
            continue;
        }
        if (m_pending)
            continue; // a later change is pushed next, with the whole list
        const QString text = errorText(failure);
        foundation::logFailure(lcBoard(), "CustomColumnSync.push", text);
        if (m_accepted && m_project && m_project->customColumns() != *m_accepted)
            write(*m_accepted);
        withdrawCreatedOptions();
        // Nothing of this run waits to be pushed any more: other members'
        // changes reach the project again with the next pull.
        if (m_project)
            cloudsync::CustomColumnSync::instance().dropLocalEdit(m_project->remoteId());
        // The user reads the failure in the interface language (a refusal
        // as such, not in the backend's own words).
        setFailure(failure);
    }
    if (!self)
        co_return;
    m_pushing = false;
    m_accepted.reset();
    m_createdOptions.clear();
    Q_EMIT pushesSettled();
}

void CustomColumnsController::withdrawCreatedOptions()
{
    // The options made for cells that the list no longer has: their cells
    // go back to what they held (a cell showing a missing option is empty).
    const QList<CreatedOption> created = std::exchange(m_createdOptions, {});
    const Columns now = m_project ? m_project->customColumns() : Columns();
    for (const CreatedOption &o : created) {
        if (!hasOption(now, o.columnId, o.optionId))
            o.whenWithdrawn(o.optionId);
    }
}

void CustomColumnsController::setDeleting(const std::optional<ProjectCustomColumn> &c)
{
    if (m_deleting == c)
        return;
    m_deleting = c;
    Q_EMIT deletingChanged();
}

void CustomColumnsController::setEditingOptions(const std::optional<ProjectCustomColumn> &c)
{
    if (m_editingOptions == c)
        return;
    m_editingOptions = c;
    Q_EMIT editingOptionsChanged();
}

std::optional<QString> CustomColumnsController::error() const
{
    if (m_error && m_errorKey)
        return L(m_errorKey);
    if (m_error && m_errorFailure)
        return cloudsync::localizedDescription(m_errorFailure);
    return m_error;
}

void CustomColumnsController::setError(const std::optional<QString> &error)
{
    if (m_error == error && !m_errorKey && !m_errorFailure)
        return;
    m_error = error;
    m_errorKey = nullptr;
    m_errorFailure = nullptr;
    Q_EMIT errorChanged();
}

void CustomColumnsController::setErrorKey(const char *key)
{
    if (m_error && m_errorKey && qstrcmp(m_errorKey, key) == 0)
        return;
    m_error = L(key);
    m_errorKey = key;
    m_errorFailure = nullptr;
    Q_EMIT errorChanged();
}

void CustomColumnsController::setFailure(const std::exception_ptr &failure)
{
    m_error = cloudsync::localizedDescription(failure);
    m_errorKey = nullptr;
    m_errorFailure = failure;
    Q_EMIT errorChanged();
}

} // namespace shots::board

#include "moc_CustomColumnsController.cpp"
