#pragma once

// The small views of the project library:
// - ProjectCard: one tile of the grid: the cover (the first reference image
//   of the project's shots, at most 640 px; GIFs play) with the ratio label
//   and the "已完成" badge, the name, kind and shot count, and the shooting
//   progress with its bar. A click opens the project; a right click opens
//   the menu of the actions the user may take (ProjectLibraryController).
// - WorkspaceMenuRow / WorkspaceCreateRow: the rows of the workspace menu.
// - NewProjectTile: the dashed last cell of the grid.
//
// They keep no data of their own beyond a hover flag.

#include "projects/ProjectLibraryController.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;
namespace media { class RefImageView; }
namespace model { class Project; }

namespace projects {

class ProjectCard : public QWidget
{
    Q_OBJECT
public:
    // Height of the block under the cover.
    static constexpr int infoHeight = 113;
    static int heightForWidth_(int width) { return width * 9 / 16 + infoHeight; }

    ProjectCard(model::Project *project, ProjectLibraryController *library, QWidget *parent = nullptr);

    model::Project *project() const;
    // Reads the project again (name, kind, shots, cover).
    void refresh();
    bool isHovered() const { return m_hover; }
    qreal hoverLevel() const { return m_hoverLevel; }
    int progress() const { return m_progress; }
    media::RefImageView *cover() const { return m_cover; }
    QList<CardMenuEntry> menuEntries() const;
    QRect coverRect() const;

Q_SIGNALS:
    void hoverChanged(bool hover);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void setHover(bool hover);

    QPointer<model::Project> m_project;
    ProjectLibraryController *m_library;
    media::RefImageView *m_cover = nullptr;
    QWidget *m_overlay = nullptr;
    QVariantAnimation *m_hoverAnim = nullptr;
    bool m_hover = false;
    qreal m_hoverLevel = 0;
    int m_progress = 0;
    int m_shotCount = 0;
    friend class ProjectCardOverlay;
};

// The placeholder of a project's cover: the film symbol on the strong fill.
class CoverPlaceholder : public QWidget
{
public:
    explicit CoverPlaceholder(qreal symbolSize, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_symbolSize;
};

// The grid's last cell.
class NewProjectTile : public QAbstractButton
{
    Q_OBJECT
public:
    explicit NewProjectTile(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

class WorkspaceMenuRow : public QAbstractButton
{
    Q_OBJECT
public:
    WorkspaceMenuRow(const ProjectLibraryController::WorkspaceRow &row, const QImage &avatar,
                     std::function<void()> action, QWidget *parent = nullptr);
    const ProjectLibraryController::WorkspaceRow &row() const { return m_row; }
    bool isHovered() const { return m_hover; }
    QSize sizeHint() const override { return {288, 52}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    ProjectLibraryController::WorkspaceRow m_row;
    QImage m_avatar;
    QWidget *m_monogram = nullptr;
    bool m_hover = false;
};

class WorkspaceCreateRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit WorkspaceCreateRow(std::function<void()> action, QWidget *parent = nullptr);
    bool isHovered() const { return m_hover; }
    QSize sizeHint() const override { return {288, 44}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    bool m_hover = false;
};

// The personal avatar: the picture filling a circle, or the account name's
// first letter on the monogram colours; a 1.5-pt border ring inside.
void paintPersonalAvatar(QPainter &p, const QRectF &rect, const QImage &avatar, const QString &letter,
                         qreal letterSize);

} // namespace projects
