#pragma once

// Two small avatar views that take plain values:
//
// MemberAvatar(name, size): a person's initial on a disc, never a picture -
//   the disc in the monogram colours, the avatar initial (media/
//   AvatarInitial.h) at 0.42 x size, semibold, and a 2-pt ring in the
//   window background inside the edge, so that discs overlapping in a row
//   stay apart.
// TeamMonogram(name, size, avatarPath): a team's picture when it has a
//   path (an AvatarImage on the accent colour with the team's initial until
//   the picture shows), else an accent disc with the initial at 0.45 x size,
//   black weight, tracking -0.02 x the font size, without a ring.

#include <QString>
#include <QWidget>

#include <optional>

namespace media {

class AvatarImage;

class MemberAvatar : public QWidget
{
    Q_OBJECT
public:
    MemberAvatar(const QString &name, qreal size, QWidget *parent = nullptr);
    void setName(const QString &name);
    QString initial() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    qreal m_size;
};

class TeamMonogram : public QWidget
{
    Q_OBJECT
public:
    TeamMonogram(const QString &name, qreal size, const std::optional<QString> &avatarPath, QWidget *parent = nullptr);
    void setTeam(const QString &name, const std::optional<QString> &avatarPath);
    QString initial() const;
    // The picture view while the team has a path; null otherwise.
    AvatarImage *avatarImage() const { return m_image; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    qreal m_size;
    AvatarImage *m_image = nullptr;
};

} // namespace media
