#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;
class UserDefaults;

// One artwork of the sign-in brand panel.
struct MacLoginArt
{
    QString file;
    QString artist;
    QString title;
    QString year;

    // The built-in table (21 works).
    static const QList<MacLoginArt> &table();
    // Picks an artwork other than the one stored under "mac.loginArt.last"
    // (uniformly, from a secure random source) and stores the pick.
    static MacLoginArt pickNext(UserDefaults &defaults);
    // The artwork of this process, picked on first use.
    static const MacLoginArt &current();
    // ":/resources/login-art/login-art-<file>.jpg"; null when missing.
    QPixmap loadImage() const;
    QString credit() const { return artist + QStringLiteral(" · ") + title + QStringLiteral(" · ") + year; }
};

// Left panel of the sign-in screens: artwork under a dark gradient, tagline,
// headline and credit.
class MacAuthBrandPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MacAuthBrandPanel(const MacLoginArt &art, QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
private:
    MacLoginArt m_art;
    QPixmap m_image;
};

// The layout of every sign-in screen: the 400-pt brand panel beside a
// vertically scrolling column whose content is at most 340 pt wide, padded
// 36/32 pt and centred vertically when shorter than the window.
class MacAuthContentScroll : public QWidget
{
    Q_OBJECT
public:
    explicit MacAuthContentScroll(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
protected:
    void paintEvent(QPaintEvent *) override;
private:
    QWidget *m_content;
};
