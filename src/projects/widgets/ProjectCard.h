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
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;
namespace ui { struct MenuEntry; }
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
    // Shows another project (the grid reuses cards as rows scroll by).
    void setProject(model::Project *project);
    // Reads the project again (name, kind, shots, cover).
    void refresh();
    bool isHovered() const { return m_hover; }
    qreal hoverLevel() const { return m_hoverLevel; }
    int progress() const { return m_progress; }
    int shotCount() const { return m_shotCount; }
    // The loader of the cover picture (it draws nothing itself: the card
    // draws the picture, scaled once to the cover's size).
    media::RefImageView *cover() const { return m_cover; }
    // A GIF cover plays only while the card is in view: out of view it
    // keeps the frame it shows and lets its player go.
    void setCoverPlaying(bool playing);
    // The cover picture as drawn: the loaded picture cut and scaled to the
    // cover in device pixels (null while there is none).
    const QImage &coverImage() const { return m_coverImage; }
    QList<CardMenuEntry> menuEntries() const;
    // The right-click menu as it opens now.
    QList<ui::MenuEntry> contextMenu() const;
    QRect coverRect() const;
    // Drops the prepared drawing (it is made again at the next paint).
    void releaseFace();
    // Makes the prepared drawing now if there is none (the grid does this
    // for cards next to the view while it is idle).
    void prepareFace();
    bool hasFace() const { return !m_face.isNull(); }

Q_SIGNALS:
    void hoverChanged(bool hover);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void setHover(bool hover);
    void coverChanged();
    void useCover(const QImage &source);
    void renderFace();

    QPointer<model::Project> m_project;
    ProjectLibraryController *m_library;
    media::RefImageView *m_cover = nullptr;
    QVariantAnimation *m_hoverAnim = nullptr;
    QList<QMetaObject::Connection> m_projectLinks;
    QMetaObject::Connection m_frameLink;
    // The card as drawn at rest (everything but the hover outline), and
    // the cover picture it holds with the source it was scaled from.
    QPixmap m_face;
    std::optional<QString> m_coverPath;
    QImage m_coverImage;
    qint64 m_coverSource = 0;
    bool m_hover = false;
    qreal m_hoverLevel = 0;
    int m_progress = 0;
    int m_shotCount = 0;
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
