#pragma once

// One shot as a PNG card image: a card 420 pt wide (the first reference image
// framed in the project's aspect on top, number, status, facts, texts, custom
// values, tags and a footer below), drawn in fixed colours and rendered at
// three times its size (1260 px wide), saved where the user picks.
//
// The shot's values are taken on the main thread (ShotCardSnapshot); the
// cover image is loaded, the card drawn and the PNG encoded off the main
// thread. Only one save dialog is open at a time: an export that would open
// a second one while the first is shown ends without a dialog. A failed
// render, encoding or write is reported (failed()); a cancelled dialog ends
// quietly.

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; class Shot; }

namespace shots::board {

// Everything the card draws, as plain values (may cross threads).
struct ShotCardSnapshot
{
    double ratio = 16.0 / 9.0;
    QString title;        // "镜头 %@"
    QString statusLabel;
    QColor statusColor;
    QString metaLine;     // empty: no meta line
    QList<QPair<QString, QString>> sections; // label, value
    QString footer;       // "%@ · Velotide"
    QString noCoverText;  // "无参考图"
    std::optional<QString> coverPath;
    QImage cover;         // null: "无参考图"

    static ShotCardSnapshot capture(const model::Shot &shot, const model::Project *project);
};

// The card's fixed colours.
namespace cardColors {
inline QColor ink() { return QColor(28, 28, 30); }
inline QColor muted() { return QColor(138, 138, 142); }
inline QColor cardBackground() { return QColor(255, 255, 255); }
inline QColor thumbBackground() { return QColor(240, 239, 234); }
inline QColor hair() { return QColor(230, 228, 222); }
} // namespace cardColors

// Measures of a card in points.
struct ShotCardGeometry
{
    static constexpr double width = 420;
    double pictureHeight = 0;
    double textHeight = 0;
    double height() const { return pictureHeight + textHeight; }
};
ShotCardGeometry measureShotCard(const ShotCardSnapshot &card);
// The card at `scale` (3: 1260 px wide; the height rounded up). Thread-safe.
QImage renderShotCard(const ShotCardSnapshot &card, double scale = 3.0);

// "%@-镜头%@.png" with the project name (or "镜头" without a project) and the
// shot number, made safe as a file name: "/", "\", NUL and control
// characters become "_", and leading dots are dropped; nothing else changes
// (foundation::text::safeFileName, the rule every export shares).
QString shotCardFileName(const model::Shot &shot, const model::Project *project);

class ShotCardExporter : public QObject
{
    Q_OBJECT
public:
    // Asks where to save: the suggested file name in, the chosen path out
    // (none when cancelled). The widgets install a save dialog.
    using Chooser = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;

    static ShotCardExporter &instance();
    explicit ShotCardExporter(QObject *parent = nullptr);

    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    bool isDialogOpen() const { return m_dialogOpen; }

    enum class Outcome { Saved, Cancelled, Busy, RenderFailed, WriteFailed, NoChooser };
    // The whole export: cover, render, encode, ask, write.
    QCoro::Task<Outcome> exportShotCard(model::Shot *shot, model::Project *project);
    // Starts an export without waiting for it.
    void start(model::Shot *shot, model::Project *project);
    // The text of the last failure in the interface language of the moment
    // (an alert that shows it says it anew when the language changes);
    // empty before any failure.
    QString failureMessage() const { return m_failureWording ? m_failureWording() : QString(); }

Q_SIGNALS:
    void dialogOpenChanged(bool open);
    void saved(const QString &path);
    // A render, encoding or write failed: the text to show.
    void failed(const QString &message);

private:
    void fail(std::function<QString()> wording);

    Chooser m_chooser;
    bool m_dialogOpen = false;
    std::function<QString()> m_failureWording;
};

} // namespace shots::board
