#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;
namespace foundation { class Settings; }

namespace auth {

// One artwork of the sign-in brand panel.
struct LoginArt
{
    QString file;
    QString artist;
    QString title;
    QString year;

    // The built-in table (21 works).
    static const QList<LoginArt> &table();
    // Picks an artwork other than the one stored under "mac.loginArt.last"
    // (uniformly, from a secure random source) and stores the pick.
    static LoginArt pickNext(foundation::Settings &settings);
    // The artwork of this process, picked on first use.
    static const LoginArt &current();
    // ":/resources/login-art/login-art-<file>.jpg"; null when missing.
    QPixmap loadImage() const;
    QString credit() const { return artist + QStringLiteral(" · ") + title + QStringLiteral(" · ") + year; }
};

// Left panel of the sign-in screens: artwork under a dark gradient, tagline,
// headline and credit.
class AuthBrandPanel : public QWidget
{
    Q_OBJECT
public:
    explicit AuthBrandPanel(const LoginArt &art, QWidget *parent = nullptr);
    const LoginArt &art() const { return m_art; }
    // Where the tagline, the headline and the credit stand.
    struct TextRects
    {
        QRect tagline, headline, credit;
        QRect column() const { return tagline.united(headline).united(credit); }
    };
    TextRects textRects() const;
    // The picture with its shades as drawn under the texts.
    QImage backdrop() const;
protected:
    void paintEvent(QPaintEvent *) override;
private:
    void paintBackdrop(QPainter &p, const QRect &r, const TextRects &texts) const;
    LoginArt m_art;
    QPixmap m_image;
};

// The layout of every sign-in screen: the 400-pt brand panel beside a
// vertically scrolling column whose content is at most 340 pt wide, padded
// 36/32 pt and centred vertically when shorter than the window.
class AuthContentScroll : public QWidget
{
    Q_OBJECT
public:
    explicit AuthContentScroll(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
protected:
    void paintEvent(QPaintEvent *) override;
private:
    QWidget *m_content;
};

} // namespace auth
