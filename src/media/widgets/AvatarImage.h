#pragma once

// The one circular avatar view of the application: a person's or a team's
// picture from the storage bucket "avatars", or, while no picture is known,
// a disc in the caller's colour with an initial.
//
//   auto *a = new AvatarImage(member->avatarPath(), 32, media::firstCharacter(name),
//                             colors.background, colors.foreground);
//
// A view created for a path whose picture is in the memory cache draws it
// from its first frame. Each time the view comes on screen (and whenever
// its path changes) it loads: from memory, else from the disk cache, while
// it shows no picture; and then, in every case, from the bucket, so that a
// picture replaced under the same path shows the new one. The load ends
// when the view is hidden or its path changes. An empty path shows the
// disc and loads nothing. While a view shows a picture and its path
// changes, the new path's picture shows as soon as memory or the disk cache
// gives it; else the old picture stays until the new path's download
// arrives.
// No failure shows anything: the view keeps what it shows.
//
// Drawing: a picture arrives together with its circle for the view's
// diameter and screen, made off the main thread and shared by every view of
// the same picture and size (AvatarCache's circles); the disc with its
// initial and the ring are drawn once per look and shared too, so a paint
// copies prepared pixels. A picture without its circle yet (from memory at
// construction, or after a change of size or screen) is drawn through a
// clip until its circle arrives.
//
// Layout: the picture fills the circle (aspect fill), else the disc with the
// initial in the system font at 0.35 x the diameter, bold, tracking -0.3;
// a 1.5-pt ring in the border colour inside the edge.

#include "ui/theme/Theme.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace foundation { class KeyedTask; }

namespace media {

class AvatarImage : public QWidget
{
    Q_OBJECT
public:
    AvatarImage(const std::optional<QString> &path, qreal diameter, const QString &initial,
                const ui::ThemeColor &background, const ui::ThemeColor &foreground, QWidget *parent = nullptr);
    ~AvatarImage() override;

    void setPath(const std::optional<QString> &path);
    std::optional<QString> path() const { return m_path; }
    void setInitial(const QString &initial);
    QString initial() const { return m_initial; }
    void setColors(const ui::ThemeColor &background, const ui::ThemeColor &foreground);
    void setDiameter(qreal diameter);
    qreal diameter() const { return m_diameter; }
    // Width of the ring drawn inside the edge (1.5 unless changed).
    void setRingWidth(qreal width);

    // The picture shown (null while the disc shows).
    const QImage &image() const { return m_image; }
    bool isLoading() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The picture shown changed (set or cleared).
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void load();
    // circle: the picture in the circle of circleDiameter, when made.
    void setImage(const QImage &image, const QImage &circle = QImage(), qreal circleDiameter = 0);
    // Shows the picture of the path known in memory, if any (with its circle
    // when one of the view's size is made).
    void showPictureInMemory();
    bool circleFits(qreal dpr) const;
    void requestCircle(qreal dpr);

    std::optional<QString> m_path;
    qreal m_diameter;
    QString m_initial;
    ui::ThemeColor m_background;
    ui::ThemeColor m_foreground;
    qreal m_ring = 1.5;
    QImage m_image;
    // The path m_image is the picture of (an earlier path's until the new
    // one's picture is there).
    std::optional<QString> m_imagePath;
    // m_image in the circle of m_circleDiameter at m_circle's pixel ratio.
    QImage m_circle;
    qreal m_circleDiameter = 0;
    foundation::KeyedTask *m_task;
    foundation::KeyedTask *m_circleTask;
    // Shown, its load to start in the next turn of the event loop.
    bool m_loadPending = false;
};

} // namespace media
