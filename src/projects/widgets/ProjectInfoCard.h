#pragma once

// The read-only summary of the open project, the content of the popover of
// its title in the window's header: the cover in the project's own frame
// format, the name, kind and format tags, client, shooting date, shot count,
// the shooting progress with its bar and, for users who may edit it,
// "编辑项目". It redraws when the project or its shots change.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace media { class RefImageView; }
namespace model { class Project; }

namespace projects {

class ProjectInfoCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 300;

    ProjectInfoCard(model::Project *project, bool canEdit, std::function<void()> onEdit, QWidget *parent = nullptr);

    QAbstractButton *editButton() const { return m_edit; }
    media::RefImageView *cover() const { return m_cover; }
    // The cover's height for the project's format (300 ÷ ratio).
    qreal coverHeight() const;
    int progressPercent() const;
    QString dateText() const;
    QString clientText() const;
    QString shotCountText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void refresh();
    qreal nameHeight() const;
    qreal detailsTop() const;

    QPointer<model::Project> m_project;
    media::RefImageView *m_cover = nullptr;
    QAbstractButton *m_edit = nullptr;
};

} // namespace projects
