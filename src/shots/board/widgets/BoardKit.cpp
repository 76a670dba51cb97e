/*
 * Shared helpers for the board's widgets: extra symbols, menu conversion, fonts and the image
 * lightbox. The helpers keep no state between calls apart from a flag that makes the symbol
 * registration run once. The lightbox is tied to its shot by signal connections, so it updates
 * itself after it has been returned.
 */
#include "shots/board/widgets/BoardKit.h"

#include "foundation/Localization.h"
#include "media/widgets/ImageLightbox.h"
#include "model/Shot.h"
#include "shots/board/CardTexts.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Symbols.h"

#include <QPointer>

namespace shots::board {

void ensureBoardSymbols()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!ui::Symbols::contains(QStringLiteral("checklist")))
        ui::Symbols::add(QStringLiteral("checklist"), 0xF5C7); // playlist-check
    if (!ui::Symbols::contains(QStringLiteral("arrow.down.to.line")))
        ui::Symbols::add(QStringLiteral("arrow.down.to.line"), 0xF1DA); // download
}

// Converts depth first: a submenu's rows go through this same function before its entry is made,
// so nesting may be of any depth. The order of the rows is kept, and an empty list gives an empty
// menu.
QList<ui::MenuEntry> toMenuEntries(const QList<MenuRow> &rows)
{
    QList<ui::MenuEntry> out;
    for (const MenuRow &r : rows) {
        switch (r.kind) {
        case MenuRow::Kind::Divider:
            out << ui::MenuEntry::makeDivider();
            break;
        case MenuRow::Kind::Submenu:
            out << ui::MenuEntry::makeSubmenu(r.title, toMenuEntries(r.submenu), r.dot);
            break;
        case MenuRow::Kind::Action:
            out << ui::MenuEntry::makeAction(r.title, r.action, r.dot, r.destructive);
            break;
        }
    }
    return out;
}

QFont boardFont(double points, QFont::Weight weight, double tracking)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Sans CJK TC")});
    f.setPixelSize(qMax(1, qRound(points)));
    f.setWeight(weight);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

media::ImageLightbox *shotLightbox(model::Shot *shot, std::function<void()> onClose, int start)
{
    auto *box = new media::ImageLightbox(imagePaths(*shot), foundation::Lf("镜号 %@", shot->shotNumber()),
                                         std::move(onClose), start);
    const auto follow = [box, shot] { box->setPaths(imagePaths(*shot)); };
    // With the box as context object, these connections end when the box or the shot is destroyed,
    // so the raw shot pointer in follow is not used after either is gone. retitle also runs on a
    // language change, which can come after the shot is deleted, hence its QPointer.
    QObject::connect(shot, &model::Shot::refImagePathsChanged, box, follow);
    QObject::connect(shot, &model::Shot::refImagePathChanged, box, follow);
    // The title is made again in the language in use and with the number
    // the shot has now.
    const auto retitle = [box, ref = QPointer<model::Shot>(shot)] {
        if (ref)
            box->setTitle(foundation::Lf("镜号 %@", ref->shotNumber()));
    };
    QObject::connect(shot, &model::Shot::shotNumberChanged, box, retitle);
    ui::followLanguage(box, retitle);
    return box;
}

} // namespace shots::board
