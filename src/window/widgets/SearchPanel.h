#pragma once

// The search panel (560 × 480): a field, then a hint, the results (projects,
// then shots) or a "no results" message. Matching is SearchMatcher's, run
// on every edit of the field over the projects the window hands in. The
// panel stays in the window while hidden; `active` tells it whether it is
// shown (the field takes the keyboard as soon as it shows, or 0.32 s after
// it was made active while not on screen, and is emptied when it hides).
//
// SearchOverlay lays the panel over the window with a dimmed backdrop whose
// click closes it; while the search is hidden it takes no clicks.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QTimer;
namespace ui { class TextField; class GhostButton; class Transition; class ScaleFadeEffect; }
namespace model { class Project; class Shot; }

namespace window {

class RootController;

class SearchPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 560;
    static constexpr int panelHeight = 480;
    static constexpr int focusDelayMs = 320;

    struct Callbacks
    {
        std::function<void(model::Project *)> onOpenProject;
        std::function<void(model::Shot *, model::Project *)> onOpenShot;
        std::function<void()> onClose;
    };

    SearchPanel(std::function<QList<model::Project *>()> projects, Callbacks callbacks, QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    QString query() const;
    void setQuery(const QString &text);

    ui::TextField *field() const { return m_field; }
    ui::GhostButton *clearButton() const { return m_clear; }
    // What the result area shows.
    enum class State { Hint, Results, NoResults };
    State state() const { return m_state; }
    QString message() const;
    QStringList sectionHeaders() const;
    int projectRowCount() const { return m_projectRows.size(); }
    int shotRowCount() const { return m_shotRows.size(); }
    QList<QWidget *> projectRows() const { return m_projectRows; }
    QList<QWidget *> shotRows() const { return m_shotRows; }
    // Runs the search for the current query now (each edit does).
    void updateResults();

    QSize sizeHint() const override { return {panelWidth, panelHeight}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *) override;

private:
    std::function<QList<model::Project *>()> m_projects;
    Callbacks m_cb;
    bool m_active = false;
    ui::TextField *m_field = nullptr;
    ui::GhostButton *m_clear = nullptr;
    QLabel *m_message = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_projectRows;
    QList<QWidget *> m_shotRows;
    QList<QLabel *> m_headers;
    State m_state = State::Hint;
    QTimer *m_focusTimer = nullptr;
};

class SearchOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit SearchOverlay(RootController *controller, QWidget *parent = nullptr);
    SearchPanel *panel() const { return m_panel; }
    // Its appearing and going (the overlay hides once it has gone).
    ui::Transition *transition() const { return m_transition; }
    void refresh();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void place();
    RootController *m_controller;
    SearchPanel *m_panel;
    ui::Transition *m_transition = nullptr;
    ui::ScaleFadeEffect *m_effect = nullptr;
    QTimer *m_rerun = nullptr;
};

} // namespace window
