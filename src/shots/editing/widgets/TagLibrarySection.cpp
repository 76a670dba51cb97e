/*
 * Builds a settings panel: a fixed explanation label above a group of rows that is thrown away and
 * built again when the hidden tags, their loaded state, the language or the running restore
 * changes. The library holds the tag data; the widget keeps the tag being restored and pointers
 * into the current group. A click reaches restore(), which records the tag, rebuilds and starts a
 * coroutine. When the library answers, the coroutine clears the tag, rebuilds once more and then
 * reports the outcome.
 */
#include "shots/editing/widgets/TagLibrarySection.h"

#include "cloudsync/ShotTagLibrary.h"
#include "foundation/Localization.h"
#include "ui/theme/FloatingMenuHandle.h" // SettingsControls.h needs the complete type
#include "ui/controls/SettingsControls.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace shots::editing {

namespace {

const char *explanationKey = "输入标签时，只会推荐项目里正在使用的标签和 A-Roll、B-Roll；输入文字后也会推荐你其他项目里正在使用的匹配标签。在候选里点「×」可以不再推荐某个标签，已经打在镜头上的标签不受影响。";

QLabel *mutedLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(Theme::font(13));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Theme::muted());
    label->setPalette(pal);
    return label;
}

// Parameters are taken by value because the coroutine frame must keep them across the co_await.
// The section and the library can be destroyed while it is suspended, hence the QPointers. A
// library already gone skips the call and counts as a failure.
QCoro::Task<> runRestore(QPointer<TagLibrarySection> section, QPointer<cloudsync::ShotTagLibrary> library,
                         QString tag, std::function<void(std::function<QString()>)> onToast,
                         std::function<void(TagLibrarySection *)> done)
{
    bool ok = false;
    if (library)
        ok = co_await library->unhide(tag);
    // Runs on failure too, otherwise the buttons would stay disabled. The toast below does not
    // depend on the section, so the outcome is told even after the panel is closed.
    if (section)
        done(section);
    // Worded as it shows: a language chosen meanwhile rewords it.
    if (onToast && ok)
        onToast([tag] { return Lf("已恢复推荐「%@」", tag); });
    else if (onToast)
        onToast([] { return L("恢复失败，请稍后重试"); });
}

} // namespace

TagLibrarySection::TagLibrarySection(std::function<void(std::function<QString()>)> onToast,
                                     cloudsync::ShotTagLibrary *library,
                                     QWidget *parent)
    : QWidget(parent)
    , m_onToast(std::move(onToast))
    , m_library(library)
    , m_explanation(mutedLabel(L(explanationKey)))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);
    m_layout->addWidget(m_explanation);
    auto &lib = this->library();
    // Both signals are needed: the list can stay empty while the loaded flag flips, and the
    // placeholder text depends on that flag.
    connect(&lib, &cloudsync::ShotTagLibrary::hiddenEntriesChanged, this, &TagLibrarySection::rebuild);
    connect(&lib, &cloudsync::ShotTagLibrary::hiddenLoadedChanged, this, &TagLibrarySection::rebuild);
    rebuild();
}

TagLibrarySection::~TagLibrarySection() = default;

cloudsync::ShotTagLibrary &TagLibrarySection::library() const
{
    return m_library ? *m_library : cloudsync::ShotTagLibrary::instance();
}

void TagLibrarySection::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The first show starts the load; later shows of the same widget do not repeat it.
    if (!m_loadStarted) {
        m_loadStarted = true;
        library().loadHidden(true);
    }
}

void TagLibrarySection::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        m_explanation->setText(L(explanationKey));
        rebuild();
    }
    QWidget::changeEvent(e);
}

void TagLibrarySection::rebuild()
{
    if (m_group) {
        m_layout->removeWidget(m_group);
        // A click on a button in this group leads here through restore(), so deleting at once
        // would destroy the button inside its own handler.
        m_group->deleteLater();
    }
    m_buttons.clear();
    m_empty = nullptr;
    m_group = new SettingsGroup(L("已隐藏的标签"));
    const auto entries = library().hiddenEntries();
    if (entries.isEmpty()) {
        m_empty = mutedLabel(library().hiddenLoaded() ? L("没有隐藏的标签。") : L("加载中…"));
        m_empty->setContentsMargins(0, 14, 0, 14);
        m_group->addRow(m_empty);
    } else {
        for (int i = 0; i < entries.size(); ++i) {
            const QString tag = entries.at(i).tag;
            QPointer<TagLibrarySection> self(this);
            auto *button = new SettingsButton(L("恢复推荐"), std::nullopt, [self, tag] {
                if (self)
                    self->restore(tag);
            });
            // With tags A and B listed and A being restored, A is busy and disabled while B is
            // just disabled.
            button->setBusy(m_restoring && *m_restoring == tag);
            button->setEnabled(!m_restoring);
            m_buttons.append({tag, button});
            m_group->addRow(new SettingsRow(tag, button, {}, i == entries.size() - 1));
        }
    }
    m_layout->addWidget(m_group);
}

void TagLibrarySection::restore(const QString &tag)
{
    if (m_restoring)
        return;
    // Set before the rebuild, which reads it to decide the state of the new buttons.
    m_restoring = tag;
    rebuild();
    runRestore(this, m_library ? m_library : QPointer<cloudsync::ShotTagLibrary>(&library()), tag, m_onToast,
               [](TagLibrarySection *s) {
                   s->m_restoring.reset();
                   s->rebuild();
               });
}

SettingsButton *TagLibrarySection::buttonFor(const QString &tag) const
{
    for (const auto &[t, b] : m_buttons) {
        if (t == tag)
            return b;
    }
    return nullptr;
}

QString TagLibrarySection::emptyText() const
{
    return m_empty ? m_empty->text() : QString();
}

} // namespace shots::editing

#include "moc_TagLibrarySection.cpp"
