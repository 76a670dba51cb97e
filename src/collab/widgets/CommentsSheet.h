#pragma once

// The comments of one shot of a project, in an in-window sheet. This form
// lists the shot's comments as the backend has them; writing, deleting,
// reporting and mentions come with the comments screen itself.

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
namespace cloudsync { class ShotCommentSync; }
namespace model { class Project; class Shot; }

namespace collab {

class CommentsSheet : public QWidget
{
    Q_OBJECT
public:
    // comments: the comment service (null: the shared one).
    CommentsSheet(model::Shot *shot, model::Project *project, cloudsync::ShotCommentSync *comments = nullptr,
                  QWidget *parent = nullptr);
    model::Shot *shot() const;
    model::Project *project() const;
    QSize sizeHint() const override { return {520, 560}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void load();

    QPointer<model::Shot> m_shot;
    QPointer<model::Project> m_project;
    cloudsync::ShotCommentSync *m_comments;
    QVBoxLayout *m_list = nullptr;
};

} // namespace collab
