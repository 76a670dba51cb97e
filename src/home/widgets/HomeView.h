#pragma once

// The home page: a greeting and the most recent projects. This form shows
// the greeting and the latest projects with "查看全部"; the dashboard's
// shoot days and mentions come with the home screen itself.

#include <QImage>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;
namespace model { class Project; }

namespace home {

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
    static constexpr int recentCount = 6;

    HomeView(QList<model::Project *> projects, const QString &displayName, const QImage &avatar, Callbacks callbacks,
             QWidget *parent = nullptr);

    // New values (the window's projects changed).
    void setProjects(const QList<model::Project *> &projects);
    void setDisplayName(const QString &name);
    QList<QWidget *> projectButtons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();

    QList<QPointer<model::Project>> m_projects;
    QString m_name;
    QImage m_avatar;
    Callbacks m_callbacks;
    QLabel *m_greeting = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_buttons;
};

} // namespace home
