#include "ui/theme/Symbols.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

namespace ui {

namespace {

// Symbol name -> codepoint in Material Design Icons 1.6.50 (icon name after //).
struct SymbolEntry
{
    const char *name;
    char32_t codepoint;
};

const SymbolEntry kTable[] = {
    {"checkmark", 0xF12C}, // check
    {"checkmark.circle", 0xF5E1}, // check-circle-outline
    {"checkmark.circle.fill", 0xF5E0}, // check-circle
    {"chevron.down", 0xF140}, // chevron-down
    {"chevron.up", 0xF143}, // chevron-up
    {"chevron.left", 0xF141}, // chevron-left
    {"chevron.right", 0xF142}, // chevron-right
    {"chevron.up.chevron.down", 0xF54F}, // unfold-more
    {"xmark", 0xF156}, // close
    {"xmark.circle.fill", 0xF159}, // close-circle
    {"xmark.circle", 0xF15A}, // close-circle-outline
    {"calendar", 0xF0ED}, // calendar
    {"clock", 0xF150}, // clock
    {"envelope", 0xF1F0}, // email-outline
    {"envelope.fill", 0xF1EE}, // email
    {"lock", 0xF341}, // lock-outline
    {"lock.fill", 0xF33E}, // lock
    {"iphone", 0xF120}, // cellphone-iphone
    {"eye", 0xF208}, // eye
    {"eye.slash", 0xF209}, // eye-off
    {"arrow.left", 0xF04D}, // arrow-left
    {"arrow.right", 0xF054}, // arrow-right
    {"arrow.up", 0xF05D}, // arrow-up
    {"arrow.down", 0xF045}, // arrow-down
    {"arrow.clockwise", 0xF450}, // refresh
    {"arrow.triangle.2.circlepath", 0xF4E6}, // sync
    {"arrow.uturn.backward", 0xF54C}, // undo
    {"arrow.uturn.forward", 0xF44E}, // redo
    {"plus", 0xF415}, // plus
    {"minus", 0xF374}, // minus
    {"plus.circle", 0xF419}, // plus-circle-outline
    {"plus.circle.fill", 0xF417}, // plus-circle
    {"minus.circle", 0xF377}, // minus-circle-outline
    {"trash", 0xF1C0}, // delete
    {"magnifyingglass", 0xF349}, // magnify
    {"minus.magnifyingglass", 0xF34A}, // magnify-minus
    {"plus.magnifyingglass", 0xF34B}, // magnify-plus
    {"ellipsis", 0xF1D8}, // dots-horizontal
    {"ellipsis.vertical", 0xF1D9}, // dots-vertical
    {"exclamationmark.triangle", 0xF026}, // alert
    {"exclamationmark.circle", 0xF5D6}, // alert-circle-outline
    {"info.circle", 0xF2FD}, // information-outline
    {"questionmark.circle", 0xF2D7}, // help-circle
    {"person", 0xF013}, // account-outline
    {"person.fill", 0xF004}, // account
    {"person.2", 0xF00F}, // account-multiple-outline
    {"person.crop.circle", 0xF009}, // account-circle
    {"person.badge.plus", 0xF014}, // account-plus
    {"person.badge.minus", 0xF00D}, // account-minus
    {"crown", 0xF1A5}, // crown
    {"checkmark.shield.fill", 0xF498}, // shield
    {"gearshape", 0xF493}, // settings
    {"icloud", 0xF163}, // cloud-outline
    {"icloud.and.arrow.up", 0xF167}, // cloud-upload
    {"icloud.and.arrow.down", 0xF162}, // cloud-download
    {"wifi.slash", 0xF5AA}, // wifi-off
    {"photo", 0xF2E9}, // image
    {"photo.on.rectangle", 0xF2F9}, // image-multiple
    {"folder", 0xF24B}, // folder
    {"doc", 0xF224}, // file-outline
    {"doc.text", 0xF219}, // file-document
    {"link", 0xF337}, // link
    {"square.and.arrow.up", 0xF207}, // export
    {"square.and.arrow.down", 0xF1DA}, // download
    {"doc.on.doc", 0xF18F}, // content-copy
    {"star", 0xF4D2}, // star-outline
    {"star.fill", 0xF4CE}, // star
    {"heart", 0xF2D5}, // heart-outline
    {"heart.fill", 0xF2D1}, // heart
    {"mappin", 0xF34E}, // map-marker
    {"mappin.and.ellipse", 0xF34E}, // map-marker
    {"map", 0xF34D}, // map
    {"phone", 0xF3F2}, // phone
    {"pencil", 0xF3EB}, // pencil
    {"square.and.pencil", 0xF3ED}, // pencil-box-outline
    {"camera", 0xF100}, // camera
    {"film", 0xF230}, // filmstrip
    {"video", 0xF567}, // video
    {"play.fill", 0xF40A}, // play
    {"pause.fill", 0xF3E4}, // pause
    {"tag", 0xF4FC}, // tag-outline
    {"tag.fill", 0xF4F9}, // tag
    {"line.3.horizontal.decrease", 0xF232}, // filter
    {"line.3.horizontal", 0xF35C}, // menu
    {"arrow.up.arrow.down", 0xF4E2}, // swap-vertical
    {"bell", 0xF09C}, // bell-outline
    {"bell.fill", 0xF09A}, // bell
    {"house", 0xF2DC}, // home
    {"square.grid.2x2", 0xF570}, // view-grid
    {"list.bullet", 0xF279}, // format-list-bulleted
    {"bubble.left", 0xF182}, // comment-outline
    {"bubble.left.fill", 0xF17A}, // comment
    {"circle.fill", 0xF12F}, // checkbox-blank-circle
    {"circle", 0xF130}, // checkbox-blank-circle-outline
    {"sun.max", 0xF599}, // weather-sunny
    {"moon", 0xF594}, // weather-night
    {"circle.lefthalf.filled", 0xF50E}, // theme-light-dark
    {"printer", 0xF42A}, // printer
    {"pin", 0xF403}, // pin
    {"paperclip", 0xF3E2}, // paperclip
    {"lightbulb", 0xF336}, // lightbulb-outline
    {"flag", 0xF23B}, // flag
    {"globe", 0xF1E7}, // earth
    {"at", 0xF065}, // at
    {"tray", 0xF2FB}, // inbox
    {"slider.horizontal.3", 0xF62E}, // tune
    {"arrow.up.left.and.arrow.down.right", 0xF616}, // arrow-expand
    {"timer", 0xF51B}, // timer
    {"briefcase", 0xF0D6}, // briefcase
    {"square", 0xF131}, // checkbox-blank-outline
    {"checkmark.square.fill", 0xF132}, // checkbox-marked
    {"return", 0xF311}, // keyboard-return
    {"cursorarrow", 0xF1B4}, // cursor-default
    {"paintpalette", 0xF3D8}, // palette
    {"calendar.badge.clock", 0xF0F0}, // calendar-clock
    {"play.circle", 0xF40D}, // play-circle-outline
    {"sparkles", 0xF068}, // auto-fix
    {"bell.slash", 0xF09B}, // bell-off
    {"person.slash", 0xF012}, // account-off
    {"play.rectangle", 0xF40B}, // play-box-outline
    {"film.stack", 0xF381}, // movie
    {"tablecells", 0xF4F1}, // table-large
    {"doc.on.clipboard", 0xF192}, // content-paste
    {"exclamationmark.triangle.fill", 0xF026}, // alert
    {"person.3", 0xF00E}, // account-multiple
    {"paperplane", 0xF48A}, // send
    {"lock.shield", 0xF483}, // security
    {"checkmark.seal.fill", 0xF565}, // verified
    {"envelope.badge", 0xF5EF}, // email-open-outline
    {"arrow.up.right", 0xF05C}, // arrow-top-right
};

QHash<QString, char32_t> &table()
{
    static QHash<QString, char32_t> t = [] {
        QHash<QString, char32_t> h;
        for (const SymbolEntry &e : kTable)
            h.insert(QString::fromLatin1(e.name), e.codepoint);
        return h;
    }();
    return t;
}

// The glyphs of this font fill about two thirds of the em box; scaling the em
// by this factor makes a glyph look as large as text of the same size.
constexpr qreal kEmScale = 1.3;

} // namespace

char32_t Symbols::glyph(const QString &name)
{
    return table().value(name, 0);
}

QStringList Symbols::names()
{
    QStringList out = table().keys();
    out.sort();
    return out;
}

void Symbols::add(const QString &name, char32_t codepoint)
{
    table().insert(name, codepoint);
}

QString Symbols::fontFamily()
{
    static const QString family = [] {
        const char *paths[] = {
            "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf",
        };
        for (const char *p : paths) {
            if (!QFile::exists(QString::fromLatin1(p)))
                continue;
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(p));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                return families.first();
        }
        // Installed as a system font under its own name.
        return QStringLiteral("Material Design Icons");
    }();
    return family;
}

QFont Symbols::font(qreal pointSize)
{
    QFont f(fontFamily());
    f.setPixelSize(qMax(1, qRound(pointSize * kEmScale)));
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

qreal Symbols::boxSide(qreal pointSize)
{
    return qMax<qreal>(1, qRound(pointSize * kEmScale));
}

QPixmap Symbols::pixmap(const QString &name, qreal pointSize, const QColor &color,
                           qreal devicePixelRatio)
{
    const qreal side = boxSide(pointSize);
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pm(QSize(qCeil(side * dpr), qCeil(side * dpr)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRectF(0, 0, side, side), name, pointSize, color);
    p.end();
    return pm;
}

QIcon Symbols::icon(const QString &name, qreal pointSize, const QColor &color)
{
    QIcon icon;
    icon.addPixmap(pixmap(name, pointSize, color, 1.0));
    icon.addPixmap(pixmap(name, pointSize, color, 2.0));
    return icon;
}

void Symbols::paint(QPainter *painter, const QRectF &rect, const QString &name,
                       qreal pointSize, const QColor &color, Qt::Alignment alignment)
{
    const char32_t cp = glyph(name);
    if (!painter || cp == 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setFont(font(pointSize));
    painter->setPen(color);
    const QString text = QString::fromUcs4(&cp, 1);
    painter->drawText(rect, int(alignment), text);
    painter->restore();
}

} // namespace ui
