#pragma once

// The floating shot card's content (380 pt wide): the reference image with
// arrows and dots for stepping (two images or more), number and status,
// the facts as chips, the picture content, dialogue, notes, custom values
// and tags, and a footer with "全屏" and "下载卡片". Read only; it follows
// edits of the shot.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace model { class Shot; }

namespace shots::board {

// Chips of short texts in left-aligned wrapping lines (6 pt apart).
class FlowChips : public QWidget
{
    Q_OBJECT
public:
    explicit FlowChips(const QStringList &items, QWidget *parent = nullptr);
    const QStringList &items() const { return m_items; }
    static QSizeF chipSize(const QString &text);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QList<QRectF> chipRects() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QStringList m_items;
};

class CardPicture;

class ShotCardView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int width = 380;

    struct Handlers
    {
        std::function<void(int)> onFullscreen;
        std::function<void()> onDownload;
        std::function<void(bool)> onHover;
    };
    ShotCardView(model::Shot *shot, double ratio, std::optional<double> maxTextHeight, bool canStep,
                 Handlers handlers, QWidget *parent = nullptr);

    static double pictureHeight(double ratio);
    // The height the card takes (text area limited when a limit is set).
    int cardHeight() const;

    int index() const { return m_index; }
    int imageCount() const;
    void stepImage(int delta);
    // A double click on the picture or "全屏": the viewer at the image shown.
    void requestFullscreen();
    QString keyHints() const;
    QWidget *fullscreenButton() const { return m_fullscreen; }
    QWidget *downloadButton() const { return m_download; }
    QWidget *footer() const { return m_footer; }
    CardPicture *picture() const { return m_picture; }
    QScrollArea *textScroll() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void rebuild();
    void loadImage();

    QPointer<model::Shot> m_shot;
    std::optional<double> m_maxTextHeight;
    bool m_canStep;
    Handlers m_handlers;
    int m_index = 0;
    quint64 m_loadGeneration = 0;
    CardPicture *m_picture = nullptr;
    QWidget *m_text = nullptr;
    QVBoxLayout *m_fields = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_fullscreen = nullptr;
    QWidget *m_download = nullptr;
};

// The picture area: the image filling it, arrows and dots for two images or
// more, a double click asks for the full-screen viewer.
class CardPicture : public QWidget
{
    Q_OBJECT
public:
    CardPicture(ShotCardView *card, double height);
    void setImage(const QImage &image) { m_image = image; update(); }
    const QImage &image() const { return m_image; }
    QRectF leftArrow() const;
    QRectF rightArrow() const;
    QRectF dotsRect() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    ShotCardView *m_card;
    QImage m_image;
};

} // namespace shots::board
