/*
 * Builds the card that lists the keyboard shortcuts, and hooks it to a notification that opens it.
 * The constructor takes the untranslated table and splits it into two columns, which are filled
 * from the top down: column, group, row, keycap. Titles stay lookup keys until a label shows them,
 * so a language change only sets label texts again and nothing is rebuilt. Keycaps measure and
 * paint themselves, and report a baseline that the row uses to line them up with its title. The
 * table is for display only; no key is bound here.
 */
#include "window/widgets/ShortcutsSheet.h"

#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace ui;
using namespace foundation;

namespace window {

namespace {

// Keycap names of this platform.
const QString kCtrl = QStringLiteral("Ctrl");
const QString kAlt = QStringLiteral("Alt");
const QString kShift = QStringLiteral("Shift");

// Used for measuring, for the baseline and for painting a keycap. All three must use the same
// font, or the text no longer fits its tile or sits on the computed baseline.
QFont keycapFont() { return Theme::font(12, QFont::Medium); }
QFont titleFont() { return Theme::font(13); }

// One item row: the wrapping title and, at its trailing end, the keycaps,
// aligned on the first text baseline.
QWidget *makeRow(const ShortcutsSheet::Item &item)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("shortcutRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 5, 0, 5);
    h->setSpacing(12);

    // The label's callback holds its own copy of the key, because the item belongs to a table that
    // is gone once the sheet's constructor returns.
    auto *title = new QLabel(row);
    title->setObjectName(QStringLiteral("shortcutTitle"));
    // The titles follow a language chosen while the card shows (the
    // settings open over it).
    followLanguage(title, [title, key = item.title] { title->setText(L(key)); });
    styleLabel(title, titleFont(), Palette::ink);
    title->setWordWrap(true);
    // The title takes the width the keycaps leave and wraps there. The Minimum policy makes its
    // height hint a lower limit, so the layout can't squeeze wrapped lines.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    auto *caps = new QWidget(row);
    caps->setObjectName(QStringLiteral("shortcutKeys"));
    auto *ch = new QHBoxLayout(caps);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(4);
    int capBaseline = 0;
    for (const QString &k : item.keys) {
        auto *cap = new ShortcutKeycap(k, caps);
        // The baseline depends on the font and the tile height, not on the text, so keeping the
        // last cap's value is enough. With no keys it stays 0.
        capBaseline = cap->baseline();
        ch->addWidget(cap, 0, Qt::AlignVCenter);
    }
    caps->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // First-baseline alignment: shift whichever starts higher down.
    const int titleBaseline = QFontMetrics(titleFont()).ascent();
    // At most one of the two offsets is above zero. With a cap baseline of 15 and a title ascent
    // of 13, the title moves down 2 and the caps stay put.
    const int titleTop = std::max(0, capBaseline - titleBaseline);
    const int capsTop = std::max(0, titleBaseline - capBaseline);
    title->setContentsMargins(0, titleTop, 0, 0);
    caps->setContentsMargins(0, capsTop, 0, 0);

    h->addWidget(title, 1, Qt::AlignTop);
    // The flexible gap is at least the row spacing (12).
    h->addWidget(caps, 0, Qt::AlignTop | Qt::AlignRight);
    return row;
}

// Made without a parent; adding it to the column's layout gives it one. The same goes for the rows
// added below.
QWidget *makeGroup(const ShortcutsSheet::Group &group)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("shortcutGroup"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *title = new QLabel(w);
    title->setObjectName(QStringLiteral("groupTitle"));
    followLanguage(title, [title, key = group.title] { title->setText(L(key)); });
    styleLabel(title, Theme::font(12, QFont::Medium), Palette::muted);
    v->addWidget(title);
    v->addSpacing(4);
    for (const auto &item : group.items)
        v->addWidget(makeRow(item));
    return w;
}

QWidget *makeColumn(const QList<ShortcutsSheet::Group> &groups, QWidget *parent)
{
    auto *col = new QWidget(parent);
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(18);
    for (const auto &g : groups)
        v->addWidget(makeGroup(g));
    // Takes up spare height, so that the groups keep their spacing instead of being spread apart.
    v->addStretch(1);
    return col;
}

} // namespace

// Titles here are the keys for L() and must stay untranslated. Order matters too: the constructor
// puts the first group in the left column and the others in the right one.
QList<ShortcutsSheet::Group> ShortcutsSheet::sourceGroups()
{
    const QString up = QStringLiteral("\u2191"), down = QStringLiteral("\u2193");
    const QString left = QStringLiteral("\u2190"), right = QStringLiteral("\u2192");
    const QString ret = QStringLiteral("\u21A9");
    const QString tab = QStringLiteral("Tab"), esc = QStringLiteral("Esc"), space = QStringLiteral("Space");
    return {
        {QStringLiteral("通用"),
         {{{kCtrl, QStringLiteral("N")}, QStringLiteral("新建项目")},
          {{kCtrl, QStringLiteral("K")}, QStringLiteral("搜索")},
          {{kCtrl, QStringLiteral("1\u20135")}, QStringLiteral("切换视图（表格、分镜板等）")},
          {{kCtrl, QStringLiteral("0")}, QStringLiteral("回到项目库")},
          {{kCtrl, QStringLiteral("R")}, QStringLiteral("刷新")},
          {{kCtrl, kAlt, QStringLiteral("S")}, QStringLiteral("显示 / 隐藏侧边栏")},
          {{kCtrl, QStringLiteral("Z")}, QStringLiteral("撤销")},
          {{kCtrl, kShift, QStringLiteral("Z")}, QStringLiteral("重做")},
          {{kCtrl, QStringLiteral("/")}, QStringLiteral("键盘快捷键")}}},
        {QStringLiteral("表格"),
         {{{kCtrl, kShift, QStringLiteral("N")}, QStringLiteral("加镜头")},
          {{tab}, QStringLiteral("跳到下一格（Shift+Tab 上一格）")},
          {{ret}, QStringLiteral("画面内容里：在下面新建一镜；镜号、时长里：下一镜同一格")},
          {{esc}, QStringLiteral("结束编辑")},
          {{space}, QStringLiteral("打开 / 关闭选中镜头的卡片")},
          {{kCtrl, QStringLiteral("V")}, QStringLiteral("点过参考图格后，粘贴图片为参考图")}}},
        {QStringLiteral("镜头卡片"),
         {{{up, down}, QStringLiteral("上一个 / 下一个镜头")},
          {{left, right}, QStringLiteral("切换这个镜头的参考图")},
          {{space}, QStringLiteral("关闭（Esc 也可以）")}}},
        {QStringLiteral("全屏看图"),
         {{{left, right}, QStringLiteral("上一张 / 下一张")},
          {{esc}, QStringLiteral("关闭")}}},
    };
}

// The same table with its titles in the current language. It is a snapshot: a caller has to ask
// again after a language change, whereas the sheet's labels follow by themselves.
QList<ShortcutsSheet::Group> ShortcutsSheet::groups()
{
    QList<Group> out = sourceGroups();
    for (auto &g : out) {
        g.title = L(g.title);
        for (auto &i : g.items)
            i.title = L(i.title);
    }
    return out;
}

ShortcutsSheet::ShortcutsSheet(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MacShortcutsSheet"));
    setFixedWidth(760);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *header = new SheetHeader(L("键盘快捷键"), QString(), [this] { SheetPresenter::dismissSheetOf(this); }, nullptr,
                                   this);
    followLanguage(header, [header] { header->titleLabel()->setText(L("键盘快捷键")); });
    v->addWidget(header);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(22, 18, 22, 18);
    body->setSpacing(28);
    // Built from the untranslated table: each title is looked up when shown.
    const QList<Group> all = sourceGroups();
    m_left = makeColumn(all.mid(0, 1), this);
    m_right = makeColumn(all.mid(1), this);
    m_left->setObjectName(QStringLiteral("leftColumn"));
    m_right->setObjectName(QStringLiteral("rightColumn"));
    // Equal shares of the fixed width, whatever the content asks for.
    const int columnWidth = (760 - 2 * 22 - 28) / 2;
    // 760 less two margins of 22 and the gap of 28 leaves 688, so each column is 344 wide.
    m_left->setFixedWidth(columnWidth);
    m_right->setFixedWidth(columnWidth);
    body->addWidget(m_left, 1, Qt::AlignTop);
    body->addWidget(m_right, 1, Qt::AlignTop);
    v->addLayout(body);
    // Colours are read while painting, so a repaint is enough to pick up a new appearance. The
    // keycaps have no connection of their own; they are repainted along with the sheet beneath
    // them.
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void ShortcutsSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

// --- keycap -------------------------------------------------------------------

ShortcutKeycap::ShortcutKeycap(const QString &text, QWidget *parent)
    : QWidget(parent), m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The size is taken once, from the text set in the initialiser list; the tile does not resize
    // later.
    setFixedSize(sizeHint());
}

QSize ShortcutKeycap::sizeHint() const
{
    // A single glyph keeps the square tile (some arrows are a hair wider than
    // 10 pt in the fallback font); longer texts grow with 6 pt on each side.
    if (m_text.size() == 1)
        return {22, 22};
    // An advance of 23.4 gives 35.4 with the padding, rounded up to 36 so the text is not cut.
    // Empty text would give 12 and is raised to 22.
    const QFontMetricsF fm(keycapFont());
    const int w = int(std::ceil(fm.horizontalAdvance(m_text) + 12));
    return {std::max(22, w), 22};
}

int ShortcutKeycap::baseline() const
{
    // Repeats the vertical centring that paintEvent gets from AlignCenter: half the spare height,
    // then the ascent. With a height of 15 and an ascent of 12 that is 3 + 12 = 15.
    const QFontMetrics fm(keycapFont());
    return (22 - fm.height()) / 2 + fm.ascent();
}

void ShortcutKeycap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Paint::card(&p, QRectF(rect()), 5, Theme::surface(), Theme::border(), 1);
    p.setFont(keycapFont());
    p.setPen(Theme::secondary());
    p.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
}

// --- presenting -------------------------------------------------------------------

Sheet *installShortcutsSheet(QWidget *window)
{
    // A null window yields null, so callers must allow for that result. An existing presenter is
    // reused, but each call adds another Sheet and subscription, so call this once per window.
    if (!window)
        return nullptr;
    if (!SheetPresenter::forWidget(window))
        new SheetPresenter(window);
    auto *sheet = new Sheet(window, [] { return new ShortcutsSheet; }, /*dismissOnBackdrop*/ true);
    // The notification only opens the sheet; closing goes through the header's callback or a click
    // on the backdrop.
    NotificationBus::instance().subscribe(QString::fromLatin1(notes::kvShortcuts), sheet,
                                        [sheet](const Notification &) { sheet->setPresented(true); });
    return sheet;
}

} // namespace window

#include "moc_ShortcutsSheet.cpp"
