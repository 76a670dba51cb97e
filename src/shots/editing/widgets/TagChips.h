#pragma once

// Tags as small rounded chips that wrap onto as many lines as the width
// allows.
//
// The chips are laid out by the UI kit's FlowLayout in its chips style.
// TagChip: one tag (12 pt medium, ink or muted), 20 pt high, with an optional
//   remove button ("xmark", 14 x 14) whose tooltip is "移除标签 <tag>".
// TagChips: a read-only list with an overflow chip "+N" after `max` tags.

#include "ui/controls/FlowLayout.h"

#include <QAbstractButton>
#include <QLayout>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace shots::editing {

using FlowLayout = ui::FlowLayout;

class TagChip : public QWidget
{
    Q_OBJECT
public:
    TagChip(const QString &title, bool muted, std::function<void()> onRemove, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isMuted() const { return m_muted; }
    QAbstractButton *removeButton() const { return m_remove; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Geometry of the look, for tests.
    static constexpr qreal height = 20;
    static constexpr qreal leading = 7;
    qreal trailing() const { return m_remove ? 3 : 7; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    QString m_title;
    bool m_muted;
    QAbstractButton *m_remove = nullptr;
};

class TagChips : public QWidget
{
    Q_OBJECT
public:
    explicit TagChips(QWidget *parent = nullptr);
    void setTags(const QStringList &tags, std::optional<int> max = std::nullopt);
    QList<TagChip *> chips() const;

private:
    FlowLayout *m_flow;
};

} // namespace shots::editing
