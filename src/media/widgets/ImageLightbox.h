#pragma once

// A shot's reference images shown large, one at a time, over a dark backdrop
// that covers the parent: title capsule, close button, previous / next
// arrows, position dots and a counter.
//
// onClose is called on a click on the backdrop (outside the image and its
// margins), the close button and Escape; the creator removes the lightbox.
// Previous and next wrap around; the arrows (and the arrow keys) exist only
// for two images or more. The index is not clamped: outside the list no
// image is shown while counter and dots still follow it.
//
// setPaths() replaces the list while it shows (the shot's images changed:
// another member removed or replaced one, an undo): the image on screen
// stays on screen where it is still in the list, else the position is kept
// within the new list.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace media {

class RefImageView;

class ImageLightbox : public QWidget
{
    Q_OBJECT
public:
    ImageLightbox(QStringList paths, QString title, std::function<void()> onClose, int index,
                  QWidget *parent = nullptr);

    int index() const { return m_index; }
    void setIndex(int index);
    void previous();
    void next();
    const QStringList &paths() const { return m_paths; }
    void setPaths(const QStringList &paths);
    const QString &title() const { return m_title; }
    // Replaces the title while it shows (a new interface language, the
    // shot renumbered); empty hides the capsule.
    void setTitle(const QString &title);

    RefImageView *imageView() const { return m_image; }
    QAbstractButton *closeButton() const { return m_close; }
    QAbstractButton *previousButton() const { return m_prev; }
    QAbstractButton *nextButton() const { return m_next; }

    // Layout, in the lightbox's coordinates.
    QMargins imageMargins() const;
    QRectF imageArea() const;   // the image's box (inside the margins)
    QRectF imageHitRect() const; // the image as shown, with its margins: clicks there do nothing
    QRectF titleRect() const;   // empty without a title
    QRectF dotRect(int i) const;
    QRectF counterRect() const;
    QString counterText() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    bool event(QEvent *) override;

private:
    void relayout();
    void updateArrows();
    void close();
    int count() const { return int(m_paths.size()); }

    QStringList m_paths;
    QString m_title;
    std::function<void()> m_onClose;
    int m_index;
    RefImageView *m_image;
    QAbstractButton *m_close;
    QAbstractButton *m_prev = nullptr;
    QAbstractButton *m_next = nullptr;
    bool m_pressOnBackdrop = false;
    int m_pressedDot = -1;
};

} // namespace media
