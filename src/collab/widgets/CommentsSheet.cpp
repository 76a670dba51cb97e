/*
 * Shows the comments of one shot and lets the user write, delete and report them or block their
 * authors, while a CommentsController holds the data. Input goes to the controller (the draft,
 * sending, moderation). Its changed signal brings the sheet's refresh methods back to compare the
 * widgets with that state and update what differs. Rows copy what they show when they are built,
 * and rebuildList replaces them when a signature of the shown content changes. They share one
 * hovered comment id, kept in the sheet so that it outlives a rebuild. Controller calls that wait
 * are coroutines, which get copies and guarded pointers because the sheet may close meanwhile.
 */
#include "collab/widgets/CommentsSheet.h"

#include "collab/widgets/Painting.h"
#include "media/AvatarInitial.h"
#include "media/widgets/AvatarImage.h"
#include "ui/controls/LayoutClearing.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/widgets/ImageViews.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/TextLimits.h"
#include "model/Shot.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/TextEditor.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace collab {

namespace {

// Milliseconds between two looks at the rows' relative times. The sheet's constructor reads it
// when it sets up its ticker, so a new value from setTimeRefreshMs reaches sheets built
// afterwards, while a running ticker keeps its interval.
int timeRefreshMs = 30000;

using CommentRow = CommentsController::CommentRow;

// The shot's cover, 56 x 32, rounded; the "photo" placeholder without one.
class CoverThumb : public QWidget
{
public:
    CoverThumb(const std::optional<QString> &path, QWidget *parent) : QWidget(parent)
    {
        // The fixed size has to come before setPath and the mask, because both take their geometry
        // from rect(). As the size does not change later, neither has to be worked out again.
        setObjectName(QStringLiteral("commentsCover"));
        setFixedSize(56, 32);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setPath(path);
        // The picture is a child widget that paints over this one, so rounded corners drawn here
        // would not show on it. The mask cuts the child along with its parent.
        setMask(QRegion(Paint::roundedRect(QRectF(rect()), 6).toFillPolygon().toPolygon()));
    }
    // The shot's pictures changed: its (new) cover, or the placeholder.
    void setPath(const std::optional<QString> &path)
    {
        // An empty path counts as no path, so going from null to an empty string is no change and
        // leaves the placeholder alone.
        const std::optional<QString> shown = path && !path->isEmpty() ? path : std::nullopt;
        if (shown == m_path)
            return;
        m_path = shown;
        if (!shown) {
            // Deleting the image view uncovers the placeholder that paintEvent draws. A later path
            // builds a new view.
            delete m_image;
            m_image = nullptr;
        } else {
            // The view is made on the first real path and kept for later ones, so a change from
            // one cover to another only hands it the new path.
            if (!m_image) {
                m_image = new media::RefImageView(this);
                m_image->setContentMode(media::ContentMode::Fill);
                m_image->setMaxPixel(160);
                m_image->setLayerGIF(false);
                m_image->setGeometry(rect());
                m_image->show();
            }
            m_image->setPath(shown);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The placeholder depends on the loaded picture and not on the path: while a path is set
        // but the view has no image yet, the "photo" symbol still shows.
        if (m_image && !m_image->image().isNull())
            return;
        p.fillPath(Paint::roundedRect(rect(), 6), Theme::fillStrong());
        paintSymbol(&p, rect(), QStringLiteral("photo"), 14, Theme::muted());
    }

private:
    QPointer<media::RefImageView> m_image;
    std::optional<QString> m_path;
};

// One comment: initials, name, "我", the hover delete, the time and the
// body with its mentions.
class CommentRowView : public QWidget
{
public:
    // Name, avatar, rights and time are read from the controller once, here; the row does not
    // listen for changes. It stays right because CommentsSheet::rebuildList replaces the rows when
    // its signature changes, so a new value shown here that can change while the sheet is open
    // belongs in that signature too.
    CommentRowView(CommentsController *c, const CommentRow &row, std::optional<QUuid> *hovered,
                   std::function<void()> onHoverChanged, QWidget *parent)
        : QWidget(parent), m_c(c), m_row(row), m_hovered(hovered), m_onHoverChanged(std::move(onHoverChanged))
    {
        setObjectName(QStringLiteral("commentRow"));
        setAttribute(Qt::WA_Hover);
        // Without tracking, move events come only while a button is held, and the cursor would not
        // change over the delete label.
        setMouseTracking(true);
        m_name = c->authorName(row);
        m_initial = c->initial(row);
        m_key = c->avatarKey(row);
        personAvatar(c->avatarPath(row), 30, m_initial, m_key, this)->setGeometry(12, 10, 30, 30);
        m_own = c->isOwn(row);
        m_mayDelete = c->mayDelete(row);
        m_time = c->relativeTime(row);
        setAccessibleDescription(m_time);
        QList<StyledParagraph::Piece> pieces;
        // The runs cut the body into plain and mention parts by start and length. Mentions get the
        // heavier font and the ink colour, and are also kept in m_mentions for mentionsShown.
        for (const auto &run : c->bodyRuns(row.body)) {
            const QString part = row.body.mid(run.start, run.length);
            if (run.mention) {
                m_mentions.append(part);
                pieces.append({part, Theme::font(14, QFont::Medium), ui::Palette::ink});
            } else {
                pieces.append({part, Theme::font(14), ui::Palette::secondary});
            }
        }
        m_body = StyledParagraph(pieces, 0);
        setAccessibleName(m_name + QStringLiteral(": ") + row.body);
        // Fixed vertical policy together with height-for-width makes the list layout give the row
        // exactly the height that heightForWidth works out for its width, so a long comment is not
        // squeezed.
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        ContextMenu::attach(this, [this] { return entries(); });
    }

    const CommentRow &row() const { return m_row; }
    const QStringList &mentions() const { return m_mentions; }
    QStringList menuTitles() const
    {
        QStringList out;
        for (const auto &e : const_cast<CommentRowView *>(this)->entries())
            out.append(e.title);
        return out;
    }
    bool hasHeightForWidth() const override { return true; }
    // Rounded up because widget heights are whole numbers: a text height of 58.4 gives 59, where
    // 58 would cut the last line. The cast is needed because layoutFor lays out m_body again.
    int heightForWidth(int w) const override { return int(std::ceil(const_cast<CommentRowView *>(this)->layoutFor(w))); }
    // The 16 is the list's left and right margin of 8 each, so the hint is measured at the width
    // the row gets in the sheet.
    QSize sizeHint() const override { return QSize(CommentsSheet::sheetWidth - 16, heightForWidth(CommentsSheet::sheetWidth - 16)); }
    QRectF deleteRect() const { return m_deleteRect; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The body is laid out again for the real width, since heightForWidth may last have been
        // asked about another one and m_body keeps the result of the latest layout.
        layoutFor(width());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hovered = *m_hovered == m_row.id;
        if (hovered)
            p.fillPath(Paint::roundedRect(rect(), 8), Theme::fill());
        // Text starts after the left margin of 12, the avatar of 30 and a gap of 11, which is 53.
        // layoutFor uses the same sum, and the two must stay equal or the body is painted at
        // another width than it was measured for.
        const qreal x = 12 + 30 + 11;
        const qreal right = width() - 12;
        const QFont nameFont = Theme::font(14, QFont::Medium, -0.2);
        const QFontMetricsF nfm(nameFont);
        const qreal lineH = nfm.height();
        const QFont timeFont = Theme::font(12, QFont::Medium);
        const QFontMetricsF tfm(timeFont);
        const qreal timeW = tfm.horizontalAdvance(m_time);
        p.setFont(timeFont);
        p.setPen(Theme::muted());
        p.drawText(QRectF(right - timeW, 10, timeW, lineH), Qt::AlignRight | Qt::AlignVCenter, m_time);
        qreal trailing = right - timeW;
        // The delete area exists only as long as the painted label does. Emptying it first means
        // that a row no longer hovered has a null rectangle, which contains no point, so the mouse
        // handlers ignore it.
        m_deleteRect = QRectF();
        if (hovered && m_mayDelete) {
            const QFont df = Theme::font(12, QFont::Medium);
            const QString label = L("删除");
            const qreal side = Symbols::boxSide(11);
            const qreal w = side + 3 + QFontMetricsF(df).horizontalAdvance(label);
            // The top line is filled from the right: the time, then the delete label 7 to its
            // left. The width is the symbol, a gap of 3 and the text; the same rectangle serves
            // the cursor and the click.
            m_deleteRect = QRectF(trailing - 7 - w, 10, w, lineH);
            paintSymbol(&p, QRectF(m_deleteRect.left(), 10 + (lineH - side) / 2, side, side), QStringLiteral("trash"), 11,
                        Theme::muted());
            p.setFont(df);
            p.drawText(QRectF(m_deleteRect.left() + side + 3, 10, w, lineH), Qt::AlignLeft | Qt::AlignVCenter, label);
            trailing = m_deleteRect.left();
        }
        // What is left goes to the name. In a row 420 wide with a time of 50, the time starts at
        // 358; a delete label of 40 starts at 311, and the name may reach 303. On the user's own
        // row a "我" 11 wide takes 11 + 12 + 7 more, leaving 273, so the name gets 273 - 53 = 220
        // before it is elided. It keeps at least 20 however little is left.
        qreal nameRight = trailing - 8;
        if (m_own) {
            const QFont bf = Theme::font(11, QFont::Medium);
            const QString me = L("我");
            nameRight -= QFontMetricsF(bf).horizontalAdvance(me) + 12 + 7;
        }
        p.setFont(nameFont);
        p.setPen(Theme::ink());
        const QString name = nfm.elidedText(m_name, Qt::ElideRight, std::max<qreal>(20, nameRight - x));
        const qreal nameW = nfm.horizontalAdvance(name);
        p.drawText(QRectF(x, 10, nameW + 1, lineH), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (m_own) {
            const QFont bf = Theme::font(11, QFont::Medium);
            const QString me = L("我");
            // The same text width plus 12 as was set aside above, 6 of padding on each side; the
            // gap of 7 is in the badge's x. Change the numbers in both places, or a long name runs
            // into the badge or the time.
            const qreal bw = QFontMetricsF(bf).horizontalAdvance(me) + 12;
            const qreal bh = QFontMetricsF(bf).height() + 2;
            const QRectF badge(x + nameW + 7, 10 + (lineH - bh) / 2, bw, bh);
            p.fillPath(Paint::roundedRect(badge, bh / 2), Theme::surface());
            p.setFont(bf);
            p.setPen(Theme::muted());
            p.drawText(badge, Qt::AlignCenter, me);
        }
        m_body.paint(p, QPointF(x, 10 + lineH + 5));
    }
    bool event(QEvent *e) override
    {
        // The hovered id lives in the sheet, so the callback has to repaint the other rows as
        // well: the row that was hovered before must drop its background and delete label.
        if (e->type() == QEvent::HoverEnter) {
            *m_hovered = m_row.id;
            m_onHoverChanged();
        } else if (e->type() == QEvent::HoverLeave) {
            // Cleared only while it still names this row. If the next row was entered before this
            // leave arrived, the id is already the next row's and has to stay.
            if (*m_hovered == m_row.id) {
                m_hovered->reset();
                m_onHoverChanged();
            }
        }
        return QWidget::event(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        setCursor(m_deleteRect.contains(e->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Tested against the rectangle from the last paint, which is null unless the row was
        // hovered and the user may delete the comment.
        if (e->button() == Qt::LeftButton && m_deleteRect.contains(e->position()))
            deleteComment();
    }

private:
    qreal layoutFor(int w)
    {
        const qreal x = 12 + 30 + 11;
        const qreal bodyW = std::max<qreal>(40, w - 12 - x);
        const qreal lineH = QFontMetricsF(Theme::font(14, QFont::Medium, -0.2)).height();
        const qreal body = m_body.layout(bodyW);
        // The taller of avatar and text, with 10 above and below. With a line of 17 and a body of
        // 18 the text takes 17 + 5 + 18 = 40 and the row is 60 high; with an empty body 22 is less
        // than the avatar's 30, and the row is 50.
        return 10 + std::max<qreal>(30, lineH + 5 + body) + 10;
    }
    void deleteComment()
    {
        // The controller and the comment are passed as parameters and not captured. A coroutine
        // copies its parameters into its own frame, while captures belong to the lambda object,
        // which is gone once this statement ends. The row itself may be replaced during the wait.
        // The other coroutine lambdas in the sheet follow the same rule.
        [](QPointer<CommentsController> c, CommentRow row) -> QCoro::Task<> {
            if (c)
                co_await c->deleteComment(row);
        }(m_c, m_row);
    }
    QList<MenuEntry> entries()
    {
        QList<MenuEntry> out;
        QPointer<CommentsController> c(m_c);
        const CommentRow row = m_row;
        // The controller decides which actions a comment offers and in what order; this only gives
        // them words and handlers. menuTitles reads the same list, so the titles it returns are
        // those of the menu.
        for (auto action : m_c->menuActions(m_row)) {
            switch (action) {
            case CommentsController::MenuAction::deleteComment:
                out.append(MenuEntry::makeAction(L("删除评论"), [this] { deleteComment(); }, std::nullopt, true));
                break;
            case CommentsController::MenuAction::report:
                out.append(MenuEntry::makeAction(L("举报评论"), [c, row] {
                    // Only sets the target. The controller's change then reaches refreshDialogs,
                    // which opens the dialog with the reasons.
                    if (c)
                        c->setReportTarget(row);
                }));
                break;
            case CommentsController::MenuAction::block:
                out.append(MenuEntry::makeAction(L("屏蔽此人"), [c, row] {
                    // The author's id is optional, and without one there is nobody to block, so
                    // the entry does nothing.
                    if (c && row.author_id)
                        [](QPointer<CommentsController> c, QUuid id) -> QCoro::Task<> {
                            if (c)
                                co_await c->block(id);
                        }(c, *row.author_id);
                }, std::nullopt, true));
                break;
            }
        }
        return out;
    }

    QPointer<CommentsController> m_c;
    CommentRow m_row;
    // Points to the sheet's own member, shared by the rows and not owned here. The row must not
    // outlive the sheet, which holds as long as it is a child in the sheet's list.
    std::optional<QUuid> *m_hovered;
    std::function<void()> m_onHoverChanged;
    QString m_name;
    QString m_initial;
    QString m_key;
    bool m_own = false;
    bool m_mayDelete = false;
    QString m_time;
    StyledParagraph m_body;
    QStringList m_mentions;
    QRectF m_deleteRect;
};

// One member offered in the mention picker.
class PickerRow : public QWidget
{
public:
    // Copies the texts it needs and keeps no pointer to the member, so painting does not depend on
    // the membership still existing. A missing role label becomes an empty string, takes no width
    // and leaves its room to the name.
    PickerRow(const model::Membership *member, bool first, std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), m_first(first), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("mentionRow"));
        setCursor(Qt::PointingHandCursor);
        m_name = member->displayName();
        m_key = member->userId();
        m_role = member->displayRoleLabel().value_or(QString());
        setAccessibleName(m_name);
        // Seven above and below the taller of the disc and the text: 26 + 14 = 40 for a font no
        // higher than the disc.
        setFixedHeight(int(std::ceil(std::max<qreal>(26, QFontMetricsF(Theme::font(14, QFont::Medium)).height()) + 14)));
    }
    QString name() const { return m_name; }
    bool isHighlighted() const { return m_first; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_first)
            p.fillPath(Paint::roundedRect(rect(), 6), Theme::fill());
        const QRectF disc(10, (height() - 26) / 2.0, 26, 26);
        paintInitialsDisc(p, disc, media::firstCharacter(m_name), m_key, 11, false);
        const QFont roleFont = Theme::font(12, QFont::Medium);
        const qreal roleW = QFontMetricsF(roleFont).horizontalAdvance(m_role);
        p.setFont(roleFont);
        p.setPen(Theme::muted());
        p.drawText(QRectF(width() - 10 - roleW, 0, roleW, height()), Qt::AlignRight | Qt::AlignVCenter, m_role);
        const QFont nameFont = Theme::font(14, QFont::Medium, -0.2);
        p.setFont(nameFont);
        p.setPen(Theme::ink());
        const qreal x = disc.right() + 10;
        // The name gets what lies between the disc and the role. In a row 300 wide with a role of
        // 40, x is 10 + 26 + 10 = 46 and the room is 300 - 10 - 40 - 10 - 46 = 194; a longer name
        // is elided.
        const qreal room = width() - 10 - roleW - 10 - x;
        p.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(m_name, Qt::ElideRight, room));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The widget keeps receiving the mouse while the button is held, so a release may come
        // from outside it. Checking the position lets the user drag away to cancel.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    bool m_first;
    std::function<void()> m_onClick;
    QString m_name;
    QString m_key;
    QString m_role;
};

// The picker's card: the caption and up to four members.
class MentionPicker : public QWidget
{
public:
    explicit MentionPicker(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("mentionPicker"));
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(5, 5, 5, 5);
        v->setSpacing(2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset is half the border's width: the line is centred on its path, and without the
        // inset its outer half would fall outside the widget and be cut.
        Paint::card(&p, QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, Theme::card(), Theme::border(), 0.5);
    }
};

// The send button: "arrow.up" on the accent square.
class SendButton : public QAbstractButton
{
public:
    explicit SendButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("commentSend"));
        // A click sends and leaves the keyboard in the composer, ready for
        // the next comment (and for Escape, which closes the sheet).
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(L("发送"));
    }
    // Appearance only, apart from the enabled state that decides whether a click sends.
    // refreshComposer sets both and then calls update, as a plain field does not repaint by
    // itself.
    bool faded = true;

protected:
    void changeEvent(QEvent *e) override
    {
        QAbstractButton::changeEvent(e);
        if (e->type() == QEvent::LanguageChange)
            setAccessibleName(L("发送"));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(faded ? 0.45 : 1.0);
        p.fillPath(Paint::roundedRect(rect(), 7), Theme::accent());
        paintSymbol(&p, rect(), QStringLiteral("arrow.up"), 14, Theme::onAccent());
    }
};

// The input box: the editor on a card with a thin border.
class InputBox : public QWidget
{
public:
    explicit InputBox(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("commentInput")); }
    // The send button sits 10 from the box's bottom and trailing edges.
    void setSendButton(QWidget *send)
    {
        m_send = send;
        place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void place()
    {
        if (m_send) {
            // The button is in no layout; it is placed by hand and raised so that it lies above
            // the editor. In a box 64 high the button of 28 has its top at 64 - 10 - 28 = 26.
            // resizeEvent repeats this, so the button stays in the corner while the box grows.
            m_send->move(width() - 10 - m_send->width(), height() - 10 - m_send->height());
            m_send->raise();
        }
    }
    QWidget *m_send = nullptr;

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Paint::card(&p, QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375), 10, Theme::card(), Theme::border(), 0.75);
    }
};

// A separator one unit high that paints only its upper half, which is a single device pixel on a
// screen with a pixel ratio of 2.
class Hairline : public QWidget
{
public:
    explicit Hairline(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 0.5), Theme::border(0.7));
    }
};

} // namespace

CommentsSheet::CommentsSheet(model::Shot *shot, model::Project *project, std::optional<QString> userId,
                             CommentsController::Services services, QWidget *parent)
    : QWidget(parent), m_controller(new CommentsController(shot, project, std::move(userId), std::move(services), this))
{
    setObjectName(QStringLiteral("commentsSheet"));
    setFixedSize(sheetWidth, sheetHeight);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 12, 20, 12);
    header->setSpacing(14);
    // The shot may be null, as may the project below: the cover then shows its placeholder and the
    // project's name stays empty.
    auto *cover = new CoverThumb(shot ? shot->coverImagePath() : std::nullopt, this);
    header->addWidget(cover);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *number = plainTextLabel(QString(), Theme::font(15, QFont::DemiBold, -0.2), Palette::ink, this);
    number->setObjectName(QStringLiteral("commentsShotNumber"));
    titles->addWidget(number);
    auto *projectName = plainTextLabel(project ? foundation::text::oneLine(project->name()) : QString(), Theme::font(13, QFont::Medium), Palette::muted, this);
    projectName->setObjectName(QStringLiteral("commentsProjectName"));
    titles->addWidget(projectName);
    header->addLayout(titles, 1);
    auto *close = new GhostButton(this);
    close->setObjectName(QStringLiteral("commentsClose"));
    close->setSymbol(QStringLiteral("xmark"), 14, Palette::muted);
    close->setFixedSize(28, 28);
    connect(close, &QAbstractButton::clicked, this, [this] { SheetPresenter::dismissSheetOf(this); });
    header->addWidget(close);
    v->addLayout(header);
    v->addWidget(new Hairline(this));

    // Title row.
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 12, 20, 8);
    titleRow->setSpacing(6);
    auto *title = plainTextLabel(QString(), Theme::font(15, QFont::DemiBold, -0.2), Palette::ink, this);
    title->setObjectName(QStringLiteral("commentsTitle"));
    titleRow->addWidget(title);
    m_count = plainTextLabel(QString(), Theme::font(13), Palette::muted, this);
    m_count->setObjectName(QStringLiteral("commentsCount"));
    titleRow->addWidget(m_count);
    titleRow->addStretch();
    m_blockedButton = new GhostButton(this);
    m_blockedButton->setObjectName(QStringLiteral("blockedMenu"));
    connect(m_blockedButton, &QAbstractButton::clicked, this, &CommentsSheet::openBlockedMenu);
    titleRow->addWidget(m_blockedButton);
    v->addLayout(titleRow);

    // List.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the content fills its background, so the card colour painted by the
    // sheet shows through behind the rows.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget(m_scroll);
    m_list = new QVBoxLayout(m_listContent);
    m_list->setContentsMargins(8, 0, 8, 8);
    m_list->setSpacing(2);
    m_scroll->setWidget(m_listContent);
    // Has to follow setWidget, which turns the automatic background fill of its widget on.
    m_listContent->setAutoFillBackground(false);
    OverlayScrollers::apply(m_scroll);
    v->addWidget(m_scroll, 1);

    // Composer.
    v->addWidget(new Hairline(this));
    auto *composer = new QVBoxLayout;
    composer->setContentsMargins(20, 12, 20, 12);
    composer->setSpacing(8);
    m_picker = new MentionPicker(this);
    m_picker->hide();
    composer->addWidget(m_picker);
    auto *box = new InputBox(this);
    box->setMinimumHeight(64);
    auto *boxLayout = new QVBoxLayout(box);
    // The wide right margin of 43 keeps text from running under the send button, whose left edge
    // is 10 + 28 = 38 from the box's edge.
    boxLayout->setContentsMargins(11, 8, 11 + 28 + 4, 8);
    m_editor = new TextEditor(box);
    m_editor->setObjectName(QStringLiteral("commentEditor"));
    m_editor->setFontSpec(14);
    m_editor->setTextColor(Palette::ink);
    m_editor->setPlaceholderColor(Palette::muted);
    m_editor->setLineSpacing(3, false);
    m_editor->setMinHeight(50);
    QPointer<CommentsController> c(m_controller);
    // The controller's draft is the one source of the text. The editor reads it and writes to it
    // through this pair, and refreshComposer looks for a draft that has moved away from the box.
    m_editor->setTextBinding(Binding<QString>{[c] { return c ? c->draft() : QString(); },
                                              [c](const QString &t) {
                                                  if (c)
                                                      c->setDraft(t);
                                              }});
    m_editor->setLengthLimit(model::textlimits::comment);
    // Return picks the highlighted member while the picker shows; otherwise
    // it breaks the line (no key sends).
    m_editor->setOnEnter([this] {
        // The first candidate is the one refreshComposer highlights, so Return and the highlight
        // agree. Changing the order or the highlight in one place means changing it in the other.
        if (m_controller->isMentionPickerShown()) {
            pickMention(m_controller->mentionCandidates().first());
            return;
        }
        m_editor->textCursor().insertBlock();
        m_editor->ensureCursorVisible();
    });
    // Escape closes the picker first, the keyboard staying here; with no
    // picker open it goes on to the sheet, which closes.
    m_editor->setOnEscape([this] { return m_controller->dismissMentionPicker(); });
    // The box grows with the text, never into the list's room.
    m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    boxLayout->addWidget(m_editor);
    auto *send = new SendButton(box);
    m_send = send;
    connect(send, &QAbstractButton::clicked, this, [this] {
        [](QPointer<CommentsController> c) -> QCoro::Task<> {
            if (c)
                co_await c->send();
        }(m_controller);
    });
    composer->addWidget(box);
    v->addLayout(composer);
    box->setSendButton(send);

    m_notice = new MessageAlert(this, L("评论"), L("好"));
    // When the user closes the notice, the controller must forget it too; otherwise the next
    // refreshDialogs would find it still set and show it again.
    connect(m_notice, &MessageAlert::messageChanged, this, [this] {
        if (!m_notice->message())
            m_controller->clearModerationNotice();
    });
    m_reportDialog = showAlert(
        this, std::function<QString()>([] { return L("举报这条评论"); }),
        [c]() -> std::optional<QVariant> {
            // The dialog's item is the id of the comment being reported, or nothing when there is
            // no target. refreshDialogs opens and closes the dialog by the same condition.
            if (!c || !c->reportTarget())
                return std::nullopt;
            return QVariant(c->reportTarget()->id);
        },
        [](const QVariant &) -> std::optional<QString> {
            return L("举报将通知项目所有者处理；明显违规的内容会在 24 小时内被移除。");
        },
        [c](const QVariant &) {
            QList<AlertAction> actions;
            // The comment the dialog asks about: a button closes the dialog
            // (which clears the report target) before its action runs.
            const std::optional<CommentRow> target = c ? c->reportTarget() : std::nullopt;
            for (const QString &reason : CommentsController::reportReasons()) {
                actions.append({reason, AlertAction::Role::normal, [c, target, reason] {
                                    if (!c || !target)
                                        return;
                                    [](QPointer<CommentsController> c, CommentRow row, QString reason) -> QCoro::Task<> {
                                        if (c)
                                            co_await c->report(row, reason);
                                    }(c, *target, reason);
                                }});
            }
            actions.append({L("取消"), AlertAction::Role::cancel, {}});
            return actions;
        });
    // Covers each way of closing, cancelling included: a target left behind would make the next
    // refreshDialogs present the dialog again.
    connect(m_reportDialog, &Sheet::presentedChanged, this, [this](bool presented) {
        if (!presented)
            m_controller->setReportTarget(std::nullopt);
    });

    // A single handler for whatever changed. It can run often, so the four methods compare before
    // they do costly or visible work, such as replacing rows or presenting a dialog.
    connect(m_controller, &CommentsController::changed, this, [this] {
        refreshHeader();
        rebuildList();
        refreshComposer();
        refreshDialogs();
    });
    // The rows' times move on while the sheet stays open ("刚刚" becomes
    // "1 分钟前"); the list is drawn anew only when one of them changed.
    auto *ticker = new QTimer(this);
    ticker->setInterval(timeRefreshMs);
    connect(ticker, &QTimer::timeout, this, [this] {
        if (isVisible())
            rebuildList();
    });
    ticker->start();
    // Labels follow the appearance themselves; the blocked users' symbol is
    // drawn anew in the other colours.
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] {
        // The symbol's colour is fixed in its pixmap, and refreshHeader skips a count it has
        // already drawn. Zero never equals a count being drawn, so the label is built again.
        m_blockedShown = 0;
        refreshHeader();
    });
    // Every text follows a language change while the sheet is shown: the
    // labels here, and the rows, the picker and the counts drawn anew.
    // The header follows the shot and the project while the sheet shows (a
    // teammate renumbered the shot, renamed the project, changed its pictures).
    const QPointer<model::Shot> liveShot(shot);
    // The shot is held by a guarded pointer because this also runs on a language change, when the
    // shot may already be gone; the number is then empty.
    const auto showNumber = [number, liveShot] {
        number->setText(Lf("镜号 %@", liveShot ? liveShot->shotNumber() : QString()));
    };
    if (shot) {
        connect(shot, &model::Shot::shotNumberChanged, number, showNumber);
        // Connected to both picture signals, since either can mean another cover. If both arrive
        // for one change, setPath finds the path unchanged the second time and returns.
        const auto showCover = [cover, liveShot] {
            if (liveShot)
                cover->setPath(liveShot->coverImagePath());
        };
        connect(shot, &model::Shot::refImagePathsChanged, cover, showCover);
        connect(shot, &model::Shot::refImagePathChanged, cover, showCover);
    }
    // The plain pointer is enough here, as the lambda runs only while the project itself emits the
    // signal. The label as context object ends the connection when the label goes.
    if (project)
        connect(project, &model::Project::nameChanged, projectName, [projectName, project] {
            projectName->setText(foundation::text::oneLine(project->name()));
        });
    followLanguage(this, [this, title, showNumber] {
        showNumber();
        title->setText(L("评论"));
        m_blockedButton->setToolTip(L("管理已屏蔽用户"));
        m_editor->setPlaceholder(L("写评论…，输入 @ 提及成员"));
        m_notice->setTitle(L("评论"));
        m_notice->setButtonTitle(L("好"));
        m_blockedShown = 0;
        // The signature does not hold the sheet's own words. With no comments it is "-0" in either
        // language, so without this the empty-list text would stay in the old one.
        m_listSignature.clear();
        refreshHeader();
        rebuildList();
        refreshComposer();
        refreshDialogs();
    });
    // Started last: a QCoro task runs at once up to its first wait, so the changed signal must be
    // connected by now for an early result to reach the widgets.
    [](QPointer<CommentsController> c) -> QCoro::Task<> {
        if (c)
            co_await c->load();
    }(m_controller);
}

model::Shot *CommentsSheet::shot() const
{
    return m_controller->shot();
}

model::Project *CommentsSheet::project() const
{
    return m_controller->project();
}

QWidget *CommentsSheet::blockedMenuButton() const
{
    return m_blockedButton;
}

QList<QWidget *> CommentsSheet::commentRows() const
{
    // Rows are found by object name, and menuTitles, mentionsShown and hoverDeleteArea cast the
    // result to CommentRowView without a check. No other kind of widget in the list may take this
    // name.
    return m_listContent->findChildren<QWidget *>(QStringLiteral("commentRow"));
}

QList<QWidget *> CommentsSheet::pickerRowWidgets() const
{
    return m_picker->findChildren<QWidget *>(QStringLiteral("mentionRow"));
}

QString CommentsSheet::countText() const
{
    // A widget counts as visible only when its parents are shown too, so this is empty while the
    // sheet is hidden as well as during the first load.
    return m_count->isVisible() ? m_count->text() : QString();
}

QStringList CommentsSheet::menuTitles(const CommentsController::CommentRow &comment) const
{
    for (QWidget *w : commentRows()) {
        auto *row = static_cast<CommentRowView *>(w);
        if (row->row().id == comment.id)
            return row->menuTitles();
    }
    return {};
}

QStringList CommentsSheet::mentionsShown(const CommentsController::CommentRow &comment) const
{
    for (QWidget *w : commentRows()) {
        auto *row = static_cast<CommentRowView *>(w);
        if (row->row().id == comment.id)
            return row->mentions();
    }
    return {};
}

// In the row's own coordinates, and as of its last paint: the rectangle is null unless the row was
// painted hovered with the right to delete. It is also null when no row shows the comment.
QRectF CommentsSheet::hoverDeleteArea(const CommentsController::CommentRow &comment) const
{
    for (QWidget *w : commentRows()) {
        auto *row = static_cast<CommentRowView *>(w);
        if (row->row().id == comment.id)
            return row->deleteRect();
    }
    return {};
}

void CommentsSheet::refreshHeader()
{
    // Hidden only while a load runs with no comments held, so that no 0 flashes up before they
    // arrive. During a later reload the count stays.
    const bool showCount = !m_controller->isLoading() || !m_controller->comments().isEmpty();
    m_count->setText(Lf("%lld", qint64(m_controller->visibleComments().size())));
    m_count->setVisible(showCount);
    const qsizetype blocked = m_controller->blockedUsers().size();
    m_blockedButton->setVisible(blocked > 0);
    // The label is rebuilt only when the number differs from the one drawn last. Going from 2 to 0
    // hides the button and keeps m_blockedShown at 2; back at 2, the old label is still right and
    // is simply shown again.
    if (blocked > 0 && blocked != m_blockedShown) {
        m_blockedShown = blocked;
        auto *label = new QWidget(m_blockedButton);
        auto *h = new QHBoxLayout(label);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        auto *icon = new QLabel(label);
        icon->setPixmap(symbolPixmap(QStringLiteral("person.slash"), 12, Theme::muted(), devicePixelRatioF()));
        h->addWidget(icon);
        h->addWidget(plainTextLabel(Lf("已屏蔽 %lld", qint64(blocked)), Theme::font(12, QFont::Medium), Palette::muted, label));
        m_blockedButton->setLabelWidget(label);
        m_blockedButton->setPadding(QMargins(6, 3, 6, 3));
    }
}

void CommentsSheet::openBlockedMenu()
{
    QList<MenuEntry> entries;
    QPointer<CommentsController> c(m_controller);
    for (const QUuid &id : m_controller->blockedUsersSorted()) {
        entries.append(MenuEntry::makeAction(Lf("取消屏蔽 · %@", m_controller->blockedUserName(id)), [c, id] {
            [](QPointer<CommentsController> c, QUuid id) -> QCoro::Task<> {
                if (c)
                    co_await c->unblock(id);
            }(c, id);
        }));
    }
    // The button is hidden when nobody is blocked, but a click may still meet a list that has just
    // become empty.
    if (entries.isEmpty())
        return;
    // One menu controller is kept as a child of the button and reused, so repeated clicks do not
    // pile up new ones.
    auto *menu = m_blockedButton->findChild<ContextMenuController *>();
    if (!menu)
        menu = new ContextMenuController(m_blockedButton);
    const QRect r(m_blockedButton->mapToGlobal(QPoint(0, 0)), m_blockedButton->size());
    menu->show(entries, QRectF(r), false);
}

void CommentsSheet::setTimeRefreshMs(int ms)
{
    timeRefreshMs = ms;
}

void CommentsSheet::rebuildList()
{
    // Rebuild only when what the rows show changed (hover and typing leave
    // the list alone). Whether a row offers its delete follows the user's
    // rights, which may change while the sheet is open; the mentions and the
    // avatars follow renamed members and changed pictures.
    QString signature = m_controller->isLoading() ? QStringLiteral("L") : QStringLiteral("-");
    const auto visible = m_controller->visibleComments();
    for (const auto &row : visible) {
        signature += row.id.toString() + row.body + m_controller->authorName(row) + m_controller->relativeTime(row)
                     + (m_controller->mayDelete(row) ? QLatin1Char('D') : QLatin1Char('-'))
                     + m_controller->avatarPath(row).value_or(QString()) + QLatin1Char('|');
        for (const auto &run : m_controller->bodyRuns(row.body))
            if (run.mention)
                signature += QString::number(run.start) + QLatin1Char(':') + QString::number(run.length) + QLatin1Char(';');
    }
    // The total counts comments that are held but not visible. If the first one to arrive is not
    // shown, "-0" becomes "-1", and the list is rebuilt to take away the text saying there are
    // none.
    signature += QString::number(m_controller->comments().size());
    // A list that has been built holds at least its closing stretch, so a count of 0 means that
    // nothing was built yet.
    if (signature == m_listSignature && m_list->count() > 0)
        return;
    m_listSignature = signature;
    clearLayout(m_list);
    // Comments waiting to be sent show as soon as they are written.
    const bool any = !m_controller->comments().isEmpty() || !m_controller->unsentComments().isEmpty();
    // The spinner stands in only for an empty list. A reload with comments present leaves the rows
    // in place.
    if (m_controller->isLoading() && !any) {
        m_list->addSpacing(40);
        auto *spinner = new Spinner(16, m_listContent);
        spinner->setObjectName(QStringLiteral("commentsSpinner"));
        spinner->setColor(Theme::muted());
        m_list->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (any) {
        for (const auto &row : visible) {
            // Takes the address of the sheet's m_hovered, so a row rebuilt under a resting mouse
            // paints itself as hovered at once, without a new enter event.
            m_list->addWidget(new CommentRowView(m_controller, row, &m_hovered, [this] {
                for (QWidget *w : commentRows())
                    w->update();
            }, m_listContent));
        }
    } else {
        m_list->addSpacing(60);
        auto *empty = plainTextLabel(L("还没有评论，开始批注吧"), Theme::font(13, QFont::Medium), Palette::muted, m_listContent);
        empty->setObjectName(QStringLiteral("commentsEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        m_list->addWidget(empty);
    }
    // Takes the spare height, so that a few rows stay at the top and are not spread over the list.
    m_list->addStretch();
}

void CommentsSheet::refreshComposer()
{
    // What the user types reaches the draft at once; a draft that differs
    // from the box was changed by a post (emptied when it went, given back
    // when it was refused) and shows, also while the box has the keyboard.
    if (m_editor->toPlainText() != m_controller->draft()) {
        if (!m_editor->hasFocus()) {
            m_editor->refresh();
        } else {
            // setPlainText puts the cursor at the start, so it is moved to the end for typing to
            // go on there. The comparison above keeps this from happening on ordinary typing,
            // where box and draft agree.
            m_editor->setPlainText(m_controller->draft());
            QTextCursor cursor = m_editor->textCursor();
            cursor.movePosition(QTextCursor::End);
            m_editor->setTextCursor(cursor);
        }
    }
    auto *send = static_cast<SendButton *>(m_send);
    // Two separate conditions: a blank draft fades the button, while canSend decides whether it
    // takes clicks. It can therefore be disabled at full strength.
    const bool empty = foundation::text::isBlank(m_controller->draft());
    send->faded = empty;
    send->setEnabled(m_controller->canSend());
    send->update();

    // The picker: up to four members while a query has candidates (and
    // Escape did not close it).
    const auto candidates = m_controller->mentionCandidates();
    auto *layout = static_cast<QVBoxLayout *>(m_picker->layout());
    // The old rows go before the check below, so a closed picker keeps none of the earlier
    // candidates.
    clearLayout(layout);
    if (!m_controller->isMentionPickerShown()) {
        // Asks isHidden and not isVisible: before the sheet itself is shown, isVisible is false
        // even for a picker that was told to show, and it would not be hidden here.
        if (!m_picker->isHidden()) {
            m_picker->hide();
            this->layout()->activate(); // the list takes the room back at once
        }
        return;
    }
    auto *caption = plainTextLabel(L("提及成员"), Theme::font(12), Palette::muted, m_picker);
    caption->setContentsMargins(10, 4, 10, 2);
    layout->addWidget(caption);
    // Seven candidates give pickerRows rows and two give two. Only the first is highlighted, the
    // one Return picks.
    for (int i = 0; i < std::min<int>(pickerRows, int(candidates.size())); ++i) {
        model::Membership *member = candidates.at(i);
        // The membership may be deleted while its row is still on screen. The guarded pointer is
        // then null, and pickMention returns without doing anything.
        QPointer<model::Membership> target(member);
        layout->addWidget(new PickerRow(member, i == 0, [this, target] { pickMention(target); }, m_picker));
    }
    if (m_picker->isHidden()) {
        m_picker->show();
        this->layout()->activate();
    }
}

void CommentsSheet::pickMention(const model::Membership *member)
{
    if (!member)
        return;
    m_controller->insertMention(member);
    // The controller has put the mention into the draft, so the box is set from it and not edited
    // separately. Focus returns to the editor because picking with the mouse should not interrupt
    // the writing.
    m_editor->setPlainText(m_controller->draft());
    QTextCursor cursor = m_editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_editor->setTextCursor(cursor);
    m_editor->setFocus();
}

void CommentsSheet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The sheet is opened to write: the keyboard goes to the composer (the
    // first "@" typed opens the picker).
    QPointer<TextEditor> editor(m_editor);
    // Put off until control is back in the event loop, as the show event is still being handled
    // here. The sheet may have been closed by then, hence the guarded pointer and the visibility
    // check.
    QTimer::singleShot(0, this, [editor] {
        if (editor && editor->isVisible())
            editor->setFocus(Qt::OtherFocusReason);
    });
}

void CommentsSheet::refreshDialogs()
{
    // A notice that replaces one still shown (a later action's outcome, or
    // the same one worded in a language chosen since) shows in its place.
    const std::optional<QString> notice = m_controller->moderationNotice();
    // With a notice on both sides the shown one is reworded in place. With one on just one side,
    // setMessage opens or closes the alert; with none on either side nothing happens.
    if (notice && m_notice->message())
        m_notice->rewordMessage(*notice);
    else if (notice != m_notice->message())
        m_notice->setMessage(notice);
    const bool wantReport = m_controller->reportTarget().has_value();
    // Presents or dismisses only on a difference, so the many refreshes that have nothing to do
    // with reporting leave an open dialog alone.
    if (wantReport != m_reportDialog->isPresented())
        m_reportDialog->setPresented(wantReport);
}

void CommentsSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace collab

#include "moc_CommentsSheet.cpp"
