/*
 * Paints the application icon in code and hands it out either as an in-memory QIcon or as PNG
 * files in a hicolor theme tree. Both ways loop over the same size list and paint each size
 * afresh, so small icons are drawn at their own resolution, not scaled down from a large one. No
 * painted image is kept between calls.
 */
#include "app/AppIcon.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

namespace app {

namespace AppIcon {

const QList<int> &sizes()
{
    static const QList<int> list{16, 24, 32, 48, 64, 128, 256, 512};
    return list;
}

QImage image(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is laid out on a 100 by 100 grid; at size 16 the 88-unit tile spans about
    // 14 pixels.
    p.scale(size / 100.0, size / 100.0);

    // The tile: a rounded square in near-black, lighter at the top.
    const QRectF tile(6, 6, 88, 88);
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0, QColor(0x2E, 0x2D, 0x2A));
    g.setColorAt(1, QColor(0x11, 0x11, 0x10));
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 20, 20);
    p.fillPath(tilePath, g);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1));
    p.drawPath(tilePath);

    // The board.
    const QRectF board(20, 42, 60, 38);
    QPainterPath boardPath;
    boardPath.addRoundedRect(board, 6, 6);
    p.fillPath(boardPath, QColor(0xF6, 0xF5, 0xF2));
    // The frame mark on the board: a warm rounded frame with a dot.
    p.setPen(QPen(QColor(0xC8, 0xA8, 0x7A), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(31, 52, 38, 19), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC8, 0xA8, 0x7A));
    p.drawEllipse(QPointF(50, 61.5), 3.6, 3.6);

    // The clapper: a bar tilted up from the board's left end, with stripes.
    p.save();
    p.translate(20, 38);
    p.rotate(-12);
    const QRectF clapper(0, -11, 62, 11);
    QPainterPath clapPath;
    clapPath.addRoundedRect(clapper, 3, 3);
    p.fillPath(clapPath, QColor(0xF6, 0xF5, 0xF2));
    // The last stripe starts at x = 58 and leans to 70, past the bar's width of 62, so the clip
    // trims it.
    p.setClipPath(clapPath);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x17, 0x17, 0x17));
    for (int i = 0; i < 5; ++i) {
        QPolygonF stripe;
        const qreal x = 6 + i * 13;
        stripe << QPointF(x, 0) << QPointF(x + 6, 0) << QPointF(x + 12, -11) << QPointF(x + 6, -11);
        p.drawPolygon(stripe);
    }
    p.restore();
    // The hinge.
    p.setBrush(QColor(0xC8, 0xA8, 0x7A));
    p.drawEllipse(QPointF(22, 39), 3, 3);
    p.end();
    return img;
}

// QPixmap needs a running QGuiApplication; image() alone uses QImage.
QIcon icon()
{
    QIcon icon;
    for (int s : sizes())
        icon.addPixmap(QPixmap::fromImage(image(s)));
    return icon;
}

// A size that fails makes the result false, but the remaining sizes are still tried.
bool install(const QString &dataHome)
{
    if (dataHome.isEmpty())
        return false;
    bool ok = true;
    for (int s : sizes()) {
        const QString dir = QStringLiteral("%1/icons/hicolor/%2x%2/apps").arg(dataHome).arg(s);
        if (!QDir().mkpath(dir)) {
            ok = false;
            continue;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image(s).save(&buffer, "PNG");
        const QString path = dir + QStringLiteral("/korvana.png");
        QFile existing(path);
        // An identical file is left untouched; a missing or different one is written.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == png)
            continue;
        existing.close();
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            ok = false;
            continue;
        }
        out.write(png);
        // commit() stands first so that an earlier failure cannot short-circuit it and discard
        // this file.
        ok = out.commit() && ok;
    }
    return ok;
}

} // namespace AppIcon

} // namespace app
