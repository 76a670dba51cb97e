/*
 * Shows a fixed-size panel with four export rows, two PDF switches, a public link with client
 * review, and an invite link, all driven by one ShareSheetController. Clicks call the controller;
 * its changed signal runs refresh(), which copies the controller's state back into the widgets, so
 * the widgets keep no share or export state of their own. The constructor builds the widgets, with
 * the export rows still without text, and retranslate() fills in the fixed texts before it ends in
 * refresh(). Showing the sheet calls the controller's start(). The review sheet comes from a
 * process-wide factory set from outside, and progress and toasts are drawn by one overlay placed
 * by hand above the scroll area.
 */
#include "export/widgets/ShareSheet.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainText.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ToastText.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace exporting {

namespace {

ShareSheet::ReviewSheetFactory &reviewFactory()
{
    // One factory shared by all sheets, empty until setReviewSheetFactory() assigns through the
    // returned reference. As a function-local static it is built on first use, so it does not
    // depend on static initialisation order.
    static ShareSheet::ReviewSheetFactory factory;
    return factory;
}

// The symbols this sheet needs beyond the shared table (Material Design
// Icons "table" and "comment-text-outline").
void ensureShareSymbols()
{
    // The symbol table outlives a single sheet and this runs in each constructor, so names already
    // registered are skipped.
    if (!Symbols::contains(QStringLiteral("tablecells")))
        Symbols::add(QStringLiteral("tablecells"), 0xF4EB);
    if (!Symbols::contains(QStringLiteral("text.bubble")))
        Symbols::add(QStringLiteral("text.bubble"), 0xF188);
}

QLabel *plainLabel(const QString &text, qreal size, QFont::Weight weight, const ColorPair &colour)
{
    // The label is created without a parent; the caller has to put it into a layout or group that
    // adopts it.
    auto *l = new QLabel(text);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    styleLabel(l, Theme::font(size, weight), colour);
    return l;
}

// One export choice: icon tile, title and description, chevron; a hover fill
// that reaches 8 pt beyond the text column; a divider unless last.
class ExportRowButton : public QWidget
{
public:
    // The constructor passes empty texts at first. The row's height does not depend on them, so
    // setTexts() can fill them in later without a new layout.
    ExportRowButton(QString icon, QString title, QString desc, bool last, std::function<void()> action,
                    QWidget *parent)
        : QWidget(parent), m_icon(std::move(icon)), m_title(std::move(title)), m_desc(std::move(desc)), m_last(last),
          m_action(std::move(action))
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(sizeHint().height());
        setAccessibleName(m_title);
    }
    // The height is 10 + 38 + 10 plus 1 for the divider, 59 in all. The last row keeps the same
    // height although it draws no divider.
    QSize sizeHint() const override { return {412, 10 + 38 + 10 + 1}; }
    bool isHovered() const { return m_hover; }
    QString title() const { return m_title; }
    // Replaces the texts in place on a language change. The accessible name is a copy of the
    // title, so it has to be set again here.
    void setTexts(const QString &title, const QString &desc)
    {
        m_title = title;
        m_desc = desc;
        setAccessibleName(m_title);
        update();
    }

protected:
    void enterEvent(QEnterEvent *) override { m_hover = true; update(); }
    void leaveEvent(QEvent *) override { m_hover = false; update(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The action runs on release, and only inside the row, so pressing and then dragging out
        // before letting go cancels the click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled() && m_action)
            m_action();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The rows are drawn at 45 % while an export runs (they are disabled then).
        p.setOpacity(isEnabled() ? 1.0 : 0.45);
        // Rows with a divider give up their bottom pixel, so the hover fill stays clear of the
        // line. At a height of 59 the content is centred in 58, which puts the 34 high tile at 12
        // to 46.
        const QRectF r = QRectF(rect()).adjusted(0, 0, 0, m_last ? 0 : -1);
        // The hover flag can stay set while the row is disabled, so the enabled state is checked
        // here as well.
        if (m_hover && isEnabled()) {
            QPainterPath path;
            path.addRoundedRect(r, 8, 8);
            QColor fill = Theme::fill();
            fill.setAlphaF(0.6f);
            p.fillPath(path, fill);
        }
        // The text column starts 8 pt in (the row reaches 8 pt beyond it).
        const qreal x0 = 8, x1 = width() - 8;
        const QRectF tile(x0, r.center().y() - 17, 34, 34);
        QPainterPath tilePath;
        // The half-pixel inset centres the 1 px outline on pixel centres, which keeps its straight
        // edges sharp.
        tilePath.addRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QColor surface = Theme::surface();
        surface.setAlphaF(0.6f);
        p.fillPath(tilePath, surface);
        p.setPen(QPen(Theme::divider(), 1));
        p.drawPath(tilePath);
        Symbols::paint(&p, tile, m_icon, 15, Theme::muted());
        const qreal tx = tile.right() + 12;
        const qreal chevronW = 12;
        // What remains between tile and chevron. For a row 428 wide: x1 is 420, the tile ends at
        // 42, the text starts at 54, and 420 - 12 - 8 - 54 leaves 346. The floor of 10 keeps the
        // width positive in a very narrow row.
        const qreal textW = std::max<qreal>(x1 - chevronW - 8 - tx, 10);
        const QFont titleFont = Theme::font(14);
        const QFont descFont = Theme::font(13);
        const QFontMetricsF tf(titleFont), df(descFont);
        // Title, a gap of 2 and description are centred as one block, so larger font metrics move
        // both lines and not just the second.
        const qreal block = tf.height() + 2 + df.height();
        qreal y = r.center().y() - block / 2;
        p.setFont(titleFont);
        p.setPen(Theme::ink());
        p.drawText(QRectF(tx, y, textW, tf.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tf.elidedText(m_title, Qt::ElideRight, textW));
        y += tf.height() + 2;
        p.setFont(descFont);
        p.setPen(Theme::muted());
        p.drawText(QRectF(tx, y, textW, df.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   df.elidedText(m_desc, Qt::ElideRight, textW));
        Symbols::paint(&p, QRectF(x1 - chevronW, r.center().y() - 8, chevronW, 16), QStringLiteral("chevron.right"), 12,
                       Theme::muted());
        if (!m_last)
            p.fillRect(QRectF(0, height() - 1, width(), 1), Theme::divider());
    }

private:
    QString m_icon, m_title, m_desc;
    bool m_last;
    std::function<void()> m_action;
    bool m_hover = false;
};

} // namespace

// The box a link stands in: one line of muted text, cut in the middle, and an
// optional control at the trailing edge.
class LinkBox : public QWidget
{
public:
    // The trailing control may be null; otherwise adding it to the layout makes it a child of this
    // box.
    explicit LinkBox(QWidget *trailing, QWidget *parent) : QWidget(parent)
    {
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(11, 3, 4, 3);
        h->setSpacing(8);
        m_text = new QLabel(this);
        m_text->setTextFormat(Qt::PlainText);
        // With an ignored width the label takes the space the layout gives it. Otherwise a long
        // link would ask for its full width and push the trailing control out.
        m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(m_text, 1);
        if (trailing)
            h->addWidget(trailing);
        setMinimumHeight(34);
    }
    // Keeps the full text in m_full and in the tooltip, while the label shows the shortened form.
    // Font and text can both change between calls, because the same box shows either a link or a
    // hint.
    void setLink(const QString &text, bool monospaced)
    {
        m_full = text;
        QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : Theme::font(12);
        // Applies to both branches, so the system's fixed font gets the same 12 px size as the
        // theme font.
        f.setPixelSize(12);
        styleLabel(m_text, f, Palette::muted);
        m_text->setToolTip(ui::plainToolTip(text));
        elide();
    }
    QString fullText() const { return m_full; }

protected:
    // The cut depends on the label's width, so it is worked out again on each resize.
    void resizeEvent(QResizeEvent *) override { elide(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QColor surface = Theme::surface();
        surface.setAlphaF(0.6f);
        p.fillPath(path, surface);
        p.setPen(QPen(Theme::divider(), 1));
        p.drawPath(path);
    }

private:
    void elide()
    {
        // Before the first layout the label's width is not meaningful yet; the floor of 40 gives
        // the elision something to work with until resizeEvent() repeats it.
        const int w = std::max(m_text->width(), 40);
        // Shortens from m_full and never from the label's current text, so characters come back
        // when the box gets wider.
        m_text->setText(QFontMetrics(m_text->font()).elidedText(m_full, Qt::ElideMiddle, w));
    }
    QLabel *m_text;
    QString m_full;
};

// The progress pill or the toast, centred 16 pt below the sheet's top.
class ShareToast : public QWidget
{
public:
    explicit ShareToast(QWidget *parent) : QWidget(parent)
    {
        // The overlay lies over the header and the scroll area; mouse input passes through it to
        // the widgets beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void showPill(const QString &text) { set(text, true); }
    void showToast(const QString &text) { set(text, false); }
    bool isPill() const { return m_pill; }
    QString text() const { return m_text; }
    // A text wider than the sheet allows wraps; the capsule grows downwards.
    void place()
    {
        // Uses m_text and m_pill, so set() stores both before calling this. Font, paddings and
        // spinner width must match paintEvent(), or the text is drawn into a box of another size
        // than the one measured here.
        const QFont f = Theme::font(13, QFont::Medium);
        const qreal padX = 16, padY = m_pill ? 8 : 9;
        const qreal spinner = m_pill ? 14 + 8 : 0;
        // Leaves 16 on each side. In a sheet 460 wide the capsule may be 428, so the text gets 428
        // - 32 = 396 in a toast and 22 less, 374, in a pill.
        const qreal maxW = parentWidget()->width() - 32;
        const QSizeF text = toasttext::size(m_text, f, maxW - spinner - 2 * padX);
        const qreal w = text.width() + spinner + 2 * padX;
        const qreal h = std::max<qreal>(text.height(), 14) + 2 * padY;
        const int shadow = 14;
        // The widget is larger than the capsule to leave room for the shadow: 14 all round and 4
        // more below, where the shadow is shifted. A pill with text 100 x 16 has a capsule of 154
        // x 32 and a widget of 182 x 64 at (139, 2), which puts the capsule's top at 16.
        setGeometry(int((parentWidget()->width() - w) / 2) - shadow, 16 - shadow, int(std::ceil(w)) + 2 * shadow,
                    int(std::ceil(h)) + 2 * shadow + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Undoes the margins added in place(): 14 on three sides and 14 + 4 at the bottom. Change
        // both together.
        const QRectF capsule = QRectF(rect()).adjusted(14, 14, -14, -18);
        // A capsule while the text is one line; wrapped lines keep its ends' curve.
        const qreal radius = std::min<qreal>(capsule.height() / 2, 18);
        ui::Paint::softShadow(&p, capsule, radius, QColor(0, 0, 0, 51), 10, QPointF(0, 4));
        QPainterPath path;
        path.addRoundedRect(capsule, radius, radius);
        p.fillPath(path, m_pill ? Theme::card() : Theme::accent());
        if (m_pill) {
            p.setPen(QPen(Theme::border(), 1));
            p.drawPath(path);
        }
        qreal x = capsule.x() + 16;
        if (m_pill) {
            // A small indeterminate indicator: an arc that turns with time.
            const QRectF arc(x, capsule.center().y() - 7, 14, 14);
            p.setPen(QPen(Theme::muted(), 1.6, Qt::SolidLine, Qt::RoundCap));
            // QPainter counts angles in sixteenths of a degree, hence the factor 16; the arc spans
            // 270 degrees.
            p.drawArc(arc.adjusted(1, 1, -1, -1), m_angle * 16, 270 * 16);
            // The same 14 + 8 that place() reserves as spinner width.
            x += 14 + 8;
        }
        p.setPen(m_pill ? Theme::ink() : Theme::onAccent());
        const qreal padY = m_pill ? 8 : 9;
        toasttext::draw(&p, QRectF(x, capsule.y() + padY, capsule.right() - 16 - x, capsule.height() - 2 * padY),
                        m_text, Theme::font(13, QFont::Medium), Qt::AlignLeft);
    }
    void timerEvent(QTimerEvent *) override
    {
        // 30 degrees per tick at 80 ms is twelve steps, or about one turn per second. The class
        // starts no other timer, so the event's id is not checked.
        m_angle = (m_angle + 30) % 360;
        update();
    }

private:
    // Single entry for both looks. An empty text hides the overlay in either mode, which is how
    // refresh() clears it when the controller has nothing to say.
    void set(const QString &text, bool pill)
    {
        m_text = text;
        m_pill = pill;
        if (text.isEmpty()) {
            hide();
            // The timer would go on ticking behind a hidden widget, so it is stopped; zero marks
            // that none is running.
            if (m_timer) {
                killTimer(m_timer);
                m_timer = 0;
            }
            return;
        }
        // Progress updates arrive as repeated pill calls. A running timer is kept, so the arc goes
        // on turning evenly instead of restarting with each text.
        if (pill && !m_timer)
            m_timer = startTimer(80);
        if (!pill && m_timer) {
            killTimer(m_timer);
            m_timer = 0;
        }
        place();
        show();
        raise();
        update();
    }
    QString m_text;
    bool m_pill = false;
    int m_timer = 0;
    int m_angle = 0;
};

// Affects sheets that are already open too, but their review button follows only at the next
// refresh().
void ShareSheet::setReviewSheetFactory(ReviewSheetFactory factory)
{
    reviewFactory() = std::move(factory);
}

// The project may be null. The controller is created first, as a child of the sheet, because
// nearly all widgets below are wired to it.
ShareSheet::ShareSheet(model::Project *project, std::optional<QList<model::Shot *>> scopeShots,
                       ShareSheetServices services, QWidget *parent)
    : QWidget(parent), m_controller(new ShareSheetController(project, std::move(scopeShots), std::move(services), this))
{
    ensureShareSymbols();
    setFixedSize(460, 700);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_header = new SheetHeader(L("分享 / 交付"), QString(), [this] { SheetPresenter::dismissSheetOf(this); }, nullptr, this);
    v->addWidget(m_header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Both bars are hidden, yet content taller than the viewport can still be scrolled with the
    // wheel.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet's card shows through the scroll area.
    ui::clearScrollBackground(scroll);
    auto *content = new QWidget;
    auto *c = new QVBoxLayout(content);
    c->setContentsMargins(16, 18, 16, 24);
    c->setSpacing(26);
    // The scroll area takes ownership of the content widget, which was created without a parent.
    scroll->setWidget(content);
    v->addWidget(scroll, 1);

    // The lambdas below capture this pointer by value. The controller is a child of the sheet and
    // is not replaced here, so it stays valid for as long as the controls can take input.
    ShareSheetController *ctl = m_controller;

    // 1. Exports. The rows reach 8 pt beyond the text column on both sides
    // (their hover fill), so the content stack is inset 16 and every other
    // part 8 more.
    auto indented = [content](QWidget *w) {
        auto *holder = new QWidget(content);
        auto *h = new QVBoxLayout(holder);
        h->setContentsMargins(8, 0, 8, 0);
        h->setSpacing(0);
        h->addWidget(w);
        return holder;
    };
    m_exportGroup = new SettingsGroup(std::nullopt, content);
    m_exportTitle = plainLabel(QString(), 15, QFont::DemiBold, Palette::ink);
    // The export group is not wrapped by indented(), since its rows need the extra 8 on each side;
    // the title therefore brings its own.
    m_exportTitle->setContentsMargins(8, 0, 8, 4);
    m_exportGroup->addRow(m_exportTitle);
    m_rows = new QWidget(m_exportGroup);
    auto *rowsLayout = new QVBoxLayout(m_rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    // Pairs each icon with the controller method its row calls. The order must match rowTexts in
    // retranslate(), which assigns titles by index; a mismatch would put a title on the wrong
    // export.
    const struct
    {
        const char *icon;
        void (ShareSheetController::*action)();
    } rows[] = {
        {"photo", &ShareSheetController::exportLongImage},
        {"doc.text", &ShareSheetController::exportPDF},
        {"list.bullet", &ShareSheetController::exportPlanPDF},
        {"tablecells", &ShareSheetController::exportCSV},
    };
    for (int i = 0; i < 4; ++i) {
        auto action = rows[i].action;
        auto *row = new ExportRowButton(QString::fromLatin1(rows[i].icon), QString(), QString(), i == 3,
                                        [ctl, action] { (ctl->*action)(); }, m_rows);
        rowsLayout->addWidget(row);
        m_rowButtons << row;
    }
    m_exportGroup->addRow(m_rows);
    c->addWidget(m_exportGroup);

    // 2. PDF options.
    m_optionsGroup = new SettingsGroup(L("PDF 选项"), content);
    // The switch is given a getter and a setter on the controller, so the sheet holds no second
    // copy of the option.
    m_progressRow = new SettingsRow(L("PDF 含项目进度"),
                                    new SettingsToggle(Binding<bool>{[ctl] { return ctl->pdfIncludeProgress(); },
                                                                     [ctl](const bool &on) { ctl->setPdfIncludeProgress(on); }}),
                                    {L("发客户可关")}, false);
    m_optionsGroup->addRow(m_progressRow);
    m_allRefsRow = new SettingsRow(L("全部参考图"),
                                   new SettingsToggle(Binding<bool>{[ctl] { return ctl->pdfAllRefs(); },
                                                                    [ctl](const bool &on) { ctl->setPdfAllRefs(on); }}),
                                   {L("竖排 · 超页自动续排")}, true);
    m_optionsGroup->addRow(m_allRefsRow);
    c->addWidget(indented(m_optionsGroup));

    // 3. The public link and the client review.
    m_publicGroup = new SettingsGroup(L("客户查看链接（免登录）"), content);
    // The setter ignores the value it receives and asks the controller to toggle the link. Whether
    // the link is on is read back through shareEnabled().
    m_publicToggle = new SettingsToggle(Binding<bool>{[ctl] { return ctl->shareEnabled(); },
                                                      [ctl](const bool &) { ctl->togglePublicLink(); }});
    m_publicRow = new SettingsRow(L("任何拿到链接的人可查看"), m_publicToggle,
                                  {L("只读分镜板 / 表格 / 参考图，无需注册登录；关闭后链接立即失效")}, false);
    m_publicGroup->addRow(m_publicRow);
    m_publicBox = new QWidget(m_publicGroup);
    {
        auto *b = new QVBoxLayout(m_publicBox);
        b->setContentsMargins(0, 0, 0, 13);
        m_publicCopy = new SettingsButton(L("复制"), std::nullopt, [ctl] { ctl->copyPublicLink(); });
        m_publicLink = new LinkBox(m_publicCopy, m_publicBox);
        b->addWidget(m_publicLink);
    }
    m_publicGroup->addRow(m_publicBox);
    // This changes the controller's state and does not open anything itself; refresh() presents
    // the review sheet when isReviewing() differs from what is shown.
    m_reviewButton = new SettingsButton(L("打开"), QStringLiteral("text.bubble"), [ctl] { ctl->setReviewing(true); });
    m_reviewRow = new SettingsRow(L("客户审阅"), m_reviewButton, {L("发布版本与查看反馈")}, true);
    m_publicGroup->addRow(m_reviewRow);
    // The holder is kept as a member because refresh() hides it as a whole. A box layout skips
    // hidden widgets together with their spacing, so no gap remains.
    m_publicHolder = indented(m_publicGroup);
    c->addWidget(m_publicHolder);

    // 4. The invite link.
    m_inviteGroup = new SettingsGroup(L("邀请协作者（需登录）"), content);
    m_inviteButton = new SettingsButton(L("复制链接"), QStringLiteral("doc.on.doc"), [ctl] { ctl->copyInviteLink(); });
    m_inviteRow = new SettingsRow(L("邀请链接"), m_inviteButton, {L("对方登录后以「仅查看」身份加入项目 · 链接 7 天有效")},
                                  true);
    m_inviteGroup->addRow(m_inviteRow);
    m_inviteLink = new LinkBox(nullptr, m_inviteGroup);
    m_inviteGroup->addRow(m_inviteLink);
    m_inviteHolder = indented(m_inviteGroup);
    c->addWidget(m_inviteHolder);
    c->addStretch(1);

    // A child of the sheet and not of the scrolled content, so it stays in place while the content
    // scrolls.
    m_toast = new ShareToast(this);

    // The client review over the sheet; its backdrop does not close it.
    m_reviewSheet = new Sheet(this, [this]() -> QWidget * {
        // The factory is looked up when the content is requested, so one that was set after this
        // sheet was built is still used. Without a factory or a project there is no content.
        const ReviewSheetFactory &factory = reviewFactory();
        return factory && m_controller->project() ? factory(m_controller->project()) : nullptr;
    }, false);
    // Reports a closed review back to the controller. Otherwise isReviewing() would stay true and
    // the next refresh() would open the sheet again.
    connect(m_reviewSheet, &Sheet::presentedChanged, this, [ctl](bool shown) {
        if (!shown)
            ctl->setReviewing(false);
    });

    connect(ctl, &ShareSheetController::changed, this, &ShareSheet::refresh);
    // The sheet cannot outlast its project in a useful way, so it dismisses itself when the
    // project is destroyed.
    if (project)
        connect(project, &QObject::destroyed, this, [this] { SheetPresenter::dismissSheetOf(this); });
    // The fixed texts in the interface language, again whenever it changes
    // while the sheet is shown; then everything computed.
    followLanguage(this, [this] { retranslate(); });
}

// Sets the texts that depend on the language alone. The export rows get their titles and
// descriptions nowhere else.
void ShareSheet::retranslate()
{
    m_header->titleLabel()->setText(L("分享 / 交付"));
    const char *const rowTexts[][2] = {
        {"导出长图", "整页分镜，适合发微信 / 发群"},
        {"导出 PDF 分镜表", "A4 分页，适合打印 / 发客户"},
        {"导出拍摄计划 PDF", "按场景分组 + 时长合计，发现场 / 制片用"},
        {"导出 CSV 表格", "可用 Excel / Numbers 打开"},
    };
    // The cast relies on the constructor putting nothing but ExportRowButton objects into
    // m_rowButtons.
    for (int i = 0; i < m_rowButtons.size() && i < 4; ++i)
        static_cast<ExportRowButton *>(m_rowButtons.at(i))->setTexts(L(rowTexts[i][0]), L(rowTexts[i][1]));
    m_optionsGroup->setTitle(L("PDF 选项"));
    m_progressRow->setTitle(L("PDF 含项目进度"));
    m_progressRow->setDetailTexts({L("发客户可关")});
    m_allRefsRow->setTitle(L("全部参考图"));
    m_allRefsRow->setDetailTexts({L("竖排 · 超页自动续排")});
    m_publicGroup->setTitle(L("客户查看链接（免登录）"));
    m_publicRow->setTitle(L("任何拿到链接的人可查看"));
    m_publicRow->setDetailTexts({L("只读分镜板 / 表格 / 参考图，无需注册登录；关闭后链接立即失效")});
    m_reviewButton->setText(L("打开"));
    // A translated label can have another width, so the layout is told to ask for the size hint
    // again.
    m_reviewButton->updateGeometry();
    m_reviewRow->setTitle(L("客户审阅"));
    m_reviewRow->setDetailTexts({L("发布版本与查看反馈")});
    m_inviteGroup->setTitle(L("邀请协作者（需登录）"));
    m_inviteRow->setTitle(L("邀请链接"));
    m_inviteRow->setDetailTexts({L("对方登录后以「仅查看」身份加入项目 · 链接 7 天有效")});
    // Comes last because the group title, the copy labels and the link hint are also translated,
    // but depend on the controller's state.
    refresh();
}

ShareSheet::~ShareSheet() = default;

model::Project *ShareSheet::project() const
{
    return m_controller->project();
}

int ShareSheet::scopeCount() const
{
    return int(m_controller->exportShots().size());
}

bool ShareSheet::isFiltered() const
{
    return m_controller->isFiltered();
}

// Gives null for an index out of range; exportRowTitle() relies on that and answers with an empty
// string.
QWidget *ShareSheet::exportRow(int index) const
{
    return index >= 0 && index < m_rowButtons.size() ? m_rowButtons.at(index) : nullptr;
}

QWidget *ShareSheet::overlay() const
{
    return m_toast;
}

QString ShareSheet::exportGroupTitle() const
{
    return m_exportTitle->text();
}

QString ShareSheet::exportRowTitle(int index) const
{
    auto *row = static_cast<ExportRowButton *>(exportRow(index));
    return row ? row->title() : QString();
}

void ShareSheet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Runs on each show and again from refresh(), so start() has to cope with repeated calls.
    m_controller->start();
}

// Rewrites the widgets from the controller's current state and can run at any time, in any state.
// It runs on each changed signal and after a language change.
void ShareSheet::refresh()
{
    ShareSheetController *ctl = m_controller;
    m_exportTitle->setText(ctl->exportGroupTitle());
    const bool running = ctl->isExporting();
    m_rows->setEnabled(!running);
    // The rows paint their opacity and hover fill from isEnabled(), so they are redrawn after the
    // switch above.
    for (QWidget *row : std::as_const(m_rowButtons))
        row->update();

    const bool links = ctl->canManageLinks();
    m_publicHolder->setVisible(links);
    m_inviteHolder->setVisible(links);
    // Link management can become available while the sheet is already open, when no further show
    // event would come. Before the sheet is visible this is left to showEvent().
    if (links && isVisible())
        ctl->start();
    m_publicToggle->setEnabled(!ctl->isShareBusy());
    m_publicToggle->update();
    // Requires both an enabled share and an existing URL. The second part is what permits
    // dereferencing shareURL() below.
    const bool box = ctl->shareEnabled() && ctl->shareURL();
    m_publicBox->setVisible(box);
    m_publicRow->setLast(box);
    if (box)
        m_publicLink->setLink(*ctl->shareURL(), true);
    m_publicCopy->setText(ctl->isShareCopied() ? L("已复制") : L("复制"));
    m_publicCopy->setIconName(ctl->isShareCopied() ? std::optional<QString>(QStringLiteral("checkmark")) : std::nullopt);
    m_publicCopy->updateGeometry();

    m_inviteButton->setText(ctl->isInviteCopied() ? L("已复制") : L("复制链接"));
    m_inviteButton->setIconName(ctl->isInviteCopied() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    // The busy look ends as soon as the link counts as copied, whereas the button stays disabled
    // until the request itself is over.
    m_inviteButton->setBusy(ctl->isInviteBusy() && !ctl->isInviteCopied());
    m_inviteButton->setEnabled(!ctl->isInviteBusy());
    m_inviteButton->updateGeometry();
    if (ctl->inviteURL())
        m_inviteLink->setLink(*ctl->inviteURL(), true);
    else
        m_inviteLink->setLink(L("点击「复制链接」生成项目邀请链接"), false);

    m_reviewButton->setEnabled(bool(reviewFactory()));
    // Acts only on a difference. When the user closes the review, presentedChanged resets the
    // flag, and the refresh that follows finds both sides equal and stops there.
    if (m_reviewSheet->isPresented() != ctl->isReviewing())
        m_reviewSheet->setPresented(ctl->isReviewing());

    // Progress takes precedence: a toast set during an export is not shown until the export ends.
    // An empty text in either branch hides the overlay.
    if (running)
        m_toast->showPill(ctl->progressText());
    else
        m_toast->showToast(ctl->toast());
    update();
}

void ShareSheet::resizeEvent(QResizeEvent *e)
{
    // No layout manages the toast, so it is centred again by hand. A hidden one can wait, as set()
    // places it before showing it.
    QWidget::resizeEvent(e);
    if (m_toast->isVisible())
        m_toast->place();
}

void ShareSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Paints the card colour behind everything; the scroll area is transparent, and the tiles and
    // link boxes blend their 60 % fill with it.
    p.fillRect(rect(), Theme::card());
}

} // namespace exporting

#include "moc_ShareSheet.cpp"
