#pragma once

// The team sheets the main window opens: creating a team, a team's members,
// a team's settings. These forms carry what the window relies on (creation
// with its callbacks; the members listed; the settings' close and "gone"
// callbacks); the full screens come with the teams screens themselves.

#include "cloudsync/SyncContext.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class QLabel;
namespace ui { class TextField; class DialogPrimaryButton; }
namespace model { class Team; }

namespace teams {

class CreateTeamSheet : public QWidget
{
    Q_OBJECT
public:
    // onCreated: the new team's id, after the teams were pulled again; then onClose.
    CreateTeamSheet(cloudsync::SyncContext ctx, std::function<void()> onClose,
                    std::function<void(const QUuid &)> onCreated, QWidget *parent = nullptr);
    ui::TextField *nameField() const { return m_name; }
    ui::DialogPrimaryButton *createButton() const { return m_create; }
    QString errorText() const;
    QSize sizeHint() const override { return {440, 250}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void create();

    cloudsync::SyncContext m_ctx;
    std::function<void()> m_onClose;
    std::function<void(const QUuid &)> m_onCreated;
    ui::TextField *m_name = nullptr;
    ui::DialogPrimaryButton *m_create = nullptr;
    QLabel *m_error = nullptr;
    bool m_busy = false;
};

class TeamMembersSheet : public QWidget
{
    Q_OBJECT
public:
    TeamMembersSheet(model::Team *team, std::function<void()> onClose, QWidget *parent = nullptr);
    model::Team *team() const;
    int rowCount() const { return m_rows; }
    QSize sizeHint() const override { return {480, 460}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<model::Team> m_team;
    int m_rows = 0;
};

class TeamSettingsSheet : public QWidget
{
    Q_OBJECT
public:
    // onGone: the team was dissolved or left (its local copy already deleted
    // and the store saved).
    TeamSettingsSheet(model::Team *team, cloudsync::SyncContext ctx, std::function<void()> onClose,
                      std::function<void()> onGone, QWidget *parent = nullptr);
    model::Team *team() const;
    QSize sizeHint() const override { return {480, 300}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void leaveOrDissolve();

    QPointer<model::Team> m_team;
    cloudsync::SyncContext m_ctx;
    std::function<void()> m_onClose;
    std::function<void()> m_onGone;
    QLabel *m_error = nullptr;
};

} // namespace teams
