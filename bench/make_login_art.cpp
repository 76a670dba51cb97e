// Draws the artwork of the sign-in brand panel and the two cat illustrations.
// Run once; the outputs are committed under resources/:
//
//   bench_make_login_art <repo>/resources
//
// Each artwork is an abstract film-set scene (sky, horizon, light, crew and
// gear silhouettes, film grain) drawn with QPainter from a fixed seed, so a
// rerun gives the same pictures. JPEGs are kept at or below 60 KB.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>

namespace {

// Canvas size in pixels. Many props use fixed coordinates that assume it, such as the viewfinder
// frame (40 to 360 across, 180 to 620 down) and the bus (30 to 370 across), so a new size means
// revisiting drawProp().
constexpr int W = 400, H = 800;

// One row of kScenes, turned into a picture by drawScene(). Colours are 0xRRGGBB with a zero top
// byte, which works because QColor(QRgb) ignores alpha and gives an opaque colour.
struct Scene
{
    const char *file;
    // The sun colour also tints lamp glows, lit windows and beams, so it matters even where sunR
    // is 0.
    QRgb skyTop, skyBottom, ground, sun;
    double sunX, sunY, sunR; // fractions of W / H, radius in px
    double horizon;          // fraction of H
    // Drawn left to right, so later letters cover earlier ones: "KRPT" puts people in front of the
    // rain, "KNR" puts rain over the neon. M belongs first, because its ridges fill down to the
    // bottom edge. A letter without a case draws nothing.
    const char *props;       // letters: see drawProp()
};

// Props: T tripod camera, L light stand, B boom operator, P people, C crane,
// D dolly track, S slate, K city blocks, N neon signs, R rain, W snow,
// V viewfinder marks, U bus, A sea wall + waves, M mountains, Q beams,
// X curtains, O road, F storyboard frames, H harbour cranes, Z stars.
const Scene kScenes[] = {
    {"dawn-crew", 0x2B3A67, 0xF2B880, 0x1A1A22, 0xFFE3B0, 0.70, 0.55, 46, 0.62, "MTPL"},
    {"slate", 0x1C1C24, 0x4A4458, 0x121216, 0xF0E0C0, 0.25, 0.25, 30, 0.70, "SQ"},
    {"dolly-track", 0x3A4A6B, 0xE8A87C, 0x221C1A, 0xFFD9A0, 0.50, 0.58, 38, 0.60, "DTP"},
    {"blue-hour", 0x0E1B3D, 0x4F6FA8, 0x0A0F1E, 0xCFE0FF, 0.78, 0.30, 18, 0.66, "MKTZ"},
    {"backlot", 0x6B8CB8, 0xF0D9B0, 0x3A3028, 0xFFF2D0, 0.20, 0.35, 34, 0.64, "KLP"},
    {"gaffer-light", 0x121418, 0x2E2A30, 0x0C0C0E, 0xFFF0C8, 0.30, 0.40, 22, 0.72, "LQP"},
    {"storyboard", 0xE8E0D0, 0xC9BBA4, 0x8A7B66, 0xFFFFFF, 0.50, 0.20, 0, 0.80, "F"},
    {"harbour", 0x26405E, 0xD9A27A, 0x101A26, 0xFFD2A0, 0.65, 0.52, 40, 0.60, "HAP"},
    {"desert-road", 0x5F86B8, 0xF3C98B, 0xB8814E, 0xFFF4D8, 0.30, 0.50, 44, 0.56, "MOT"},
    {"rain-take", 0x232A33, 0x56606E, 0x15191E, 0xC8D4E0, 0.60, 0.30, 16, 0.66, "KRPT"},
    {"viewfinder", 0x3C5A78, 0xE0B890, 0x1C2228, 0xFFE6C0, 0.50, 0.50, 50, 0.62, "MVP"},
    {"neon-alley", 0x140C24, 0x3A1C4A, 0x0A0610, 0xFF70C0, 0.50, 0.20, 0, 0.78, "KNR"},
    {"first-light", 0x403A6A, 0xF7C6A0, 0x2A2232, 0xFFF0D8, 0.42, 0.60, 56, 0.63, "MQC"},
    {"crane-shot", 0x4C6E96, 0xEBC79A, 0x1E1C1E, 0xFFE8C0, 0.80, 0.42, 32, 0.66, "CPM"},
    {"snow-field", 0x8FA4BE, 0xE6ECF2, 0xF4F6F8, 0xFFFFFF, 0.35, 0.32, 26, 0.60, "MWTP"},
    {"red-curtain", 0x2A0A0C, 0x5A1216, 0x180406, 0xFFD8A8, 0.50, 0.18, 60, 0.84, "XQ"},
    {"wide-lens", 0x2E5A88, 0xF0C090, 0x2A2018, 0xFFE0A8, 0.15, 0.50, 36, 0.58, "MTL"},
    {"night-bus", 0x0A1226, 0x28324E, 0x08090E, 0xF0F0FF, 0.80, 0.15, 14, 0.70, "KUZ"},
    {"sea-wall", 0x47698E, 0xE7B48C, 0x1A2430, 0xFFE2B8, 0.55, 0.52, 42, 0.58, "APB"},
    {"magic-hour", 0x5A3A6E, 0xFF9E5E, 0x2A1A1E, 0xFFD89A, 0.50, 0.60, 64, 0.64, "MPLT"},
    {"wrap", 0x101624, 0x3A3450, 0x0A0A10, 0xFFE8C0, 0.25, 0.22, 12, 0.72, "TLPZS"},
};

// Linear blend per channel: t = 0 gives a, t = 1 gives b. Callers pass 0.5 to 0.9. Alpha is not
// carried over, so the result is opaque.
QColor mix(QColor a, QColor b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// Uniform value from lo up to, but not including, hi. Each call advances the scene's generator, so
// adding or removing one changes whatever is drawn after it in the same scene.
double rnd(QRandomGenerator &g, double lo, double hi) { return lo + g.generateDouble() * (hi - lo); }

// Fills a jagged skyline down to the bottom of the canvas. Heights stay between baseY and baseY -
// amp, and the left end starts at baseY because sin(0) is 0.
void ridge(QPainter &p, QRandomGenerator &g, double baseY, double amp, const QColor &c)
{
    QPainterPath path;
    path.moveTo(0, H);
    double y = baseY;
    path.lineTo(0, y);
    for (int x = 0; x <= W; x += 20) {
        // The divisor is drawn anew for each point, so neighbouring points don't lie on one sine
        // curve; that is what makes the outline rugged.
        y = baseY - std::abs(std::sin(x / rnd(g, 40, 90))) * amp * rnd(g, 0.5, 1.0);
        path.lineTo(x, y);
    }
    path.lineTo(W, H);
    path.closeSubpath();
    p.fillPath(path, c);
}

// The parts are fractions of h, with the feet at groundY and the crown exactly h above it. For h =
// 100 the head spans 100 to 74 above ground, the torso about 73 to 31 and the legs 47 to 0, so
// torso and legs overlap without a seam. Leaves the painter with no pen and brush c.
void person(QPainter &p, double x, double groundY, double h, const QColor &c)
{
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    const double head = h * 0.13;
    p.drawEllipse(QPointF(x, groundY - h + head), head, head);
    QPainterPath body;
    body.addRoundedRect(QRectF(x - h * 0.14, groundY - h + head * 2.1, h * 0.28, h * 0.42), h * 0.08, h * 0.08);
    p.drawPath(body);
    p.drawRect(QRectF(x - h * 0.12, groundY - h * 0.47, h * 0.09, h * 0.47));
    p.drawRect(QRectF(x + h * 0.03, groundY - h * 0.47, h * 0.09, h * 0.47));
}

// The legs meet at 0.62 h above ground, which is also the underside of the camera body (0.86 h -
// 0.24 h), so the two stay joined at any size. The reels rise slightly above h, to 1.03 h.
void tripodCamera(QPainter &p, double x, double groundY, double h, const QColor &c)
{
    p.setPen(QPen(c, std::max(2.0, h * 0.03), Qt::SolidLine, Qt::RoundCap));
    const QPointF top(x, groundY - h * 0.62);
    p.drawLine(top, QPointF(x - h * 0.28, groundY));
    p.drawLine(top, QPointF(x + h * 0.28, groundY));
    p.drawLine(top, QPointF(x, groundY));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(x - h * 0.22, groundY - h * 0.86, h * 0.40, h * 0.24), 4, 4);
    p.drawRect(QRectF(x + h * 0.18, groundY - h * 0.80, h * 0.16, h * 0.12)); // lens
    p.drawEllipse(QPointF(x - h * 0.10, groundY - h * 0.94), h * 0.09, h * 0.09); // reels
    p.drawEllipse(QPointF(x + h * 0.08, groundY - h * 0.94), h * 0.09, h * 0.09);
}

void lightStand(QPainter &p, double x, double groundY, double h, const QColor &c, const QColor &glow)
{
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x, groundY - h), QPointF(x, groundY));
    p.drawLine(QPointF(x, groundY - h * 0.15), QPointF(x - h * 0.18, groundY));
    p.drawLine(QPointF(x, groundY - h * 0.15), QPointF(x + h * 0.18, groundY));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QRectF head(x - h * 0.16, groundY - h * 1.16, h * 0.32, h * 0.2);
    p.drawRoundedRect(head, 3, 3);
    // The gradient radius equals that of the circle drawn with it, so the halo reaches zero alpha
    // at its rim and shows no edge. It is painted over the lamp head, and the bright panel then
    // goes on top.
    QRadialGradient rg(head.center(), h * 0.6);
    QColor g0 = glow;
    g0.setAlphaF(0.45);
    QColor g1 = glow;
    g1.setAlphaF(0);
    rg.setColorAt(0, g0);
    rg.setColorAt(1, g1);
    p.setBrush(rg);
    p.drawEllipse(head.center(), h * 0.6, h * 0.6);
    p.setBrush(glow);
    p.drawRoundedRect(head.adjusted(3, 3, -3, -3), 2, 2);
}

// Four wedges fanning out from one point. Angles are in radians and y grows downwards, so centre
// lines between 0.2 and 2.35 all point down into the picture.
void beams(QPainter &p, QRandomGenerator &g, QPointF from, const QColor &c)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        const double a = rnd(g, 0.2, 1.3) + i * 0.35;
        const double spread = rnd(g, 0.05, 0.12);
        QPolygonF poly;
        // 1200 px is longer than the canvas diagonal (about 894 px), so the far edge of a wedge
        // falls outside the picture.
        poly << from << from + QPointF(std::cos(a - spread) * 1200, std::sin(a - spread) * 1200)
             << from + QPointF(std::cos(a + spread) * 1200, std::sin(a + spread) * 1200);
        // The light fades out along the centre line and is gone after 700 px, well before the
        // wedge ends.
        QLinearGradient lg(from, from + QPointF(std::cos(a) * 700, std::sin(a) * 700));
        QColor c0 = c;
        c0.setAlphaF(0.22);
        QColor c1 = c;
        c1.setAlphaF(0);
        lg.setColorAt(0, c0);
        lg.setColorAt(1, c1);
        p.setBrush(lg);
        p.drawPolygon(poly);
    }
}

// Buildings start at x = -10, so the first is cut by the left edge, and are added until the right
// edge is passed. Their number depends on the random widths, and so does the count of random
// values taken from g.
void cityBlocks(QPainter &p, QRandomGenerator &g, double groundY, const QColor &c, const QColor &window)
{
    double x = -10;
    while (x < W) {
        const double w = rnd(g, 40, 90), h = rnd(g, 120, 340);
        p.fillRect(QRectF(x, groundY - h, w, h + 2), c);
        // Windows sit on a grid of 14 by 18 px, and about 28 in 100 are lit. A building 40 px wide
        // gets columns at offsets 8 and 22; the next, 36, fails the limit of 32.
        for (double wy = groundY - h + 12; wy < groundY - 10; wy += 18)
            for (double wx = x + 8; wx < x + w - 8; wx += 14)
                if (g.bounded(100) < 28)
                    p.fillRect(QRectF(wx, wy, 6, 8), window);
        x += w + rnd(g, 2, 10);
    }
}

// Draws one prop in the scene's coordinates. Pen and brush carry over from one call to the next,
// so each case sets what it needs before drawing. Most standing props get a base below groundY,
// which places them in front of the horizon and nearer the viewer.
void drawProp(QPainter &p, QRandomGenerator &g, char prop, const Scene &s, double groundY)
{
    // darker(160) divides the brightness by 1.6, so the silhouettes follow the scene's ground
    // colour and are not plain black.
    const QColor dark = QColor(s.ground).darker(160);
    const QColor sun(s.sun);
    switch (prop) {
    case 'M':
        // The far ridge goes first and stays closer to the sky colour, as if seen through haze.
        // The near one covers its base and also replaces the ground gradient below the horizon.
        ridge(p, g, groundY - 40, 90, mix(QColor(s.skyBottom), QColor(s.ground), 0.55));
        ridge(p, g, groundY - 8, 50, mix(QColor(s.skyBottom), QColor(s.ground), 0.8));
        break;
    case 'T': tripodCamera(p, rnd(g, 90, 300), groundY + rnd(g, 60, 120), rnd(g, 120, 170), dark); break;
    case 'L': lightStand(p, rnd(g, 40, 360), groundY + rnd(g, 70, 130), rnd(g, 150, 210), dark, sun); break;
    case 'P':
        // The three figures share one colour, so the order in which they overlap does not show.
        for (int i = 0; i < 3; ++i)
            person(p, rnd(g, 40, 360), groundY + rnd(g, 80, 160), rnd(g, 90, 150), dark);
        break;
    case 'B': {
        const double x = rnd(g, 120, 280), gy = groundY + 130;
        person(p, x, gy, 140, dark);
        p.setPen(QPen(dark, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x + 10, gy - 110), QPointF(x + 150, gy - 230));
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawRoundedRect(QRectF(x + 140, gy - 246, 40, 18), 9, 9);
        break;
    }
    case 'C': {
        // bx is limited to 60 to 120 so that the box at the end of the arm, which ends at bx +
        // 269, stops between 329 and 389, inside the 400 px width.
        const double bx = rnd(g, 60, 120), gy = groundY + 150;
        p.setBrush(dark);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(bx - 30, gy - 30, 60, 30));
        p.setPen(QPen(dark, 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(bx, gy - 30), QPointF(bx, gy - 170));
        p.drawLine(QPointF(bx - 40, gy - 150), QPointF(bx + 240, gy - 300));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(bx + 225, gy - 300, 44, 30), 4, 4);
        p.drawRect(QRectF(bx - 70, gy - 150, 34, 28));
        break;
    }
    case 'D': {
        p.setPen(QPen(dark, 4));
        // The rails leave the horizon 10.5 px either side of the centre and reach 224 px either
        // side at the bottom edge.
        const QPointF vp(W * 0.5, groundY);
        for (double off : {-70.0, 70.0})
            p.drawLine(vp + QPointF(off * 0.15, 0), QPointF(W * 0.5 + off * 3.2, H));
        p.setPen(QPen(dark, 3));
        // Squaring t packs the sleepers together near the horizon and spreads them towards the
        // viewer. Their half width follows the rails: at t = 0.5 the sleeper lies a quarter of the
        // way down with a half width of 65, where the rails are about 64 from the centre.
        for (double t = 0.05; t < 1; t += 0.09) {
            const double y = groundY + (H - groundY) * t * t;
            const double half = 10 + 220 * t * t;
            p.drawLine(QPointF(W * 0.5 - half, y), QPointF(W * 0.5 + half, y));
        }
        break;
    }
    case 'S': {
        // From here the coordinates are relative to the middle of the slate. The restore at the
        // end undoes the tilt, which would otherwise carry over to the props that follow.
        p.save();
        p.translate(W * 0.5, groundY + 60);
        p.rotate(-8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1A1A1A));
        p.drawRoundedRect(QRectF(-120, -40, 240, 150), 6, 6);
        // The clapper bar turns a further 14 degrees about the same origin, 22 in total. The inner
        // restore brings back the board's own tilt for the lines.
        p.save();
        p.rotate(-14);
        p.drawRect(QRectF(-124, -78, 244, 30));
        p.setBrush(QColor(0xEEEEEE));
        // Slanted stripes 20 px wide, one every 40 px. They run from -120 to 110, inside the bar's
        // -124 to 120.
        for (int i = 0; i < 6; ++i) {
            QPolygonF stripe;
            stripe << QPointF(-110 + i * 40, -78) << QPointF(-90 + i * 40, -78) << QPointF(-100 + i * 40, -48)
                   << QPointF(-120 + i * 40, -48);
            p.drawPolygon(stripe);
        }
        p.restore();
        p.setPen(QPen(QColor(0xD8D8D8), 2));
        p.drawLine(QPointF(-110, 10), QPointF(110, 10));
        p.drawLine(QPointF(-110, 55), QPointF(110, 55));
        p.drawLine(QPointF(0, 10), QPointF(0, 100));
        p.restore();
        break;
    }
    case 'K': cityBlocks(p, g, groundY + 4, dark, QColor(sun.red(), sun.green(), sun.blue(), 150)); break;
    case 'N':
        for (int i = 0; i < 6; ++i) {
            QColor neon = QColor::fromHsv(g.bounded(360), 200, 255);
            QRectF r(rnd(g, 10, 330), rnd(g, groundY - 320, groundY - 60), rnd(g, 30, 70), rnd(g, 10, 26));
            // Four nested rectangles, 20 down to 5 px larger than the sign on each side. Their
            // faint layers add up inwards, from an alpha of 0.08 in the outer ring to about 0.28
            // next to the sign.
            for (int k = 4; k >= 1; --k) {
                QColor halo = neon;
                halo.setAlphaF(0.08);
                p.setPen(Qt::NoPen);
                p.setBrush(halo);
                p.drawRoundedRect(r.adjusted(-k * 5, -k * 5, k * 5, k * 5), 8, 8);
            }
            p.setBrush(neon);
            p.drawRoundedRect(r, 4, 4);
        }
        break;
    case 'R':
        p.setPen(QPen(QColor(255, 255, 255, 55), 1.2));
        for (int i = 0; i < 260; ++i) {
            const double x = rnd(g, -40, W), y = rnd(g, 0, H);
            p.drawLine(QPointF(x, y), QPointF(x + 6, y + 26));
        }
        break;
    case 'W':
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        // Width and height radii are drawn separately, so the flakes come out slightly oval.
        for (int i = 0; i < 220; ++i)
            p.drawEllipse(QPointF(rnd(g, 0, W), rnd(g, 0, H)), rnd(g, 0.8, 2.6), rnd(g, 0.8, 2.6));
        break;
    case 'V': {
        p.setPen(QPen(QColor(255, 255, 255, 170), 3));
        // Centred on the canvas: margins of 40 px at the sides and 180 px above and below.
        const QRectF f(40, 180, 320, 440);
        const double k = 34;
        for (QPointF c : {f.topLeft(), f.topRight(), f.bottomLeft(), f.bottomRight()}) {
            // The signs turn both strokes inwards from whichever corner c is. The top right corner
            // (360, 180) gives sx = -1 and sy = 1, so its strokes end at (326, 180) and (360,
            // 214).
            const double sx = c.x() < W / 2 ? 1 : -1, sy = c.y() < H / 2 ? 1 : -1;
            p.drawLine(c, c + QPointF(sx * k, 0));
            p.drawLine(c, c + QPointF(0, sy * k));
        }
        p.setPen(QPen(QColor(255, 255, 255, 120), 1.5));
        p.drawLine(QPointF(W / 2 - 12, H / 2), QPointF(W / 2 + 12, H / 2));
        p.drawLine(QPointF(W / 2, H / 2 - 12), QPointF(W / 2, H / 2 + 12));
        p.setBrush(QColor(230, 60, 60, 220));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(f.left() + 18, f.top() - 26), 6, 6);
        break;
    }
    case 'U': {
        const double y = groundY + 30;
        p.setPen(Qt::NoPen);
        p.setBrush(dark.lighter(130));
        p.drawRoundedRect(QRectF(30, y, 340, 120), 14, 14);
        p.setBrush(QColor(255, 226, 160, 210));
        // The sixth window ends at 44 + 5 * 53 + 44 = 353, inside the bus body, which ends at 370.
        for (int i = 0; i < 6; ++i)
            p.drawRoundedRect(QRectF(44 + i * 53, y + 14, 44, 40), 4, 4);
        p.setBrush(QColor(0x0A0A0A));
        p.drawEllipse(QPointF(90, y + 120), 20, 20);
        p.drawEllipse(QPointF(310, y + 120), 20, 20);
        // The feet are at y + 54, the lower edge of the windows.
        person(p, 150, y + 54, 38, QColor(40, 30, 20, 200));
        break;
    }
    case 'A': {
        p.setPen(Qt::NoPen);
        // Each band is filled to the bottom edge and the next covers it from 30 px lower, so the
        // order must stay top to bottom. Adding i shifts the phase so crests don't line up, and
        // the blend moves from 0.5 to 0.9 towards the ground colour.
        for (int i = 0; i < 6; ++i) {
            QPainterPath wave;
            const double y0 = groundY + i * 30;
            wave.moveTo(0, y0);
            for (int x = 0; x <= W; x += 10)
                wave.lineTo(x, y0 + std::sin(x / 22.0 + i) * 4);
            wave.lineTo(W, H);
            wave.lineTo(0, H);
            p.setBrush(mix(QColor(s.skyBottom), QColor(s.ground), 0.5 + i * 0.08));
            p.drawPath(wave);
        }
        QPolygonF wall;
        wall << QPointF(0, groundY + 120) << QPointF(W, groundY + 60) << QPointF(W, H) << QPointF(0, H);
        p.setBrush(dark);
        p.drawPolygon(wall);
        break;
    }
    case 'H':
        p.setPen(QPen(dark, 5));
        for (double x : {60.0, 300.0}) {
            p.drawLine(QPointF(x, groundY), QPointF(x, groundY - 180));
            p.drawLine(QPointF(x - 50, groundY - 170), QPointF(x + 90, groundY - 170));
            p.drawLine(QPointF(x, groundY - 180), QPointF(x + 70, groundY - 170));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawRect(QRectF(120, groundY - 40, 150, 40));
        break;
    case 'O': {
        QPolygonF road;
        // 16 px wide at the horizon and 360 px at the bottom edge.
        road << QPointF(W * 0.48, groundY) << QPointF(W * 0.52, groundY) << QPointF(W * 0.95, H)
             << QPointF(W * 0.05, H);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3A3634));
        p.drawPolygon(road);
        p.setBrush(QColor(0xF2E6C8));
        // The squared t gives the same perspective spacing as the dolly track, with dashes that
        // grow longer and wider towards the viewer. The x offset of 1 + 3t is half the width,
        // which keeps them centred.
        for (double t = 0.05; t < 1; t += 0.12) {
            const double y = groundY + (H - groundY) * t * t;
            const double h = 4 + 40 * t * t;
            p.drawRect(QRectF(W * 0.5 - 1 - t * 3, y, 2 + t * 6, h));
        }
        break;
    }
    case 'Q': beams(p, g, QPointF(W * s.sunX, H * s.sunY), sun); break;
    case 'X': {
        p.setPen(Qt::NoPen);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 7; ++i) {
                // Seven folds of 18 px cover 126 px on each side, the right side counted inwards
                // from the edge. Each is drawn 19 px wide so that neighbours overlap and no gap
                // shows.
                const double x = side == 0 ? i * 18 : W - (i + 1) * 18;
                QLinearGradient lg(x, 0, x + 18, 0);
                lg.setColorAt(0, QColor(0x5A0C12));
                lg.setColorAt(0.5, QColor(0xB01E28));
                lg.setColorAt(1, QColor(0x4A080E));
                p.setBrush(lg);
                p.drawRect(QRectF(x, 0, 19, H));
            }
        QPainterPath valance;
        valance.moveTo(0, 0);
        // The final pass starts at x = W and ends at W + 50, beyond the canvas. After the first
        // scallop, each hangs from 60 down to 75 px, since the curve reaches only halfway to its
        // control point at 90.
        for (int x = 0; x <= W; x += 50)
            valance.quadTo(x + 25, 90, x + 50, 60);
        valance.lineTo(W, 0);
        p.setBrush(QColor(0x8E1620));
        p.drawPath(valance);
        p.setBrush(QColor(0x2A1A10));
        // Covers the lower ends of the curtains; the part of the rectangle below the canvas is
        // clipped.
        p.drawRect(QRectF(0, groundY + 40, W, H));
        break;
    }
    case 'F': {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            // Two columns and three rows by integer division: i = 5 gives column 1, row 2, so x =
            // 210 and y = 510.
            const double x = 40 + (i % 2) * 170, y = 90 + (i / 2) * 210;
            p.setBrush(QColor(0xFBF8F2));
            p.drawRect(QRectF(x, y, 150, 110));
            p.setBrush(QColor(0x302A24));
            p.drawRect(QRectF(x + 8, y + 8, 134, 94));
            // A generator per panel, seeded from its index, keeps the storyboard independent of
            // the scene's seed and takes nothing from g.
            QRandomGenerator local(quint32(i * 97 + 3));
            p.setBrush(QColor::fromHsv(local.bounded(40) + 20, 90, 200));
            p.drawRect(QRectF(x + 8, y + 8, 134, 50));
            // The feet stand on the lower edge of the inner picture (y + 8 + 94), and a height of
            // 60 to 79 keeps the head within its 94 px.
            person(p, x + 30 + local.bounded(90), y + 102, 60 + local.bounded(20), QColor(0x1E1A16));
            p.setBrush(QColor(0x9A8C78));
            p.drawRect(QRectF(x, y + 120, 120, 6));
            p.drawRect(QRectF(x, y + 132, 80, 6));
        }
        break;
    }
    case 'Z':
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 90; ++i) {
            p.setBrush(QColor(255, 255, 255, g.bounded(80, 220)));
            // Stars keep to the upper 70 percent of the area above the horizon.
            p.drawEllipse(QPointF(rnd(g, 0, W), rnd(g, 0, groundY * 0.7)), 0.9, 0.9);
        }
        break;
    }
}

// Paints back to front: sky, sun, ground, props, vignette, then grain. One generator serves the
// props and the grain, so the same scene and seed repeat the picture, while a change to a prop's
// random draws also alters the grain.
QImage drawScene(const Scene &s, quint32 seed)
{
    QRandomGenerator g(seed);
    QImage img(W, H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double groundY = H * s.horizon;
    QLinearGradient sky(0, 0, 0, groundY);
    sky.setColorAt(0, QColor(s.skyTop));
    sky.setColorAt(1, QColor(s.skyBottom));
    p.fillRect(img.rect(), sky);
    // A radius of 0 means no sun: both the disc and its glow, five times as wide, are skipped.
    if (s.sunR > 0) {
        const QPointF c(W * s.sunX, H * s.sunY);
        QRadialGradient glow(c, s.sunR * 5);
        QColor g0(s.sun);
        g0.setAlphaF(0.55);
        QColor g1(s.sun);
        g1.setAlphaF(0);
        glow.setColorAt(0, g0);
        glow.setColorAt(1, g1);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, s.sunR * 5, s.sunR * 5);
        p.setBrush(QColor(s.sun));
        p.drawEllipse(c, s.sunR, s.sunR);
    }
    QLinearGradient ground(0, groundY, 0, H);
    ground.setColorAt(0, mix(QColor(s.skyBottom), QColor(s.ground), 0.7));
    ground.setColorAt(1, QColor(s.ground).darker(140));
    // Painted after the sun so that it hides whatever lies below the horizon. In "magic-hour" the
    // disc reaches y = 544 but the horizon is at 512, so the lowest 32 px are cut off.
    p.fillRect(QRectF(0, groundY, W, H - groundY), ground);
    for (const char *q = s.props; *q; ++q)
        drawProp(p, g, *q, s, groundY);
    // Vignette.
    QRadialGradient vig(QPointF(W / 2.0, H / 2.0), H * 0.62);
    // The radius is 496 px, so the picture is untouched within about 273 px of the centre. The
    // corners, about 447 px away, are darkened with an alpha of roughly 94 out of 255.
    vig.setColorAt(0.55, QColor(0, 0, 0, 0));
    vig.setColorAt(1, QColor(0, 0, 0, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(vig);
    p.drawRect(img.rect());
    // Painting ends here because the grain is written straight into the pixel memory and has to
    // lie over the finished picture.
    p.end();
    // Film grain: a light luminance noise.
    for (int y = 0; y < H; ++y) {
        // The cast relies on Format_RGB32, which stores one 32-bit QRgb per pixel.
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            // Gives -4 to 4. The same offset goes to all three channels, so brightness changes but
            // the tint hardly does. The clamp stops a value such as 253 + 4 from spilling into the
            // neighbouring channel.
            const int n = int(g.bounded(9)) - 4;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return img;
}

// Encodes in memory and writes the file once a quality fits the size limit. Returns false if the
// file can't be opened or if even quality 40 is too large; in that last case nothing is written.
bool saveJpeg(const QImage &img, const QString &path)
{
    for (int q = 80; q >= 40; q -= 5) {
        // Declared inside the loop so that each attempt starts with an empty buffer and the size
        // covers that attempt alone.
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPG", q);
        if (bytes.size() <= 60 * 1024) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(bytes);
            std::printf("%s q=%d %lld bytes\n", qPrintable(path), q, qint64(bytes.size()));
            return true;
        }
    }
    return false;
}

// --- cats -------------------------------------------------------------------

const QColor kLine(0x4A4036);
const QColor kFur(0xF3E3CB);
const QColor kAccent(0xE59A6E);

// Every offset is a fraction of r around c, so the head scales as a whole; ears and whiskers reach
// up to 1.15 r from c. On return the painter holds the thin whisker pen and no brush, so callers
// must set their own before drawing on.
void catHead(QPainter &p, QPointF c, double r)
{
    QPen pen(kLine, r * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(kFur);
    QPainterPath head;
    head.moveTo(c + QPointF(-r * 0.95, -r * 0.1));
    head.lineTo(c + QPointF(-r * 0.8, -r * 1.15)); // left ear
    head.lineTo(c + QPointF(-r * 0.3, -r * 0.78));
    head.quadTo(c + QPointF(0, -r * 0.9), c + QPointF(r * 0.3, -r * 0.78));
    head.lineTo(c + QPointF(r * 0.8, -r * 1.15)); // right ear
    head.lineTo(c + QPointF(r * 0.95, -r * 0.1));
    // One curve forms both cheeks and the chin, running from right to left. Its lowest point is
    // about 0.54 r below c, not at the control points' 0.75 r.
    head.cubicTo(c + QPointF(r * 1.05, r * 0.75), c + QPointF(-r * 1.05, r * 0.75), c + QPointF(-r * 0.95, -r * 0.1));
    p.drawPath(head);
    // Inner ears.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPolygon(QPolygonF{c + QPointF(-r * 0.72, -r * 0.92), c + QPointF(-r * 0.45, -r * 0.74), c + QPointF(-r * 0.7, -r * 0.6)});
    p.drawPolygon(QPolygonF{c + QPointF(r * 0.72, -r * 0.92), c + QPointF(r * 0.45, -r * 0.74), c + QPointF(r * 0.7, -r * 0.6)});
    // Eyes, nose, mouth, whiskers.
    p.setBrush(kLine);
    p.drawEllipse(c + QPointF(-r * 0.38, -r * 0.12), r * 0.09, r * 0.12);
    p.drawEllipse(c + QPointF(r * 0.38, -r * 0.12), r * 0.09, r * 0.12);
    p.setBrush(kAccent);
    p.drawEllipse(c + QPointF(0, r * 0.1), r * 0.08, r * 0.06);
    p.setPen(QPen(kLine, r * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath mouth;
    mouth.moveTo(c + QPointF(-r * 0.15, r * 0.2));
    // Two curves meet just below the nose and form the "w" of the mouth.
    mouth.quadTo(c + QPointF(-r * 0.07, r * 0.3), c + QPointF(0, r * 0.17));
    mouth.quadTo(c + QPointF(r * 0.07, r * 0.3), c + QPointF(r * 0.15, r * 0.2));
    p.drawPath(mouth);
    // The sign mirrors one pair of whiskers onto the other side.
    for (int s : {-1, 1}) {
        p.drawLine(c + QPointF(s * r * 0.55, r * 0.1), c + QPointF(s * r * 1.15, r * 0.02));
        p.drawLine(c + QPointF(s * r * 0.55, r * 0.2), c + QPointF(s * r * 1.12, r * 0.26));
    }
}

// Paints in raw pixels, back to front, on a transparent square. The later shapes overlap the
// earlier ones on purpose, so the order of the blocks matters.
QImage catPhoto()
{
    const int S = 200; // 100 pt at 2x
    QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it has to be cleared before anything is blended onto
    // it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Body.
    QPen pen(kLine, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(kFur);
    p.drawRoundedRect(QRectF(52, 110, 96, 78), 40, 40);
    // Tail.
    p.setBrush(Qt::NoBrush);
    QPainterPath tail;
    tail.moveTo(146, 170);
    tail.cubicTo(190, 170, 186, 120, 166, 118);
    p.drawPath(tail);
    catHead(p, QPointF(100, 78), 46);
    // Camera held in front of the chest.
    p.setPen(pen);
    p.setBrush(QColor(0x5B6B7A));
    p.drawRoundedRect(QRectF(66, 122, 68, 44), 8, 8);
    p.drawRoundedRect(QRectF(74, 114, 20, 10), 3, 3);
    p.setBrush(QColor(0xDDE6EE));
    p.drawEllipse(QPointF(100, 144), 15, 15);
    p.setBrush(QColor(0x2E3A44));
    p.drawEllipse(QPointF(100, 144), 7, 7);
    p.setBrush(kAccent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(124, 130), 3.5, 3.5);
    // Paws.
    p.setPen(pen);
    p.setBrush(kFur);
    // Centred on the left and right edges of the camera (66 and 134) and drawn after it, so the
    // paws seem to grip it.
    p.drawEllipse(QPointF(66, 150), 11, 9);
    p.drawEllipse(QPointF(134, 150), 11, 9);
    return img;
}

// Works like catPhoto(), on a slightly larger square. The desk is painted after the cat and hides
// the lower part of its body.
QImage catWork()
{
    const int S = 216; // 108 pt at 2x
    QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kLine, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Cat behind the desk.
    p.setPen(pen);
    p.setBrush(kFur);
    p.drawRoundedRect(QRectF(60, 112, 96, 70), 36, 36);
    catHead(p, QPointF(108, 82), 44);
    // Desk.
    p.setBrush(QColor(0xC79B6B));
    // The pen is still the one catHead() left, 44 * 0.05 = 2.2 px wide, so desk and laptop get a
    // finer outline than the cat's body.
    p.drawRoundedRect(QRectF(16, 170, 184, 16), 5, 5);
    p.drawLine(QPointF(36, 186), QPointF(36, 210));
    p.drawLine(QPointF(180, 186), QPointF(180, 210));
    // Laptop.
    p.setBrush(QColor(0x5B6B7A));
    QPolygonF screen{QPointF(58, 124), QPointF(126, 124), QPointF(134, 168), QPointF(66, 168)};
    p.drawPolygon(screen);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xDDE6EE));
    p.drawEllipse(QPointF(97, 146), 6, 6);
    // Slate on the desk.
    p.setPen(pen);
    p.setBrush(QColor(0x2E2E2E));
    p.drawRoundedRect(QRectF(140, 138, 50, 32), 3, 3);
    p.save();
    // Moves the origin to the hinge at the slate's upper left, so the negative rotation lifts the
    // right end of the bar. The restore returns to image coordinates.
    p.translate(140, 136);
    p.rotate(-16);
    p.drawRect(QRectF(0, -10, 52, 10));
    p.restore();
    p.setPen(QPen(QColor(0xF0F0F0), 2));
    p.drawLine(QPointF(146, 152), QPointF(184, 152));
    // Paws on the desk.
    p.setPen(pen);
    p.setBrush(kFur);
    p.drawEllipse(QPointF(52, 166), 11, 8);
    p.drawEllipse(QPointF(146, 132), 10, 8);
    // Coffee cup.
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(20, 144, 22, 26), 4, 4);
    p.setBrush(Qt::NoBrush);
    // QPainter counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at -90 and sweeping 180 draws the right half, the cup's handle.
    p.drawArc(QRectF(36, 150, 12, 12), -90 * 16, 180 * 16);
    return img;
}

} // namespace

// Writes the scenes first and then the two cats, and stops with exit code 1 at the first failure.
// Files written up to then stay in place.
int main(int argc, char **argv)
{
    // Must come before the QGuiApplication, which picks its platform plugin when constructed. The
    // offscreen one lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Without an argument the output goes to "resources" under the current directory.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    QDir().mkpath(root + QStringLiteral("/login-art"));
    QDir().mkpath(root + QStringLiteral("/images"));
    // Each scene's seed comes from its position in kScenes: 7919 for the first, 15838 for the
    // second. Appending a row leaves the existing pictures alone, while inserting or reordering
    // rows changes those that move.
    quint32 seed = 1;
    for (const Scene &s : kScenes) {
        const QString path = root + QStringLiteral("/login-art/login-art-%1.jpg").arg(QLatin1String(s.file));
        if (!saveJpeg(drawScene(s, seed++ * 7919u), path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    QImage photo = catPhoto();
    // Set after drawing because a painter on an image with ratio 2 would scale its coordinates,
    // and catPhoto() and catWork() work in raw pixels.
    photo.setDevicePixelRatio(2);
    QImage work = catWork();
    work.setDevicePixelRatio(2);
    // The second image is not saved if the first one fails.
    if (!photo.save(root + QStringLiteral("/images/cat-photo.png")) ||
        !work.save(root + QStringLiteral("/images/cat-work.png")))
        return 1;
    std::printf("cats written\n");
    return 0;
}
