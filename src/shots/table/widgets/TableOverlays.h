#pragma once

// The small widgets the shot table's view lays over its rows: the spinner
// over a thumbnail while images are added, and the drop line between rows
// while a row is dragged. Neither takes the pointer.

#include "shots/table/TableStyle.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace shots::table {

// The spinner over a thumbnail while images are added.
class UploadSpinner : public QWidget
{
public:
    explicit UploadSpinner(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_timer.setInterval(60);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor(128, 128, 128, 70), 2.2));
        p.drawEllipse(r);
        p.setPen(QPen(QColor(90, 90, 90), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// The line between rows while a row is dragged: a 2-pt bar and a ringed dot.
class DropLine : public QWidget
{
public:
    explicit DropLine(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    bool dark = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(TablePalette::ink.resolve(dark));
        p.drawRoundedRect(QRectF(4, 3, std::max(0, width() - 4), 2), 1, 1);
        p.setBrush(TablePalette::surface.resolve(dark));
        p.setPen(QPen(TablePalette::ink.resolve(dark), 2));
        p.drawEllipse(QRectF(1, 1, 6, 6));
    }
};

} // namespace shots::table
