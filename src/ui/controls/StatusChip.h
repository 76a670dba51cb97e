#pragma once

// A shot's shooting status as a small rounded chip (coloured dot and label),
// the four-row status picker, and the chip as a button that opens the picker
// in a floating panel beside it; and the status colours keyed by the model's
// values (the theme keys them by raw value).

#include "model/ShotStatus.h"
#include "ui/theme/Theme.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace ui {

class FloatingMenuHandle;

// The status colour of a shot status (the same in both appearances).
inline QColor statusColor(model::ShotStatus status)
{
    return Theme::statusColor(status.rawValue());
}

class StatusChip : public QWidget
{
    Q_OBJECT
public:
    enum class Size { sm, md };

    // No status: several shots with different statuses ("多种状态", no dot).
    explicit StatusChip(std::optional<model::ShotStatus> status = std::nullopt, Size size = Size::md,
                           QWidget *parent = nullptr);

    void setStatus(std::optional<model::ShotStatus> status);
    std::optional<model::ShotStatus> status() const { return m_status; }
    Size chipSize() const { return m_size; }
    QString labelText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    struct Metrics
    {
        qreal height, padding, spacing, dot, fontSize, radius;
    };
    static Metrics metrics(Size size);

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    std::optional<model::ShotStatus> m_status;
    Size m_size;
};

// The menu: four rows of 30 with gaps of 2 and padding 5; 124 × 136.
class StatusPicker : public QWidget
{
    Q_OBJECT
public:
    StatusPicker(std::optional<model::ShotStatus> current, std::function<void(model::ShotStatus)> onPick,
                    QWidget *parent = nullptr);
    static QSize pickerSize() { return QSize(124, 136); }
    static constexpr qreal cornerRadius = 10;
    QRectF rowRect(int index) const;
    int hoveredRow() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    int rowAt(const QPointF &p) const;
    std::optional<model::ShotStatus> m_current;
    std::function<void(model::ShotStatus)> m_onPick;
    int m_hover = -1;
};

// The chip as a button: a click toggles the picker (opening above the chip
// when `opensAbove`, gap 8, else below with gap 6); picking a status calls
// onPick (also for the status already shown) and closes the menu. Hiding or
// destroying the button closes its menu.
class StatusChipButton : public StatusChip
{
    Q_OBJECT
public:
    StatusChipButton(std::optional<model::ShotStatus> status, Size size, bool opensAbove,
                     std::function<void(model::ShotStatus)> onPick, QWidget *parent = nullptr);
    ~StatusChipButton() override;

    bool isMenuShown() const { return m_show; }
    FloatingMenuHandle *menuHandle() const { return m_handle.get(); }
    void toggle();

protected:
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void open();
    void closeMenu();
    bool m_opensAbove;
    std::function<void(model::ShotStatus)> m_onPick;
    bool m_show = false;
    bool m_pressed = false;
    std::unique_ptr<FloatingMenuHandle> m_handle;
};

} // namespace ui
