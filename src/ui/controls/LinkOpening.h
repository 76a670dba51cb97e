#pragma once

// Opening a link in the desktop's browser. One opener serves the whole
// process: the desktop's (QDesktopServices) unless a test puts in one that
// records the links, or fails like a machine on which no browser starts.
//
// A screen that opens links holds a LinkOpener: when no browser starts, the
// link goes to the clipboard and an alert in the window ("无法打开浏览器")
// says so and shows the link, so that it can be pasted into a browser.
//
//   m_links = new ui::LinkOpener(this);
//   m_links->open(url);

#include <QObject>
#include <QUrl>

#include <functional>

class QWidget;

namespace ui {

class MessageAlert;

// Opens the link; false when no browser could be started for it.
bool openLink(const QUrl &url);
// Replaces the opener (null: the desktop's again).
void setLinkOpener(std::function<bool(const QUrl &)> opener);

class LinkOpener : public QObject
{
    Q_OBJECT
public:
    // The alert is presented over the view's window.
    explicit LinkOpener(QWidget *view);

    // Opens the link (openLink()); when no browser starts, hands the link's
    // text to `copy` (null: the clipboard) and shows the alert. False then.
    bool open(const QUrl &url, const std::function<void(const QString &)> &copy = {});
    MessageAlert *alert() const { return m_alert; }

private:
    MessageAlert *m_alert;
    QString m_link; // the link the alert tells of
};

} // namespace ui
