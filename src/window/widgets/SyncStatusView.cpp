/*
 * Shows a project's cloud sync state as a badge with a popover for the details. Signals about
 * errors, running operations, connection and unsynced changes lead to refresh(), which has
 * deriveState() reduce them to one state and passes that to tooltip, label, size and, if it
 * changed, the open popover. Two delay timers hold back the pending and syncing states; when one
 * fires it sets its flag and calls refresh() again. Showing the badge restarts these waits and
 * hiding it cancels them. The static functions map a state to symbol, colour and wording, so badge
 * and popover agree.
 */
#include "window/widgets/SyncStatusView.h"
#include "foundation/Delays.h"

#include "foundation/LanguagePreferences.h"
#include "backend/SyncConnectivity.h"
#include "backend/SyncStatus.h"
#include "cloudsync/PendingChangeCount.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/NotificationBus.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/PlainText.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace ui;
using namespace backend;
using namespace cloudsync;
using namespace model;
using namespace store;
using namespace foundation;

namespace window {

namespace {

using State = SyncStatusView::SyncState;

const char kSpinnerSymbol[] = "arrow.triangle.2.circlepath";

// Cloud symbols of the badge that the shared table may not know yet.
void ensureSymbols()
{
    // The static initialiser runs once per process, however many badges are made. Names the table
    // already has are left alone. The failed state's symbol is not added here, because
    // paintStateIcon() can draw a substitute for it.
    static const bool done = [] {
        if (!Symbols::contains(QStringLiteral("checkmark.icloud")))
            Symbols::add(QStringLiteral("checkmark.icloud"), 0xF160); // cloud-check
        if (!Symbols::contains(QStringLiteral("icloud.slash")))
            Symbols::add(QStringLiteral("icloud.slash"), 0xF164); // cloud-outline-off
        return true;
    }();
    Q_UNUSED(done)
}

// Used for both measuring and drawing the badge text; a different font in one of them would make
// the text miss its reserved width.
QFont shortFont() { return Theme::font(12, QFont::Medium); }

// The state's icon centred in `box`: a symbol, the turning spinner (angle in
// degrees), or for "failed" a cloud outline with an exclamation mark inside.
void paintStateIcon(QPainter &p, const QRectF &box, const State &s, const QColor &color, qreal angle)
{
    // Handled before symbolName() is asked, which has no name for this state. The two translations
    // make the symbol turn about the centre of its box and not about the widget's corner.
    if (s.kind == State::Syncing) {
        p.save();
        p.translate(box.center());
        p.rotate(angle);
        p.translate(-box.center());
        paintSymbol(&p, box, QString::fromLatin1(kSpinnerSymbol), 12, color);
        p.restore();
        return;
    }
    const QString name = SyncStatusView::symbolName(s);
    if (s.kind == State::Failed && !Symbols::contains(name)) {
        paintSymbol(&p, box, QStringLiteral("icloud"), SyncStatusView::symbolSize(s), color);
        // The mark is scaled to the cloud, 13 × 0.62 = about 8, and drawn 8 % of the box height
        // below the centre.
        QFont f = Theme::font(SyncStatusView::symbolSize(s) * 0.62, QFont::Black);
        p.setFont(f);
        p.setPen(color);
        p.drawText(box.translated(0, box.height() * 0.08), Qt::AlignCenter, QStringLiteral("!"));
        return;
    }
    paintSymbol(&p, box, name, SyncStatusView::symbolSize(s), color);
}

qreal iconSide(const State &s)
{
    return Symbols::boxSide(s.kind == State::Syncing ? 12 : SyncStatusView::symbolSize(s));
}

// A state icon as its own widget (popover header); turns while syncing.
class StateIcon : public QWidget
{
public:
    // The state is fixed for the icon's life, so a new state needs a new icon; makeDetail()
    // creates one each time it builds the panel.
    StateIcon(const State &s, QWidget *parent = nullptr) : QWidget(parent), m_state(s)
    {
        // Rounded up, so a fractional box side is not cut off at the edge.
        const int side = int(std::ceil(iconSide(s)));
        setFixedSize(side, side);
        if (s.kind == State::Syncing) {
            m_anim = new QVariantAnimation(this);
            m_anim->setStartValue(0.0);
            m_anim->setEndValue(360.0);
            m_anim->setDuration(1200);
            m_anim->setLoopCount(-1);
            connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                m_angle = v.toReal();
                update();
            });
            m_anim->start();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintStateIcon(p, QRectF(rect()), m_state, SyncStatusView::stateColor(m_state), m_angle);
    }

private:
    State m_state;
    QVariantAnimation *m_anim = nullptr;
    qreal m_angle = 0;
};

} // namespace

// The badge's label: icon and, when the state has one, the short text, 5 apart,
// all in the state's colour.
class BadgeLabel : public QWidget
{
public:
    explicit BadgeLabel(QWidget *parent) : QWidget(parent)
    {
        // Lets clicks pass through to the button below, which opens the detail.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_spin = new QVariantAnimation(this);
        m_spin->setStartValue(0.0);
        // 0 and 360 degrees look the same, so the endless loop has no visible jump.
        m_spin->setEndValue(360.0);
        m_spin->setDuration(1200); // linear, forever, no reversal
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toReal();
            update();
        });
    }

    // refresh() calls this even when the state is unchanged. A spin that is already running
    // carries on from its present angle; any other state stops it and resets the angle, so the
    // next spin starts upright.
    void setState(const State &s)
    {
        m_state = s;
        m_text = SyncStatusView::shortText(s);
        if (s.kind == State::Syncing) {
            if (m_spin->state() != QAbstractAnimation::Running)
                m_spin->start();
        } else {
            m_spin->stop();
            m_angle = 0;
        }
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // Must add up the same parts that paintEvent() draws. With an icon box of 16 and a text 40
        // wide, the width is 16 + 5 + 40 = 61.
        const qreal side = iconSide(m_state);
        qreal w = side, h = side;
        if (!m_text.isEmpty()) {
            const QFontMetricsF fm(shortFont());
            w += 5 + fm.horizontalAdvance(m_text);
            h = std::max(h, fm.height());
        }
        return QSize(int(std::ceil(w)), int(std::ceil(h)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = SyncStatusView::stateColor(m_state);
        const QSize content = sizeHint();
        // Icon and text are centred as one block, so spare width is split between the two outer
        // sides and never opens a gap between them.
        const qreal x0 = (width() - content.width()) / 2.0;
        const qreal side = iconSide(m_state);
        const QRectF box(x0, (height() - side) / 2.0, side, side);
        paintStateIcon(p, box, m_state, color, m_angle);
        if (!m_text.isEmpty()) {
            p.setFont(shortFont());
            p.setPen(color);
            p.drawText(QRectF(box.right() + 5, 0, width() - box.right() - 5, height()),
                       Qt::AlignLeft | Qt::AlignVCenter, m_text);
        }
    }

private:
    State m_state;
    QString m_text;
    QVariantAnimation *m_spin;
    qreal m_angle = 0;
};

// --- derivation ---------------------------------------------------------------

State SyncStatusView::deriveState(bool connected, bool unresolvedError, qint64 activeOperations,
                                     bool showSyncing, int pendingCount, bool showPending)
{
    // The first match wins, so the order of these tests is the ranking of the states. Offline
    // comes before an error: no connection, an unresolved error and 3 unsynced changes give
    // Offline with a count of 3.
    if (!connected)
        return {State::Offline, pendingCount};
    if (unresolvedError)
        return {State::Failed, 0};
    // Until the syncing delay has passed, a running operation falls through to Synced. With 1
    // operation, 4 unsynced changes and showSyncing false, the test below fails too because an
    // operation is active, so a quick sync passes without a flicker.
    if (activeOperations > 0 && showSyncing)
        return {State::Syncing, 0};
    if (pendingCount > 0 && activeOperations <= 0 && showPending)
        return {State::Pending, pendingCount};
    // Also the answer while unsynced changes wait for their delay, so Synced covers "nothing to
    // report yet".
    return {State::Synced, 0};
}

// Counts for the given project at the time of the call. The overload without an argument reads the
// running count held by m_pending.
int SyncStatusView::pendingCount(const Project *project)
{
    return PendingChangeCount::countOf(project);
}

QString SyncStatusView::symbolName(const SyncState &s)
{
    switch (s.kind) {
    case State::Pending: return QStringLiteral("icloud.and.arrow.up");
    case State::Offline: return QStringLiteral("icloud.slash");
    case State::Synced: return QStringLiteral("checkmark.icloud");
    // Empty on purpose: the spinner has its own symbol and is painted on a separate path.
    case State::Syncing: return QString();
    case State::Failed: return QStringLiteral("exclamationmark.icloud");
    }
    return QString();
}

qreal SyncStatusView::symbolSize(const SyncState &s)
{
    switch (s.kind) {
    case State::Synced: return 14;
    case State::Syncing: return 12;
    default: return 13;
    }
}

QColor SyncStatusView::stateColor(const SyncState &s)
{
    switch (s.kind) {
    case State::Pending:
    case State::Offline: return Palette::syncPendingColor.color();
    case State::Synced: return Theme::muted();
    case State::Syncing: return Theme::secondary();
    case State::Failed: return Theme::danger();
    }
    return Theme::muted();
}

QString SyncStatusView::shortText(const SyncState &s)
{
    switch (s.kind) {
    case State::Pending: return Lf("%lld 处未同步", qlonglong(s.count));
    case State::Offline: return L("离线");
    // The empty text has an effect on the layout: refresh() then drops capsule and side padding,
    // and BadgeLabel shows the icon alone.
    case State::Synced: return QString();
    case State::Syncing: return L("同步中");
    case State::Failed: return L("同步失败");
    }
    return QString();
}

QString SyncStatusView::longText(const SyncState &s)
{
    switch (s.kind) {
    case State::Pending: return Ln("%lld 处改动还没传到云端", qlonglong(s.count));
    case State::Offline:
        // Without a count the sentence must not say "0 changes", so a wording without a number is
        // used; the same choice is made in explanation().
        return s.count >= 1 ? Ln("离线：%lld 处改动会在联网后自动同步", qlonglong(s.count))
                            : L("离线：改动会在联网后自动同步");
    case State::Synced: return L("已同步到云端");
    case State::Syncing: return L("正在同步…");
    case State::Failed: return L("同步失败");
    }
    return QString();
}

QString SyncStatusView::explanation(const SyncState &s, const std::optional<QString> &lastError)
{
    switch (s.kind) {
    case State::Pending:
        return Ln("%lld 处改动还没传到云端，会自动重试；也可以立即同步。", qlonglong(s.count));
    case State::Offline:
        return s.count >= 1 ? Ln("现在没有网络。%lld 处改动已保存在本机，联网后自动同步。", qlonglong(s.count))
                            : L("现在没有网络。改动会先保存在本机，联网后自动同步。");
    case State::Synced: return L("这个项目的改动都已保存到云端，其他设备和成员能看到最新内容。");
    case State::Syncing: return L("正在把改动传到云端。");
    case State::Failed: {
        if (!lastError)
            return L("有改动没能传到云端，可以立即同步重试。");
        // Removes a leading cross and space from the stored error: "✗ timeout" becomes "timeout".
        // A text that does not start with them is shown whole.
        const QString prefix = QStringLiteral("\u2717 ");
        return lastError->startsWith(prefix) ? lastError->mid(prefix.size()) : *lastError;
    }
    }
    return QString();
}

QString SyncStatusView::relativeText(const QDateTime &time, const QDateTime &now)
{
    // A time in the future gives a negative difference and so reads as "just now", like anything
    // under a minute.
    const qint64 secs = time.secsTo(now);
    if (secs < 60)
        return L("刚刚");
    // Each of these is the whole span in that unit, rounded down, not a remainder. 90 minutes give
    // 1 hour, 29 days give 4 weeks, 364 days give 12 months and 365 days give 1 year.
    const qint64 mins = secs / 60, hours = secs / 3600, days = secs / 86400;
    enum Unit { Minute, Hour, Day, Week, Month, Year } unit;
    qint64 n;
    if (hours < 1) { unit = Minute; n = mins; }
    else if (days < 1) { unit = Hour; n = hours; }
    else if (days < 7) { unit = Day; n = days; }
    else if (days < 30) { unit = Week; n = days / 7; }
    else if (days < 365) { unit = Month; n = std::max<qint64>(1, days / 30); }
    else { unit = Year; n = days / 365; }

    const QString code = localization::resolvedCode();
    if (code == QLatin1String("zh-Hans")) {
        static const char *const u[] = {"分钟", "小时", "天", "周", "个月", "年"};
        return QString::number(n) + QString::fromUtf8(u[unit]) + QStringLiteral("前");
    }
    // Traditional Chinese sets a space after the number and Simplified does not: "3 小時前" against
    // "3小时前".
    if (code == QLatin1String("zh-Hant")) {
        static const char *const u[] = {"分鐘", "小時", "天", "週", "個月", "年"};
        return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(u[unit]) + QStringLiteral("前");
    }
    // The wording for every other language code is English, with an "s" unless the number is 1: "1
    // day ago", "2 days ago".
    static const char *const u[] = {"minute", "hour", "day", "week", "month", "year"};
    return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(u[unit])).arg(n == 1 ? "" : "s");
}

// --- the badge ------------------------------------------------------------------

SyncStatusView::SyncStatusView(Project *project, QWidget *parent, SyncStatus *sync,
                                     SyncConnectivity *connectivity)
    : GhostButton(parent),
      m_project(project),
      m_sync(sync ? sync : &SyncStatus::instance()),
      m_connectivity(connectivity ? connectivity : &SyncConnectivity::instance())
{
    // By now a null sync or connectivity argument has been replaced by the shared instance, so the
    // connections below need no null checks.
    ensureSymbols();
    setObjectName(QStringLiteral("MacSyncStatusView"));
    m_label = new BadgeLabel(this);
    setLabelWidget(m_label);
    setCursor(Qt::ArrowCursor);

    // Precise (delay timers are): a coarse timer may fire up to 5 % early,
    // and the pending and syncing states must not show before their delays
    // have passed.
    m_pendingTimer = new foundation::DelayTimer(this);
    connect(m_pendingTimer, &foundation::DelayTimer::timeout, this, [this] {
        // The flag alone shows nothing: deriveState() also wants a count above 0 and no running
        // operation.
        m_showPending = true;
        refresh();
    });
    m_activityTimer = new foundation::DelayTimer(this);
    connect(m_activityTimer, &foundation::DelayTimer::timeout, this, [this] {
        // Asked again when the wait ends, so the flag is not set for operations that have finished
        // in the meantime.
        m_showSyncing = m_sync->activeOperations() > 0;
        refresh();
    });

    m_popover = new Popover(this, Popover::Edge::Bottom, Popover::Alignment::Trailing,
                               [this] { return makeDetail(); });
    connect(this, &QAbstractButton::clicked, this, [this] { setDetailShown(!isDetailShown()); });

    auto changed = [this] { refresh(); };
    // A new error text (another failure, or the same one worded in a new
    // language) replaces the one an open detail shows.
    connect(m_sync, &SyncStatus::lastErrorChanged, this, [this] {
        // Read before refresh(), which overwrites m_state. From Failed to Failed refresh() sees no
        // change and leaves the popover alone, so it is renewed here; when the kind did change,
        // refresh() has already done it.
        const bool failedBefore = m_state.kind == SyncState::Failed;
        refresh();
        if (failedBefore && m_state.kind == SyncState::Failed && m_popover->isPresented())
            m_popover->refresh();
    });
    connect(m_sync, &SyncStatus::lastErrorAtChanged, this, changed);
    // The open detail's last-sync line tells the newest success (a quick
    // sync leaves the state as it was, so refresh() would not renew it).
    connect(m_sync, &SyncStatus::lastSuccessAtChanged, this, [this] {
        const SyncState before = m_state;
        refresh();
        if (m_state == before && m_popover->isPresented())
            m_popover->refresh();
    });
    connect(m_sync, &SyncStatus::hasUnresolvedErrorChanged, this, changed);
    connect(m_sync, &SyncStatus::activeOperationsChanged, this, [this] {
        // Called here as well as in refresh(), which skips it while the badge is hidden.
        // Operations that end out of sight thus still clear m_showSyncing.
        restartActivityDelay(false);
        refresh();
    });
    connect(m_connectivity, &SyncConnectivity::isConnectedChanged, this, changed);
    // Counted from the store's row signals: no connection per shot.
    m_pending = new PendingChangeCount(project, this);
    connect(m_pending, &PendingChangeCount::countChanged, this, changed);
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { m_label->update(); });
    // Must follow the creation of label, timers, popover and m_pending, which refresh() and
    // syncState() use unchecked.
    refresh();
}

SyncStatusView::~SyncStatusView() = default;

SyncStatusView::SyncState SyncStatusView::syncState() const
{
    return deriveState(m_connectivity->isConnected(), m_sync->hasUnresolvedError(), m_sync->activeOperations(),
                       m_showSyncing, pendingCount(), m_showPending);
}

// A wait already running keeps its old length; the new values count from the next start of a
// timer.
void SyncStatusView::setDelays(int syncingMs, int pendingMs)
{
    m_syncingDelay = syncingMs;
    m_pendingDelay = pendingMs;
}

// The key says whether there is at least one unsynced change, not how many. Going from 1 to 5
// leaves it true and the timer untouched, so the delay runs from the first change and steady
// editing cannot put it off for ever.
void SyncStatusView::restartPendingDelay(bool force)
{
    const bool key = pendingCount() >= 1;
    // An empty key equals neither true nor false, so the first call after construction or hiding
    // gets past this test even without force.
    if (!force && m_pendingKey == key)
        return;
    m_pendingKey = key;
    m_pendingTimer->stop();
    // Starting the wait does not clear m_showPending. A badge hidden while pending and shown again
    // with changes left therefore shows Pending at once.
    if (key)
        m_pendingTimer->start(m_pendingDelay);
    else
        m_showPending = false;
}

// Works like the pending delay, with running operations as the key. A second operation that starts
// before the first ends does not lengthen the wait: overlapping ones count as one stretch.
void SyncStatusView::restartActivityDelay(bool force)
{
    const bool key = m_sync->activeOperations() >= 1;
    if (!force && m_activityKey == key)
        return;
    m_activityKey = key;
    m_activityTimer->stop();
    if (key)
        m_activityTimer->start(m_syncingDelay);
    else
        m_showSyncing = false;
}

void SyncStatusView::showEvent(QShowEvent *e)
{
    GhostButton::showEvent(e);
    // Forced, because hiding stopped the timers. The unforced calls inside refresh() then find the
    // keys up to date and do not start the waits a second time.
    restartPendingDelay(true);
    restartActivityDelay(true);
    refresh();
}

void SyncStatusView::hideEvent(QHideEvent *e)
{
    // Leaving the screen cancels both waits; a cancelled wait changes no flag.
    m_pendingTimer->stop();
    m_activityTimer->stop();
    // Forgetting the keys makes the next restart act even if the counts are the same as before
    // hiding.
    m_pendingKey.reset();
    m_activityKey.reset();
    GhostButton::hideEvent(e);
}

void SyncStatusView::changeEvent(QEvent *e)
{
    GhostButton::changeEvent(e);
    if (e->type() != QEvent::LanguageChange)
        return;
    refresh();
    // Needed besides refresh(), which compares the old and new short texts in the language now set
    // and so cannot notice that the language changed.
    if (m_popover->isPresented())
        m_popover->refresh();
}

void SyncStatusView::refresh()
{
    // Comes before syncState(), since these calls may clear the flags it reads. While hidden, no
    // wait is started from here.
    if (isVisible()) {
        restartPendingDelay(false);
        restartActivityDelay(false);
    }
    const SyncState s = syncState();
    const bool hasText = !shortText(s).isEmpty();
    setToolTip(ui::plainToolTip(longText(s)));
    setAccessibleName(longText(s));
    setCapsule(hasText);
    setPadding(QMargins(hasText ? 9 : 0, 0, hasText ? 9 : 0, 0));
    m_label->setState(s);
    // Drops the sizes the layout has cached for the previous text, so that the minimum size set
    // below is measured from the new one.
    if (layout())
        layout()->invalidate();
    // Never narrower than its icon and text: beside a long title in a
    // narrow window the title gives way, and the state still reads whole.
    setMinimumSize(sizeHint());
    updateGeometry();
    // Compares with the state of the last refresh, so m_state may be replaced only after this. An
    // unchanged state leaves an open popover as it is and does not rebuild it at each signal.
    const bool changed = s != m_state || shortText(s) != shortText(m_state);
    m_state = s;
    if (changed && m_popover->isPresented())
        m_popover->refresh();
    update();
}

QSize SyncStatusView::sizeHint() const
{
    // The floor of 28 × 28 gives the badge a usable click area when it is just an icon.
    return GhostButton::sizeHint().expandedTo(QSize(28, 28));
}

bool SyncStatusView::isDetailShown() const
{
    return m_popover->isPresented();
}

void SyncStatusView::setDetailShown(bool shown)
{
    m_popover->setPresented(shown);
}

// Carries out no sync itself: it clears the stored error and its time, closes the detail and then
// posts kvRefresh on the notification bus.
void SyncStatusView::syncNow()
{
    m_sync->setLastError(std::nullopt);
    m_sync->setLastErrorAt(std::nullopt);
    setDetailShown(false);
    NotificationBus::instance().post(QString::fromLatin1(notes::kvRefresh), QStringLiteral("user"));
}

// Builds a new panel from the state at the time of the call. It is returned without a parent, so
// the caller has to take ownership.
QWidget *SyncStatusView::makeDetail() const
{
    const SyncState s = syncState();
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("syncDetail"));
    panel->setFixedWidth(260);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(14, 14, 14, 14);
    v->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(7);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new StateIcon(s, panel), 0, Qt::AlignVCenter);
    // Synced has no short text, so the title would be empty without this exception.
    auto *title = new QLabel(s.kind == State::Synced ? L("已同步到云端") : shortText(s), panel);
    title->setObjectName(QStringLiteral("detailTitle"));
    styleLabel(title, Theme::font(13, QFont::DemiBold), Palette::ink);
    header->addWidget(title, 1, Qt::AlignVCenter);
    v->addLayout(header);

    auto *explain = new QLabel(explanation(s, m_sync->lastError()), panel);
    explain->setObjectName(QStringLiteral("detailExplanation"));
    styleLabel(explain, Theme::font(12), Palette::secondary);
    explain->setWordWrap(true);
    v->addWidget(explain);

    // Without a successful sync so far the line and its timer are not created.
    if (const auto success = m_sync->lastSuccessAt()) {
        auto *line = new QLabel(panel);
        line->setObjectName(QStringLiteral("detailLastSync"));
        styleLabel(line, Theme::font(11), Palette::muted);
        // The lambda keeps its own copy of the time, so the timer moves the wording on but not the
        // moment it refers to. A newer success reaches the panel by a rebuild, through
        // lastSuccessAtChanged.
        const QDateTime at = *success;
        auto fill = [line, at] { line->setText(Lf("上次同步：%@", SyncStatusView::relativeText(at))); };
        fill();
        // While the popover is open the relative time advances every 30 s.
        auto *tick = new QTimer(line);
        tick->setInterval(30000);
        QObject::connect(tick, &QTimer::timeout, line, fill);
        tick->start();
        v->addWidget(line);
    }

    // Offline the panel has no button, and its explanation says that syncing resumes with the
    // connection.
    if (m_connectivity->isConnected()) {
        auto *button = new GhostButton(panel);
        button->setObjectName(QStringLiteral("syncNowButton"));
        button->setActive(true);
        button->setCapsule(false);
        button->setLabel(L("立即同步"), Theme::font(12, QFont::Medium), Palette::ink);
        button->setFixedHeight(26);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *self = const_cast<SyncStatusView *>(this);
        QPointer<SyncStatusView> guard(self);
        QObject::connect(button, &QAbstractButton::clicked, panel, [guard] {
            // Put off to the next turn of the event loop, because syncNow() closes the popover
            // that holds this button while its clicked signal is still being handled. The guard is
            // tested in both steps, as the badge may be destroyed before either runs.
            if (guard)
                QTimer::singleShot(0, guard, [guard] { if (guard) guard->syncNow(); });
        });
        v->addWidget(button);
    }
    return panel;
}

Project *SyncStatusView::project() const
{
    return m_project;
}

int SyncStatusView::pendingCount() const
{
    return m_pending->count();
}

} // namespace window

#include "moc_SyncStatusView.cpp"
