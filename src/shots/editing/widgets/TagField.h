#pragma once

// The tag field: the tags as removable chips followed by a text input, with
// the floating suggestion list under it (TagMenu). The rules are
// TagFieldController's; the widget shows its state and forwards input.
//
// TagMenu: the list in the panel — rows of 28 pt with 2 pt gaps in 5 pt of
//   padding, a "plus" and "添加“…”" for the row that adds the typed text, a
//   hide button ("不再推荐") on the highlighted suggestion; the pointer and the
//   arrow keys move one shared highlight. It scrolls without scroll bars.

#include "shots/editing/TagFieldController.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QScrollArea;

namespace ui { class FloatingMenuHandle; class FloatingPanel; class FlowLayout; }

class QAbstractButton;

namespace shots::editing {

class TagChip;

class TagMenuList : public QWidget
{
    Q_OBJECT
public:
    TagMenuList(TagMenuModel *model, std::function<void(QString, bool)> onPick,
                std::function<void(QString)> onHide, QWidget *parent = nullptr);

    static constexpr qreal padding = 5;
    static constexpr qreal rowHeight = 28;
    static constexpr qreal rowSpacing = 2;
    // Height of the content for n rows.
    static qreal contentHeight(int rows);

    QRectF rowRect(int i) const;
    // The hide button of a row (empty when the row shows none).
    QRectF hideRect(int i) const;
    std::optional<QString> hoverX() const { return m_hoverX; }
    // The hide button of the highlighted suggestion (a real button, so that
    // it can be read and pressed by assistive tools: "不再推荐 <tag>").
    QAbstractButton *hideButton() const { return m_hideButton; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *) override;

private:
    int rowAt(const QPointF &p) const;
    void placeHideButton();
    TagMenuModel *m_model;
    QAbstractButton *m_hideButton = nullptr;
    std::function<void(QString, bool)> m_onPick;
    std::function<void(QString)> m_onHide;
    std::optional<QString> m_hoverX;
    int m_pressed = -1;
    bool m_pressedHide = false;
};

class TagMenu : public QWidget
{
    Q_OBJECT
public:
    TagMenu(TagMenuModel *model, std::function<void(QString, bool)> onPick, std::function<void(QString)> onHide,
            QWidget *parent = nullptr);
    TagMenuList *list() const { return m_list; }
    QScrollArea *scrollArea() const { return m_scroll; }
    static constexpr qreal cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QScrollArea *m_scroll;
    TagMenuList *m_list;
};

class TagField : public QWidget
{
    Q_OBJECT
public:
    struct Config
    {
        QString placeholder;
        bool compact = false;
        bool autoFocus = false;
        bool suggestOnFocus = false;
        bool finishAfterAdd = false;
        QStringList projectTags;
        std::optional<QUuid> projectId;
    };

    // Null library: the shared one.
    TagField(const QStringList &tags, Config config, cloudsync::ShotTagLibrary *library = nullptr,
             QWidget *parent = nullptr);
    ~TagField() override;

    TagFieldController *controller() const { return m_controller; }
    QStringList tags() const { return m_controller->tags(); }
    void setTags(const QStringList &tags) { m_controller->setTags(tags); }
    QLineEdit *input() const { return m_input; }
    QList<TagChip *> chips() const;
    ui::FloatingMenuHandle *menuHandle() const;
    TagMenu *openMenu() const;
    const Config &config() const { return m_config; }
    // The owner's placeholder text again (a language chosen while it shows).
    void setPlaceholder(const QString &placeholder);

    // The border colour drawn now (transparent when none).
    QColor borderColor() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

Q_SIGNALS:
    void tagsChanged(const QStringList &tags);
    void focused();      // onFocus
    void editingEnded(); // onBlur

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void rebuildChips();
    void updateInput();
    void reportFrame();
    void showMenu(const QRectF &anchor, const QSizeF &size);
    void dropMenu();

    Config m_config;
    TagFieldController *m_controller;
    ui::FlowLayout *m_flow;
    QLineEdit *m_input;
    QList<TagChip *> m_chips;
    QPointer<ui::FloatingMenuHandle> m_menu;
    // The windows of the lists shown, until they are deleted (a closed one
    // on a later turn): they go with the field at the latest.
    QList<QPointer<ui::FloatingPanel>> m_panels;
    QPointer<QWidget> m_watchedWindow;
    bool m_autoFocused = false;
};

} // namespace shots::editing
