#pragma once

// The project sheet's "画幅" row: a live preview of the chosen frame format
// (RatioViewfinder: the frame with its rule-of-thirds grid on a fixed
// board, the ratio in its corner) and the eight format chips in two rows.
// A click on a chip sets the sheet's format; the frame springs to its new
// size. Ratio texts are shown as written in every language.

#include "model/ProjectEnums.h"
#include "ui/controls/Binding.h"

#include <QAbstractButton>
#include <QList>
#include <QSizeF>
#include <QWidget>

class QVariantAnimation;

namespace projects {

class RatioViewfinder : public QWidget
{
    Q_OBJECT
public:
    explicit RatioViewfinder(model::ProjectOrientation orientation, QWidget *parent = nullptr);

    model::ProjectOrientation orientation() const { return m_orientation; }
    // Animated unless `animated` is false.
    void setOrientation(model::ProjectOrientation orientation, bool animated = true);
    // The frame's size when it rests (RatioFrame's rule on 132 × 84).
    QSize frameSize() const;
    // The frame drawn now (mid-animation it lies between two sizes).
    QRectF frameRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    model::ProjectOrientation m_orientation;
    QSizeF m_shown;
    QVariantAnimation *m_anim;
};

class RatioChip : public QAbstractButton
{
    Q_OBJECT
public:
    RatioChip(model::ProjectOrientation orientation, QWidget *parent = nullptr);
    model::ProjectOrientation orientation() const { return m_orientation; }
    void setSelected(bool on);
    bool isSelected() const { return m_selected; }
    QColor textColor() const;
    QColor fillColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    model::ProjectOrientation m_orientation;
    bool m_selected = false;
};

class RatioPicker : public QWidget
{
    Q_OBJECT
public:
    explicit RatioPicker(ui::Binding<model::ProjectOrientation> orientation, QWidget *parent = nullptr);

    RatioViewfinder *viewfinder() const { return m_viewfinder; }
    QList<RatioChip *> chips() const { return m_chips; }
    RatioChip *chip(model::ProjectOrientation orientation) const;
    // Shows the bound value (after it changed elsewhere).
    void refresh();

private:
    ui::Binding<model::ProjectOrientation> m_orientation;
    RatioViewfinder *m_viewfinder;
    QList<RatioChip *> m_chips;
};

} // namespace projects
