// The "today's scenes" card of the call sheet: the scenes chosen for the day
// with their shots, and the picker of the project's scenes.

#include "shootdays/callsheet/widgets/CallSheetParts.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "media/widgets/ImageViews.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"
#include "ui/theme/DialogChrome.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using foundation::L;
using foundation::Ln;
using namespace model;

namespace shootdays::callsheet::parts {

namespace {

// The thumbnail's stand-in: the photo symbol on the strong fill, painted
// (not an auto-filled background, which a cancelled row's opacity effect
// draws over black).
class ThumbPlaceholder : public QWidget
{
public:
    ThumbPlaceholder() { setObjectName(QStringLiteral("thumbPlaceholder")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::fillStrong());
        // The symbol is rendered at the widget's pixel ratio so it stays sharp, and is then
        // centred by its device-independent size. A pixmap 24 pixels high at ratio 2 counts as 12,
        // so in a widget 30 high it starts at (30 - 12) / 2 = 9.
        const QPixmap symbol = ui::symbolPixmap(QStringLiteral("photo"), 11, ui::Theme::muted(), devicePixelRatioF());
        const QSizeF s = symbol.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), symbol);
    }
};

// A shot row of a scene block.
QWidget *sceneShotRow(QWidget *parent, const Shot *shot, qreal thumbWidth)
{
    auto *w = new QWidget(parent);
    // A cancelled shot shows it in three ways below: number and content are struck through, the
    // content turns muted, and the whole row is faded.
    const bool cancelled = shot->status().value() == ShotStatus::cancelled;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(0);
    auto *number = makeLabel(w, 14, QFont::Medium);
    QFont nf = number->font();
    nf.setStrikeOut(cancelled);
    number->setFont(nf);
    number->setText(shot->shotNumber());
    number->setFixedWidth(36);
    tint(number, ui::Palette::secondary);
    row->addWidget(number);
    auto *thumb = new media::RefImageView(w);
    // The width arrives as a fraction and is rounded to whole pixels, so 53.3 gives 53; the height
    // is the same for every row.
    thumb->setFixedSize(int(std::round(thumbWidth)), 30);
    thumb->setContentMode(media::ContentMode::Fill);
    thumb->setMaxPixel(160);
    thumb->setPlaceholder(new ThumbPlaceholder);
    thumb->setPath(shot->coverImagePath());
    // Clicks on the thumbnail go through to the row behind it.
    thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(thumb);
    row->addSpacing(12);
    auto *content = makeElidedLabel(w, 14, QFont::Normal);
    content->setObjectName(QStringLiteral("shotContent"));
    const bool empty = shot->content().isEmpty();
    QFont cf = content->font();
    cf.setStrikeOut(cancelled);
    content->setFont(cf);
    content->setText(empty ? L("（未填写画面内容）") : shot->content());
    // With the horizontal size hint ignored, a long text cannot widen the row; the label gets
    // whatever width the stretch factor leaves and elides within it.
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tint(content, cancelled || empty ? ui::Palette::muted : ui::Palette::ink);
    row->addWidget(content, 1);
    row->addSpacing(8);
    row->addWidget(new ui::StatusChip(shot->status(), ui::StatusChip::Size::sm, w));
    if (cancelled) {
        // The effect sits on the row widget, so it fades all of the row's children together,
        // status chip included.
        auto *fade = new QGraphicsOpacityEffect(w);
        fade->setOpacity(0.45);
        w->setGraphicsEffect(fade);
    }
    return w;
}

// The scene picker's rows: as tall as they are, up to what the screen of
// `anchor` leaves for a popover; beyond that they scroll.
class SceneListArea : public QScrollArea
{
public:
    SceneListArea(QWidget *parent, QWidget *anchor) : QScrollArea(parent), m_anchor(anchor)
    {
        setObjectName(QStringLiteral("sceneList"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        ui::OverlayScrollers::apply(this);
    }

    QSize sizeHint() const override
    {
        // The hint follows the rows, so a short list shows whole and a long one is cut at the cap
        // and scrolls. With a cap of 818, rows 309 high give 309 and rows 929 high give 818.
        const QSize rows = widget() ? widget()->sizeHint() : QSize();
        return QSize(rows.width(), std::min(rows.height(), maximumListHeight()));
    }
    // The height may shrink to nothing because the rows can scroll; the width may not, since the
    // horizontal scroll bar is off and cut rows could not be reached.
    QSize minimumSizeHint() const override { return QSize(sizeHint().width(), 0); }

private:
    int maximumListHeight() const
    {
        const QScreen *screen = m_anchor ? m_anchor->screen() : nullptr;
        // Without an anchor or screen the list has no cap. Otherwise 82 is taken off the available
        // height, so 900 leaves 818; below 202 the floor of 120 takes over.
        if (!screen)
            return QWIDGETSIZE_MAX;
        // The popover keeps 8 from the screen's edges and 6 towards its
        // anchor; the panel's caption and margins take up to 60 more.
        return std::max(120, screen->availableGeometry().height() - 16 - 6 - 60);
    }

    QPointer<QWidget> m_anchor;
};

} // namespace

ScenesSection::ScenesSection(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("scenesSection"));
    const SectionLayout section = layOutSection(this, QMargins(20, 16, 20, 16), QStringLiteral("film"), QString(), &m_title);
    m_choose = new ui::GhostButton(section.header->parentWidget());
    m_choose->setObjectName(QStringLiteral("chooseScenesButton"));
    m_choose->setCapsule(true);
    QLabel *chooseText = nullptr;
    QWidget *label = iconTextLabel(QStringLiteral("slider.horizontal.3"), 11, 12, QFont::Medium, ui::Palette::secondary,
                                   QMargins(11, 5, 11, 5), 5, &chooseText);
    followWording(chooseText, [] { return L("选择场次"); });
    m_choose->setLabelWidget(label);
    section.header->addWidget(m_choose);
    m_picker = new ui::Popover(m_choose, ui::Popover::Edge::Bottom, ui::Popover::Alignment::Trailing,
                               [this] { return buildPicker(); });
    // The click only sets the controller's flag. The popover itself is opened in refresh(), which
    // brings it in line with that flag.
    connect(m_choose, &QAbstractButton::clicked, this, [this] {
        if (m_c)
            m_c->setScenePickerShown(true);
    });
    // The popover can also close by itself, so closing is reported back; if the flag stayed set,
    // the next refresh() would open the picker again. The scroll position is dropped here too, so
    // a newly opened picker starts at the top.
    connect(m_picker, &ui::Popover::presentedChanged, this, [this](bool on) {
        if (!on)
            m_pickerScroll = 0;
        if (!on && m_c)
            m_c->setScenePickerShown(false);
    });
    auto *blocks = new QWidget(this);
    m_blocks = new QVBoxLayout(blocks);
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(0);
    section.column->addWidget(blocks);
}

// Builds a new panel from the controller's present state at each call. The ticks are fixed at
// build time, so a change of the chosen scenes shows only after the popover has been refreshed.
QWidget *ScenesSection::buildPicker()
{
    // As wide as its widest row, at least 200.
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("scenePicker"));
    panel->setMinimumWidth(200);
    QVBoxLayout *col = pickerColumn(panel, L("今日场次"));
    const QStringList names = m_c ? m_c->pickableScenes() : QStringList();
    // The rows scroll when there are more scenes than the screen holds (the
    // popover is never taller than the screen).
    auto *area = new SceneListArea(panel, m_choose);
    auto *rows = new QWidget(area);
    rows->setObjectName(QStringLiteral("sceneRows"));
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(1);
    // The area now owns the rows, so deleting it in the empty case below removes them as well.
    area->setWidget(rows);
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (names.isEmpty()) {
        auto *none = makeLabel(panel, 13, QFont::Normal);
        none->setText(L("项目里还没有「拍摄场景」字段"));
        none->setContentsMargins(10, 10, 10, 10);
        tint(none, ui::Palette::muted);
        col->addWidget(none);
    }
    for (const QString &name : names) {
        // The button starts under the panel; adding it to the list's layout further down moves it
        // under the rows widget, where it scrolls with the others.
        auto *button = new ui::GhostButton(panel);
        button->setObjectName(QStringLiteral("sceneRow"));
        button->setProperty("scene", name);
        const bool on = CallSheetController::isSceneChosen(day, name);
        QHBoxLayout *row = pickerRowLabel(6, 9);
        QWidget *label = row->parentWidget();
        auto *check = new QLabel(label);
        setSymbol(check, on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 14,
                  on ? ui::Palette::accent : ui::Palette::muted);
        row->addWidget(check);
        auto *text = makeLabel(label, 13, QFont::Medium);
        text->setText(name);
        tint(text, ui::Palette::ink);
        row->addWidget(text);
        row->addStretch(1);
        button->setLabelWidget(label);
        // The name is captured by copy because the list it comes from ends with this function. The
        // day is asked for again at the click, as another one may be active by then. The refresh
        // afterwards rebuilds the rows with the new tick.
        connect(button, &QAbstractButton::clicked, this, [this, name] {
            if (!m_c)
                return;
            m_c->toggleScene(name, m_c->activeDay());
            m_picker->refresh();
        });
        list->addWidget(button);
    }
    // With no scenes the area was never put in the column, so it is deleted rather than left as a
    // stray child of the panel.
    if (names.isEmpty()) {
        delete area;
    } else {
        col->addWidget(area);
        // A rebuilt list (a scene was ticked) stays where the user scrolled it.
        QScrollBar *bar = area->verticalScrollBar();
        // A copy, because the handler below overwrites m_pickerScroll as soon as the new bar
        // moves.
        const int keep = m_pickerScroll;
        // A new list has no scroll range until it is laid out, so the position is restored when
        // the range arrives. It is limited to the new end: 240 kept with a maximum of 180 gives
        // 180. A bar that has already left 0 is not moved again.
        connect(bar, &QScrollBar::rangeChanged, area, [bar, keep](int, int max) {
            if (max > 0 && bar->value() == 0)
                bar->setValue(std::min(keep, max));
        });
        connect(bar, &QScrollBar::valueChanged, this, [this](int v) { m_pickerScroll = v; });
    }
    return panel;
}

// Updates the title and the picker on every call, but rebuilds the scene blocks only when the
// signature of what they show has changed. With no active day it returns at once and leaves
// everything as it was.
void ScenesSection::refresh()
{
    // A missing controller also gives a null day, so past the next check m_c can be used without
    // testing it.
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    const QList<TodayScene> scenes = m_c->todayScenes(day);
    // Adds up the scenes' own lists, so a shot listed under two scenes counts twice.
    qint64 total = 0;
    QStringList sig;
    for (const TodayScene &s : scenes) {
        total += s.shots.size();
        // The signature must hold everything a block displays; a value left out could change
        // without the row being redrawn. Separate control characters divide fields, shots, scene
        // parts and scenes, so number "1" with content "2A" does not read the same as "12" with
        // "A".
        QStringList shotSig;
        for (const Shot *shot : s.shots)
            shotSig << shot->shotNumber() + u'\x1f' + shot->content() + u'\x1f' + shot->status().rawValue()
                    + u'\x1f' + shot->coverImagePath().value_or(QString());
        sig << s.name + u'\x1e' + s.times + u'\x1e' + shotSig.join(u'\x1d');
    }
    m_title->setText(Ln("今日场次 / %lld 个镜头", total));
    // Besides the scenes, the blocks depend on the project's orientation (thumbnail width), the
    // wording language and the theme. The closing theme letter also keeps the signature from ever
    // being empty, so the first call always builds, even for a day without scenes.
    const QString signature = sig.join(u'\x1c') + (m_c->project() ? m_c->project()->orientationRawValue() : QString())
        + L("%lld 镜") + (ui::Theme::isDark() ? u'd' : u'l');
    if (signature != m_signature) {
        m_signature = signature;
        deleteAll(m_blocks);
        QWidget *host = m_blocks->parentWidget();
        if (scenes.isEmpty()) {
            m_blocks->addWidget(emptyNote(host, QStringLiteral("noScenes"), L("当天还没选场次 —— 点右上「选择场次」"), 28));
        }
        const qreal thumbWidth = CallSheetController::thumbnailWidth(
            m_c->project() ? m_c->project()->orientationRawValue() : QString());
        for (int i = 0; i < scenes.size(); ++i) {
            const TodayScene &scene = scenes.at(i);
            // Rules go between blocks only: three scenes get two. The shots inside a block are
            // divided the same way, with a fainter rule.
            if (i > 0)
                m_blocks->addWidget(new ThinRule(host, 0.6));
            auto *block = new QWidget(host);
            block->setObjectName(QStringLiteral("sceneBlock"));
            auto *col = new QVBoxLayout(block);
            col->setContentsMargins(20, 14, 20, 14);
            col->setSpacing(4);
            auto *titleRow = new QHBoxLayout;
            titleRow->setSpacing(8);
            auto *name = makeElidedLabel(block, 14, QFont::Medium, -0.3);
            name->setObjectName(QStringLiteral("sceneName"));
            name->setText(scene.name);
            tint(name, ui::Palette::ink);
            titleRow->addWidget(name);
            if (!scene.times.isEmpty()) {
                QLabel *chip = makeChip(block);
                chip->setText(scene.times);
                styleChip(chip);
                titleRow->addWidget(chip);
            }
            // The stretch takes the spare width, which keeps the shot count at the right edge
            // whether or not there is a times chip.
            titleRow->addStretch(1);
            auto *count = makeLabel(block, 12, QFont::Medium);
            count->setText(Ln("%lld 镜", qint64(scene.shots.size())));
            tint(count, ui::Palette::muted);
            titleRow->addWidget(count);
            col->addLayout(titleRow);
            col->addSpacing(4);
            for (int s = 0; s < scene.shots.size(); ++s) {
                if (s > 0)
                    col->addWidget(new ThinRule(block, 0.45));
                col->addWidget(sceneShotRow(block, scene.shots.at(s), thumbWidth));
            }
            m_blocks->addWidget(block);
        }
    }
    // Runs even when the blocks were left alone, since the picker's flag is not part of the
    // signature. If flag and popover differ, the popover follows the flag; if it is already open,
    // its rows are refreshed so that the ticks match the day.
    if (m_picker->isPresented() != m_c->isScenePickerShown())
        m_picker->setPresented(m_c->isScenePickerShown());
    else if (m_picker->isPresented())
        m_picker->refresh();
}

} // namespace shootdays::callsheet::parts
