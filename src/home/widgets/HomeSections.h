#pragma once

// The pieces of the home page (see HomeView.h): the continue card, the
// upcoming shoot days card with its list, the mentions card with its rows,
// and a recent project's card. Each draws itself from the controller's
// figures; the lists are painted rows (a thousand shoot days cost one
// widget), hit-tested for clicks and tooltips.

#include "home/HomeMentionSync.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include "model/Project.h"
#include "model/ShootDay.h"

class QAbstractButton;
class QLabel;
namespace media { class RefImageView; }

namespace home {

class ContainedScrollView;
class HomeController;

// MacTheme.border at 0.75: every card's 1-pt border.
QColor cardStroke();
// The cover placeholder: fillStrong with the "film.stack" symbol at 22 pt.
QWidget *makeCoverPlaceholder(QWidget *parent = nullptr);

// The progress bar of the continue card: three segments (shot, reshoot,
// pending) over the track.
class StatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);
    void setCounts(int shot, int reshoot, int pending);
    // The three segments' widths for the current width.
    QList<qreal> segmentWidths() const;
    QSize sizeHint() const override { return {360, 6}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_shot = 0, m_reshoot = 0, m_pending = 0;
};

class ContinueCard : public QWidget
{
    Q_OBJECT
public:
    ContinueCard(std::function<void(model::Project *)> onOpen, QWidget *parent = nullptr);
    void setProject(model::Project *project, const QDateTime &now);
    model::Project *project() const { return m_project; }
    QAbstractButton *continueButton() const { return m_button; }
    QString subtitle() const { return m_subtitle; }
    int percent() const { return m_percent; }
    StatusBar *statusBar() const { return m_bar; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void place();
    QPointer<model::Project> m_project;
    media::RefImageView *m_cover;
    StatusBar *m_bar;
    QAbstractButton *m_button;
    QString m_subtitle;
    int m_percent = 0;
    int m_shot = 0, m_reshoot = 0, m_pending = 0;
};

// The rows of the upcoming shoot days, inside a 170-pt contained scroll view.
class ShootDayList : public QWidget
{
    Q_OBJECT
public:
    explicit ShootDayList(std::function<void(model::Project *)> onOpen, QWidget *parent = nullptr);
    void setDays(const QList<model::ShootDay *> &days);
    int rowCount() const { return int(m_days.size()); }
    QRectF rowRect(int index) const;
    int rowAt(const QPointF &pos) const;
    // The texts of a row as drawn (tests): weekday, day, title, place, time.
    QStringList rowTexts(int index) const;
    QSize sizeHint() const override { return {200, contentHeight()}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    bool event(QEvent *) override;

private:
    qreal rowHeight() const;
    int contentHeight() const;
    QList<QPointer<model::ShootDay>> m_days;
    std::function<void(model::Project *)> m_onOpen;
};

// A card of the middle row: header text, then its body.
class HomeCard : public QWidget
{
    Q_OBJECT
public:
    HomeCard(const char *titleKey, QWidget *parent = nullptr);
    // The body: a widget, or the empty text (in the card's middle).
    void setBody(QWidget *body);
    void setEmptyText(const char *key);
    bool showsEmptyText() const { return m_emptyKey != nullptr; }
    QString emptyText() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    const char *m_titleKey;
    const char *m_emptyKey = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_title;
    QLabel *m_empty;
};

class MentionList : public QWidget
{
    Q_OBJECT
public:
    MentionList(HomeController *controller, std::function<void(const MentionRow &)> onClick,
                QWidget *parent = nullptr);
    void setRows(const QList<MentionRow> &rows);
    int rowCount() const { return int(m_rows.size()); }
    const MentionRow &row(int i) const { return m_rows.at(i); }
    QRectF rowRect(int index) const;
    // Author, meta and body texts of a row as drawn (tests).
    QStringList rowTexts(int index) const;
    QSize sizeHint() const override { return {200, contentHeight()}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    bool event(QEvent *) override;

private:
    int rowAt(const QPointF &pos) const;
    qreal rowHeight() const;
    int contentHeight() const;
    HomeController *m_controller;
    QList<MentionRow> m_rows;
    std::function<void(const MentionRow &)> m_onClick;
};

class ProjectCard : public QWidget
{
    Q_OBJECT
public:
    ProjectCard(model::Project *project, std::function<void(model::Project *)> onOpen, QWidget *parent = nullptr);
    model::Project *project() const { return m_project; }
    // Reads the project again (cover, percentage, texts); redraws only when
    // something it shows changed.
    void refresh();
    void setProject(model::Project *project);
    int percent() const { return m_percent; }
    QString subtitle() const;
    int heightForWidth(int w) const override;
    QSize sizeHint() const override { return {300, height() > 0 ? height() : heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {10, sizeHint().height()}; }
    media::RefImageView *cover() const { return m_cover; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QPointer<model::Project> m_project;
    std::function<void(model::Project *)> m_onOpen;
    media::RefImageView *m_cover;
    int m_percent = 0;
    QString m_shown; // name and subtitle last drawn
};

} // namespace home
