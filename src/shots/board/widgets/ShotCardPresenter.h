#pragma once

// Shows one shot's card (ShotCardView, 380 pt wide) floating beside a screen
// point, without taking the keyboard from the window: its top-left corner 4 pt
// below the anchor when there is room, above it otherwise. While it is shown
// Space and Escape close it, ← and → step through the reference images and,
// when the owner steps shots, ↓ and ↑ ask for the next and previous shot;
// keys go on to the window while a text field of it is being edited or with
// Control, Alt or Meta held. A click outside the card closes it. Showing a
// card closes the one shown; "全屏" and "下载卡片" close it first. The card
// closes when its shot leaves the store (deleted, also by another member).
//
// Coordinates are Qt's global coordinates (y down).

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace model { class Project; class Shot; }
namespace ui { class FloatingMenuHandle; }

namespace shots::board {

class ShotCardView;

class ShotCardPresenter : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Pinned, Hover };

    struct Request
    {
        model::Shot *shot = nullptr;
        model::Project *project = nullptr;
        Mode mode = Mode::Pinned;
        QPointF anchor;                   // global
        std::function<void(int)> onFullscreen;
        std::function<void(bool)> onHover;
        std::function<void(int)> onStep;  // none: no shot stepping
    };

    explicit ShotCardPresenter(QObject *parent = nullptr);
    ~ShotCardPresenter() override;

    void show(const Request &request);
    void close();

    bool isShown() const;
    std::optional<QUuid> shotId() const { return m_shotId; }
    Mode mode() const { return m_mode; }
    QRectF frame() const { return m_frame; }
    ui::FloatingMenuHandle *handle() const { return m_handle.get(); }
    ShotCardView *view() const;
    bool hasKeyMonitor() const { return m_keyMonitor; }

    // The tallest card: the screen's available height − 80, at most 620.
    static double heightCap();
    static double heightCap(const QRectF &availableGeometry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void panelDidClose();
    void installKeyMonitor();
    void removeKeyMonitor();

    std::unique_ptr<ui::FloatingMenuHandle> m_handle;
    std::optional<QUuid> m_shotId;
    Mode m_mode = Mode::Pinned;
    QRectF m_frame;
    bool m_keyMonitor = false;
    std::function<void(int)> m_onStep;
    QMetaObject::Connection m_shotGone;
};

} // namespace shots::board
