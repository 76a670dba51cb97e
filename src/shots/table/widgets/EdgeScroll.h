#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Scrolling while a drag rests near an edge of a view: the rows under a
// dragged row, the columns under a moved title.
namespace shots::table::edgescroll {

// How deep the band along each edge is, and how often a resting drag scrolls.
inline constexpr double band = 32;
inline constexpr int intervalMs = 30;

// The step of one tick for a pointer at `pos` on a stretch from `start` to
// `end`: back (negative) in the band at the start, forward in the band at the
// end, faster the nearer the edge, up to `fastest`; nothing elsewhere or
// where the view cannot scroll that way.
inline double step(double pos, double start, double end, double fastest, bool canBack, bool canForward)
{
    const double depth = std::min(band, std::max(1.0, (end - start) / 4));
    if (pos < start + depth && canBack)
        return -std::ceil((start + depth - std::max(start, pos)) / depth * fastest);
    if (pos > end - depth && canForward)
        return std::ceil((std::min(end, pos) - (end - depth)) / depth * fastest);
    return 0;
}

// Keeps `timer` (made on first use, owned by `owner`) ticking `tick` while a
// drag rests in a band.
template<typename Owner, typename Tick>
void keepTicking(QTimer *&timer, Owner *owner, Tick tick)
{
    if (!timer) {
        timer = new QTimer(owner);
        timer->setInterval(intervalMs);
        QObject::connect(timer, &QTimer::timeout, owner, tick);
    }
    if (!timer->isActive())
        timer->start();
}

} // namespace shots::table::edgescroll
