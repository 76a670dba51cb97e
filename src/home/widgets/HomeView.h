#pragma once

// The home page of the main window: the greeting and the date line, then
// either the empty state (no live project: the picture, two texts and
// "前往项目库") or the continue card of the most recently active project,
// the upcoming shoot days beside the mentions of the user, and the recent
// projects (at most six) in a grid of three columns. The figures come from
// a HomeController, which follows the store; the mentions are loaded each
// time the page is shown.
//
//   auto *home = new HomeView(store, projects, name, avatar,
//                             {.onOpen = ..., .onViewAll = ..., .onOpenMention = ...}, parent);

#include "home/HomeController.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
namespace model { class Project; }
namespace store { class Store; }

namespace home {

class ContainedScrollView;
class ContinueCard;
class HomeCard;
class MentionList;
class ProjectCard;
class ShootDayList;

class HomeView : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(model::Project *)> onOpen;
        std::function<void()> onViewAll;
        std::function<void(const QUuid &projectId, const QUuid &shotId)> onOpenMention;
    };
    static constexpr int recentCount = HomeController::recentCount;
    static constexpr int shootDayListHeight = 170;

    HomeView(store::Store *store, QList<model::Project *> projects, const QString &displayName, const QImage &avatar,
             Callbacks callbacks, QWidget *parent = nullptr,
             HomeController::Services services = HomeController::Services::backend());
    // With a controller of the caller's (taken over).
    HomeView(HomeController *controller, const QString &displayName, const QImage &avatar, Callbacks callbacks,
             QWidget *parent = nullptr);

    HomeController *controller() const { return m_controller; }
    // New values (the window's projects changed).
    void setProjects(const QList<model::Project *> &projects);
    void setDisplayName(const QString &name) { m_name = name; }

    // Parts (tests).
    QScrollArea *page() const { return m_page; }
    QLabel *greeting() const { return m_greeting; }
    QLabel *dateLine() const { return m_dateLine; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *emptyPicture() const { return m_picture; }
    QAbstractButton *libraryButton() const { return m_libraryButton; }
    QAbstractButton *viewAllButton() const { return m_viewAll; }
    ContinueCard *continueCard() const { return m_continue; }
    HomeCard *upcomingCard() const { return m_upcomingCard; }
    HomeCard *mentionsCard() const { return m_mentionsCard; }
    ContainedScrollView *shootDayScroll() const { return m_dayScroll; }
    ShootDayList *shootDayList() const { return m_days; }
    MentionList *mentionList() const { return m_mentions; }
    QList<ProjectCard *> projectCards() const { return m_cards; }
    QList<QWidget *> projectButtons() const;

Q_SIGNALS:
    // The page's figures are on screen after a change (benchmark, tests).
    void refreshed();

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void changeEvent(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void sizeCards();
    void fitPage();
    void build();
    void refreshHeader();
    void refreshFigures();
    void refreshDays();
    void refreshMentions();
    void openMention(const MentionRow &row);

    HomeController *m_controller;
    QString m_name;
    QImage m_avatar;
    Callbacks m_callbacks;
    QScrollArea *m_page = nullptr;
    QLabel *m_greeting = nullptr;
    QLabel *m_dateLine = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_picture = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QAbstractButton *m_libraryButton = nullptr;
    QWidget *m_full = nullptr;
    QLabel *m_continueTitle = nullptr;
    QLabel *m_recentTitle = nullptr;
    QAbstractButton *m_viewAll = nullptr;
    ContinueCard *m_continue = nullptr;
    HomeCard *m_upcomingCard = nullptr;
    HomeCard *m_mentionsCard = nullptr;
    ContainedScrollView *m_dayScroll = nullptr;
    ShootDayList *m_days = nullptr;
    MentionList *m_mentions = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<ProjectCard *> m_cards;
    bool m_fitPending = false;
};

} // namespace home
