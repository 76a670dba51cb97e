#pragma once

// The tags section of the settings: how suggestions work, and the tags the
// user hid from suggestions, each with "恢复推荐" (restore). Loads the hidden
// tags afresh when shown; one restore at a time (every restore button is
// disabled while one runs, the running one shows its busy state); the
// outcome is told through the toast callback.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
namespace cloudsync { class ShotTagLibrary; }
namespace ui { class SettingsButton; class SettingsGroup; }

namespace shots::editing {

class TagLibrarySection : public QWidget
{
    Q_OBJECT
public:
    // Null library: the shared one.
    // `onToast` takes the outcome's wording (it follows the language).
    explicit TagLibrarySection(std::function<void(std::function<QString()>)> onToast,
                               cloudsync::ShotTagLibrary *library = nullptr,
                               QWidget *parent = nullptr);
    ~TagLibrarySection() override;

    std::optional<QString> restoring() const { return m_restoring; }
    void restore(const QString &tag);
    // The restore button of a tag's row, or null.
    ui::SettingsButton *buttonFor(const QString &tag) const;
    // The text shown instead of rows ("加载中…", "没有隐藏的标签。"), empty when rows show.
    QString emptyText() const;

protected:
    void showEvent(QShowEvent *) override;
    void changeEvent(QEvent *) override;

private:
    cloudsync::ShotTagLibrary &library() const;
    void rebuild();

    std::function<void(std::function<QString()>)> m_onToast;
    QPointer<cloudsync::ShotTagLibrary> m_library;
    std::optional<QString> m_restoring;
    QLabel *m_explanation;
    ui::SettingsGroup *m_group = nullptr;
    QVBoxLayout *m_layout;
    QLabel *m_empty = nullptr;
    QList<QPair<QString, ui::SettingsButton *>> m_buttons;
    bool m_loadStarted = false;
};

} // namespace shots::editing
