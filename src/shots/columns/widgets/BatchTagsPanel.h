#pragma once

// The panel in which the user collects tags to add to, or to remove from,
// every checked shot at once. It changes nothing itself: its button hands
// the list of the mode shown to `onApply` (adding, removing), the other list
// empty. 320 pt wide; the mode area has a fixed height of 96 pt.
//
// Add mode holds the shared tag field (chips, typing, suggestions from the
// project and the tag library); remove mode offers every tag of the checked
// shots as a chip.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace model { class Shot; }
namespace ui {
class DialogPrimaryButton;
class SettingsSegmented;
} // namespace ui
namespace shots::editing { class TagField; }

namespace shots::columns {

class TagChipFlow;

class BatchTagsPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Add, Remove };
    using Apply = std::function<void(const QStringList &adding, const QStringList &removing)>;

    BatchTagsPanel(const QList<model::Shot *> &shots, const QStringList &projectTags, Apply onApply,
                   QWidget *parent = nullptr);

    static constexpr int panelWidth = 320;
    static constexpr int modeAreaHeight = 96;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const QStringList &adding() const { return m_adding; }
    const QStringList &removing() const { return m_removing; }
    // The tags of the checked shots offered for removal, most used first.
    const QStringList &candidates() const { return m_candidates; }
    // A click on a removal chip.
    void toggleRemoval(const QString &tag);
    // The primary button's click.
    void apply();

    QLabel *header() const { return m_header; }
    shots::editing::TagField *tagField() const { return m_tagField; }
    ui::DialogPrimaryButton *button() const { return m_button; }
    QWidget *modeArea() const { return m_modeArea; }
    TagChipFlow *removalChips() const { return m_removalChips; }
    QLabel *emptyLabel() const { return m_empty; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void sync();
    void retranslate();

    QList<QPointer<model::Shot>> m_shots;
    QStringList m_projectTags;
    Apply m_onApply;
    Mode m_mode = Mode::Add;
    QStringList m_adding;
    QStringList m_removing;
    QStringList m_candidates;

    QLabel *m_header;
    ui::SettingsSegmented *m_segmented;
    QWidget *m_modeArea;
    QStackedWidget *m_pages;
    shots::editing::TagField *m_tagField;
    QScrollArea *m_scroll;
    TagChipFlow *m_removalChips;
    QLabel *m_empty;
    ui::DialogPrimaryButton *m_button;
};

// Tag chips placed left to right and wrapped (6 pt apart, lines 6 pt apart):
// 12 pt medium text, 9 pt side padding, 24 pt high, radius 6; a selected
// chip is accent on onAccent, another surface with a border line.
class TagChipFlow : public QWidget
{
    Q_OBJECT
public:
    explicit TagChipFlow(QWidget *parent = nullptr);
    // `symbol` ("xmark", "plus" or none) is drawn after each tag.
    void setTags(const QStringList &tags, const QStringList &selected, const QString &symbol = QString());
    const QStringList &tags() const { return m_tags; }
    QRectF chipRect(int index) const;
    bool isSelected(int index) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked(const QString &tag);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QList<QRectF> place(qreal width) const;
    qreal chipWidth(const QString &tag) const;
    QStringList m_tags;
    QStringList m_selected;
    QString m_symbol;
    QList<QRectF> m_rects;
};

} // namespace shots::columns
