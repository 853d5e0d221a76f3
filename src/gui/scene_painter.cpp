/*
 * Paints a scene, a flat list of primitives with push and pop markers, onto a QPainter.
 * ScenePainter::paint walks the items in order with a stack of open pushes and a current painter,
 * which is either the caller's or one drawing into an off-screen layer. Geometry stays in logical
 * units, while shadow masks and SVG rasters are sized in device pixels and drawn back over logical
 * rectangles. Shadow masks, tinted shadows and padded images are cached in maps whose entries are
 * stamped with the frame that last used them, and end_frame drops the stale ones when a paint
 * finishes.
 */
#include "gui/scene_painter.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

#include "gui/image_cache.h"

namespace kelmo::gui {

namespace {

// Merges a set of lambdas into one visitor for std::visit, which picks the overload by the type
// held. A scene item type that no lambda accepts stops paint() from compiling.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

QRectF to_rect(const Bounds& b) { return {b.origin.x, b.origin.y, b.size.width, b.size.height}; }

// A negative or NaN radius compares false here and so counts as a square corner.
bool any_radius(const Corners<float>& r) {
    return r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0;
}

bool fill_is_transparent(const Fill& f) {
    if (auto* c = std::get_if<Hsla>(&f)) return c->is_transparent();
    const auto& g = std::get<LinearGradient>(f);
    // An empty stop list also counts as transparent, in line with to_qbrush, which returns a
    // transparent brush for it.
    return std::all_of(g.stops.begin(), g.stops.end(), [](const GradientStop& s) { return s.color.is_transparent(); });
}

// Box blur radii whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> box_radii(double sigma) {
    constexpr int n = 3;
    // The box width that three equal passes would need to match the variance of the Gaussian. A
    // box needs an odd width to have a centre pixel, so wl becomes the odd number at or just below
    // it and wu the next odd number up.
    double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    int wu = wl + 2;
    // The first m passes use the narrower box and the rest the wider, which brings the summed
    // variance close to the target. For sigma 2, ideal is 4.12, wl 3, wu 5 and m_ideal 1.5, which
    // rounds to 2: widths 3, 3, 5 and radii 1, 1, 2. Sigma 0 gives three zero radii, meaning no
    // blur.
    double m_ideal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
    int m = static_cast<int>(std::round(m_ideal));
    std::array<int, 3> r{};
    for (int i = 0; i < n; ++i) r[i] = ((i < m ? wl : wu) - 1) / 2;
    return r;
}

// One box pass along rows (or columns) of an 8-bit buffer; outside is 0.
void box_pass(std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst, int w, int h, int r, bool horizontal) {
    // Both buffers hold w * h bytes with no gap between rows. They must be different buffers, as
    // the sliding sum reads src again at positions already written to dst.
    int lines = horizontal ? h : w, len = horizontal ? w : h;
    std::size_t step = horizontal ? 1 : static_cast<std::size_t>(w);
    int div = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        std::size_t base = horizontal ? static_cast<std::size_t>(line) * static_cast<std::size_t>(w) : static_cast<std::size_t>(line);
        auto at = [&](int i) -> int { return i < 0 || i >= len ? 0 : src[base + static_cast<std::size_t>(i) * step]; };
        int sum = 0;
        // The sum starts with the window centred on pixel 0; after that, each step adds the pixel
        // entering and takes off the one leaving, so the cost per pixel doesn't grow with r.
        for (int i = -r; i <= r; ++i) sum += at(i);
        for (int i = 0; i < len; ++i) {
            // Adding half the divisor rounds to nearest. With r = 1, a lone 255 spreads as (255 +
            // 1) / 3 = 85 over three pixels, and a window full of 255 stays at 255, so the cast
            // can't overflow.
            dst[base + static_cast<std::size_t>(i) * step] = static_cast<std::uint8_t>((sum + div / 2) / div);
            sum += at(i + r + 1) - at(i - r);
        }
    }
}

Qt::PenCapStyle to_qt(LineCap c) {
    switch (c) {
        case LineCap::Butt: return Qt::FlatCap;
        case LineCap::Round: return Qt::RoundCap;
        case LineCap::Square: return Qt::SquareCap;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle to_qt(LineJoin j) {
    switch (j) {
        case LineJoin::Miter: return Qt::SvgMiterJoin;  // bevels past the limit, as on a canvas
        case LineJoin::Round: return Qt::RoundJoin;
        case LineJoin::Bevel: return Qt::BevelJoin;
    }
    return Qt::MiterJoin;
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Nullopt when a coordinate is not a number: such paths are skipped.
std::optional<QPainterPath> to_qpath(const Path& path, FillRule rule) {
    using K = Path::Command::Kind;
    QPainterPath out;
    out.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    // Tracks whether a figure has been started and not yet closed. When it is false, the next
    // drawing command starts a figure at its own first point instead of joining on to the previous
    // one.
    bool open_figure = false;
    for (const auto& c : path.commands()) {
        // All fields are checked, even those the command's kind doesn't use, so one bad number
        // anywhere drops the whole path.
        if (!finite(c.a) || !finite(c.b) || !finite(c.c) || !std::isfinite(c.radius) || !std::isfinite(c.start_deg) ||
            !std::isfinite(c.end_deg))
            return std::nullopt;
        QPointF a(c.a.x, c.a.y), b(c.b.x, c.b.y), cc(c.c.x, c.c.y);
        switch (c.kind) {
            case K::Move: out.moveTo(a); open_figure = true; break;
            case K::Line: if (open_figure) out.lineTo(a); else { out.moveTo(a); open_figure = true; } break;
            // With no open figure, the control point doubles as the starting point; the cubic case
            // below does the same with its first control point.
            case K::Quadratic: if (!open_figure) out.moveTo(a); out.quadTo(a, b); open_figure = true; break;
            case K::Cubic: if (!open_figure) out.moveTo(a); out.cubicTo(a, b, cc); open_figure = true; break;
            case K::Arc: {
                QRectF box(c.a.x - c.radius, c.a.y - c.radius, 2 * c.radius, 2 * c.radius);
                // Qt counts angles anticlockwise on screen; ours run clockwise.
                if (!open_figure) out.arcMoveTo(box, -c.start_deg);
                // Both start and sweep are negated. An arc from 0 to 90 degrees becomes a sweep of
                // -90, running from the right of the circle down to its bottom. If a figure is
                // open, arcTo first joins it to the arc's start with a straight line.
                out.arcTo(box, -c.start_deg, -(c.end_deg - c.start_deg));
                open_figure = true;
                break;
            }
            case K::Circle: out.addEllipse(a, c.radius, c.radius); open_figure = false; break;
            case K::Close: out.closeSubpath(); open_figure = false; break;
        }
    }
    return out;
}

QPolygonF side_polygon(const QRectF& r, const Edges<float>& w, int side) {
    // Corner diagonals from the outer corner through the inner one, carried
    // towards the middle so rounded corners split cleanly between sides.
    auto reach = [&](float wx, float wy) {
        // k is how many times the border's corner diagonal can be extended before it meets the
        // middle of the rectangle on either axis. For a 100 by 40 box with left 2 and top 1 it is
        // min(50 / 2, 20 / 1) = 20, so the inner point lies 40 across and 20 down. It stays at
        // least 1, and is 1 when both widths are zero.
        float k = 1e9f;
        if (wx > 0) k = std::min(k, static_cast<float>(r.width()) / 2 / wx);
        if (wy > 0) k = std::min(k, static_cast<float>(r.height()) / 2 / wy);
        return k == 1e9f ? 1.f : std::max(1.f, k);
    };
    float l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    float ktl = reach(w.left, w.top), ktr = reach(w.right, w.top), kbr = reach(w.right, w.bottom),
          kbl = reach(w.left, w.bottom);
    QPointF tl(l, t), tr(rr, t), br(rr, b), bl(l, b);
    QPointF itl(l + w.left * ktl, t + w.top * ktl), itr(rr - w.right * ktr, t + w.top * ktr),
        ibr(rr - w.right * kbr, b - w.bottom * kbr), ibl(l + w.left * kbl, b - w.bottom * kbl);
    // Sides are numbered 0 top, 1 right, 2 bottom, 3 left, the same order as the arrays in
    // paint_borders.
    switch (side) {
        case 0: return QPolygonF({tl, tr, itr, itl});
        case 1: return QPolygonF({tr, br, ibr, itr});
        case 2: return QPolygonF({br, bl, ibl, ibr});
        default: return QPolygonF({bl, tl, itl, ibl});
    }
}

void paint_borders(QPainter& p, const Quad& q, const QRectF& r, const Corners<float>& radii) {
    const auto& w = q.border_widths;
    std::array<float, 4> widths{w.top, w.right, w.bottom, w.left};
    std::array<Hsla, 4> colors{q.border_colors.top, q.border_colors.right, q.border_colors.bottom,
                               q.border_colors.left};
    // Sides without a positive width are left out of both tests, so the colour of an absent side
    // can't force the slower route that paints side by side. A transparent side that does have
    // width still counts as a different colour.
    bool visible = false, one_colour = true;
    std::optional<Hsla> first;
    for (int i = 0; i < 4; ++i) {
        if (!(widths[i] > 0)) continue;
        if (!colors[i].is_transparent()) visible = true;
        if (!first) first = colors[i];
        else if (!(colors[i] == *first)) one_colour = false;
    }
    if (!visible) return;

    // With square corners the top and bottom strips take the full width and the left and right
    // ones fit between them, so a translucent colour isn't laid twice at the corners. A box 50
    // high with 2 px borders gets side strips 46 high.
    if (!any_radius(radii)) {
        float l = r.left(), t = r.top(), W = r.width(), H = r.height();
        float mid = std::max(0.f, H - w.top - w.bottom);
        QRectF sides[4] = {{l, t, W, std::min(w.top, H)},
                           {l + W - w.right, t + w.top, w.right, mid},
                           {l, t + H - std::min(w.bottom, H), W, std::min(w.bottom, H)},
                           {l, t + w.top, w.left, mid}};
        for (int i = 0; i < 4; ++i)
            if (widths[i] > 0 && !colors[i].is_transparent() && !sides[i].isEmpty())
                p.fillRect(sides[i], to_qcolor(colors[i]));
        return;
    }

    QPainterPath ring = rounded_rect_path(r, radii);
    QRectF inner = r.adjusted(w.left, w.top, -w.right, -w.bottom);
    // When the borders leave no inner area, no hole is added and the ring is the whole rounded
    // box.
    if (inner.width() > 0 && inner.height() > 0) {
        // An inner corner shrinks by the thicker of its two borders: radius 8 with left 2 and top
        // 3 leaves 5. It stops at zero, which makes the inner corner square.
        Corners<float> ir{std::max(0.f, radii.top_left - std::max(w.left, w.top)),
                          std::max(0.f, radii.top_right - std::max(w.right, w.top)),
                          std::max(0.f, radii.bottom_right - std::max(w.right, w.bottom)),
                          std::max(0.f, radii.bottom_left - std::max(w.left, w.bottom))};
        ring.addPath(rounded_rect_path(inner, clamp_radii({static_cast<float>(inner.width()), static_cast<float>(inner.height())}, ir)));
    }
    // The inner outline lies within the outer one, so the odd-even rule turns it into a hole
    // whichever way the two are wound.
    ring.setFillRule(Qt::OddEvenFill);
    if (one_colour) {
        // `first` is set here, since a visible side was found above.
        p.fillPath(ring, to_qcolor(*first));
        return;
    }
    // Differing colours are painted by cutting the ring with each side's polygon, so neighbouring
    // sides meet along the corner diagonal.
    for (int i = 0; i < 4; ++i) {
        if (!(widths[i] > 0) || colors[i].is_transparent()) continue;
        QPainterPath side;
        side.addPolygon(side_polygon(r, w, i));
        side.closeSubpath();
        p.fillPath(ring.intersected(side), to_qcolor(colors[i]));
    }
}

void paint_quad(QPainter& p, const Quad& q) {
    if (q.bounds.empty()) return;
    QRectF r = to_rect(q.bounds);
    // Clamped once here, so the background and the border share the same outer outline.
    Corners<float> radii = clamp_radii(q.bounds.size, q.corner_radii);
    if (q.background && !fill_is_transparent(*q.background)) {
        QBrush brush = to_qbrush(*q.background, r);
        if (!any_radius(radii))
            p.fillRect(r, brush);
        else
            p.fillPath(rounded_rect_path(r, radii), brush);
    }
    paint_borders(p, q, r, radii);
}

void paint_path(QPainter& p, const PathPrimitive& prim) {
    auto path = to_qpath(prim.path, prim.fill_rule);
    if (!path || path->isEmpty()) return;
    // The fill and the stroke both lay their gradient over this box, which leaves out the stroke's
    // width, so the two line up.
    QRectF box = path->boundingRect();
    if (prim.fill && !fill_is_transparent(*prim.fill)) p.fillPath(*path, to_qbrush(*prim.fill, box));
    if (prim.stroke && prim.stroke->width > 0 && std::isfinite(prim.stroke->width)) {
        const Stroke& s = *prim.stroke;
        QPen pen(to_qbrush(s.paint, box), s.width, Qt::SolidLine, to_qt(s.cap), to_qt(s.join));
        pen.setMiterLimit(s.miter_limit);
        std::vector<float> dash;
        for (float d : s.dash)
            if (std::isfinite(d) && d >= 0) dash.push_back(d);
        // A list with nothing above zero leaves the line solid. Unusable entries were dropped one
        // by one above, so the rest of the pattern still applies.
        if (!dash.empty() && std::any_of(dash.begin(), dash.end(), [](float d) { return d > 0; })) {
            // Qt wants an even list in pen widths; odd lists repeat, as on a canvas.
            if (dash.size() % 2) dash.insert(dash.end(), dash.begin(), dash.end());
            QList<qreal> pattern;
            // Lengths are converted to multiples of the pen width, so {5} at width 2 becomes {5,
            // 5} and then {2.5, 2.5}. Zero entries are raised to a tiny length.
            for (float d : dash) pattern.push_back(std::max(d / s.width, 1e-3f));
            pen.setDashPattern(pattern);
            pen.setDashOffset(s.dash_offset / s.width);
        }
        p.strokePath(*path, pen);
    }
}

}  // namespace

QColor to_qcolor(Hsla c) {
    Rgba r = to_rgba(c);
    return QColor::fromRgbF(r.r, r.g, r.b, r.a);
}

QBrush to_qbrush(const Fill& fill, const QRectF& box) {
    if (auto* c = std::get_if<Hsla>(&fill)) return QBrush(to_qcolor(*c));
    const auto& g = std::get<LinearGradient>(fill);
    if (g.stops.empty()) return QBrush(Qt::transparent);
    if (g.stops.size() == 1) return QBrush(to_qcolor(g.stops.front().color));
    double a = g.angle_deg * std::numbers::pi / 180;
    // Angle 0 points up and angles grow clockwise on screen, so 90 runs left to right and 180 top
    // to bottom. The minus sign is there because y grows downwards.
    double dx = std::sin(a), dy = -std::cos(a);
    // Projects the box onto the gradient direction, so that the end colours fall on the corners.
    // At 45 degrees a 100 by 50 box gives 70.7 + 35.4, about 106.
    double len = std::abs(box.width() * dx) + std::abs(box.height() * dy);
    QPointF c = box.center(), half(dx * len / 2, dy * len / 2);
    QLinearGradient lg(c - half, c + half);
    // QGradient wants its stops in ascending order within 0 to 1. A copy is sorted, as the fill is
    // const, and equal positions keep their given order; clamping afterwards can't upset that
    // order.
    std::vector<GradientStop> stops = g.stops;
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop& x, const GradientStop& y) { return x.position < y.position; });
    QGradientStops qs;
    for (const auto& s : stops) qs.push_back({std::clamp(static_cast<double>(s.position), 0.0, 1.0), to_qcolor(s.color)});
    lg.setStops(qs);
    return QBrush(lg);
}

Corners<float> clamp_radii(Size size, Corners<float> r) {
    // No corner may exceed half the shorter side, so two corners on one edge can't overlap. Each
    // is limited on its own: in a 100 by 20 box a radius of 999 becomes 10 and the others are
    // untouched. An infinite or NaN radius becomes the limit, a negative one 0.
    float limit = std::max(0.f, std::min(size.width, size.height) / 2);
    auto c = [&](float v) { return std::clamp(std::isfinite(v) ? v : limit, 0.f, limit); };
    return {c(r.top_left), c(r.top_right), c(r.bottom_right), c(r.bottom_left)};
}

// Uses the radii as given, so run them through clamp_radii first or neighbouring arcs may overlap.
QPainterPath rounded_rect_path(const QRectF& rect, Corners<float> r) {
    QPainterPath path;
    if (!any_radius(r)) {
        path.addRect(rect);
        return path;
    }
    qreal l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    // Goes clockwise from the top edge. Qt puts 0 degrees at the right and 90 at the top, so each
    // corner is a -90 sweep: 90 to 0, 0 to -90, 270 to 180, then 180 to 90. A corner of zero
    // radius has no arc and its two lines simply meet.
    path.moveTo(l + r.top_left, t);
    path.lineTo(rr - r.top_right, t);
    if (r.top_right > 0) path.arcTo(QRectF(rr - 2 * r.top_right, t, 2 * r.top_right, 2 * r.top_right), 90, -90);
    path.lineTo(rr, b - r.bottom_right);
    if (r.bottom_right > 0)
        path.arcTo(QRectF(rr - 2 * r.bottom_right, b - 2 * r.bottom_right, 2 * r.bottom_right, 2 * r.bottom_right), 0, -90);
    path.lineTo(l + r.bottom_left, b);
    if (r.bottom_left > 0) path.arcTo(QRectF(l, b - 2 * r.bottom_left, 2 * r.bottom_left, 2 * r.bottom_left), 270, -90);
    path.lineTo(l, t + r.top_left);
    if (r.top_left > 0) path.arcTo(QRectF(l, t, 2 * r.top_left, 2 * r.top_left), 180, -90);
    path.closeSubpath();
    return path;
}

// ---- ScenePainter -------------------------------------------------------------

ScenePainter::ScenePainter() = default;
ScenePainter::~ScenePainter() = default;

// blur_q is the blur radius in quarters of a device pixel. Each pass spreads ink by its own
// radius, so the sum is the furthest the blur can reach, and one more pixel leaves a clear rim. A
// blur of 4 px is blur_q 16 and sigma 2, with radii 1, 1, 2 and a pad of 5.
int ScenePainter::shadow_pad(int blur_q) {
    auto radii = box_radii(blur_q / 4.0 / 2);  // CSS: the blur radius is twice the deviation
    return radii[0] + radii[1] + radii[2] + 1;
}

const ScenePainter::Masked& ScenePainter::shadow_mask(const MaskKey& key) {
    auto [it, fresh] = masks_.try_emplace(key);
    // The stamp is refreshed on a hit too, otherwise end_frame would drop a mask that is still in
    // use.
    it->second.used = frame_;
    if (!fresh) return it->second;
    auto [w, h, rtl, rtr, rbr, rbl, blur_q] = key;
    auto radii = box_radii(blur_q / 4.0 / 2);
    int pad = shadow_pad(blur_q);
    int iw = w + 2 * pad, ih = h + 2 * pad;
    QImage shape(iw, ih, QImage::Format_Alpha8);
    // A new QImage holds uninitialised memory, and the margin around the shape has to start at
    // zero.
    shape.fill(0);
    {
        // The inner scope ends the painter before the pixels are read below.
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        Corners<float> r{rtl / 4.f, rtr / 4.f, rbr / 4.f, rbl / 4.f};
        p.fillPath(rounded_rect_path(QRectF(pad, pad, w, h), r), Qt::black);
    }
    // Blur a tightly packed copy, then write it back.
    std::vector<std::uint8_t> a(static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih)), b(a.size());
    // QImage aligns its rows to four bytes, so a 13 pixel row takes up 16, while box_pass steps by
    // exactly the width. Hence the copy row by row, both here and on the way back.
    for (int y = 0; y < ih; ++y) std::copy_n(shape.constScanLine(y), iw, a.begin() + static_cast<std::ptrdiff_t>(y) * iw);
    for (int r : radii) {
        if (r <= 0) continue;
        // Rows go from a to b and columns from b back to a, so after each round, or a skipped one,
        // the current result is in a.
        box_pass(a, b, iw, ih, r, true);
        box_pass(b, a, iw, ih, r, false);
    }
    for (int y = 0; y < ih; ++y) std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(y) * iw, iw, shape.scanLine(y));
    ++blurs_;
    it->second.image = std::move(shape);
    it->second.pad = pad;
    return it->second;
}

const QImage& ScenePainter::tinted_shadow(const MaskKey& key, QColor color, int& pad) {
    // Looked up even when the tinted copy exists: it supplies the pad and keeps the mask's stamp
    // as fresh as that of its tinted copy.
    const Masked& mask = shadow_mask(key);
    pad = mask.pad;
    auto [it, fresh] = tinted_.try_emplace({key, color.rgba()});
    it->second.used = frame_;
    if (fresh) {
        QImage image(mask.image.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        QPainter p(&image);
        // DestinationIn keeps the flat colour already in the image and multiplies it by the mask's
        // alpha.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask.image);
        // The painter has to let go of the image before it is moved into the cache.
        p.end();
        it->second.image = std::move(image);
    }
    return it->second.image;
}

void ScenePainter::paint_shadow(QPainter& p, const Shadow& s, float scale) {
    const BoxShadow& bs = s.shadow;
    if (bs.color.is_transparent()) return;
    Bounds box = s.bounds.offset(bs.offset).outset(Edges<float>::all(bs.spread));
    if (box.empty()) return;
    Corners<float> r = clamp_radii(s.bounds.size, s.corner_radii);
    // A square corner stays square however large the spread, while a rounded one follows it:
    // radius 6 with spread 4 gives 10, and with spread -8 gives 0.
    auto grow = [&](float v) { return v > 0 ? std::max(0.f, v + bs.spread) : 0.f; };
    r = clamp_radii(box.size, {grow(r.top_left), grow(r.top_right), grow(r.bottom_right), grow(r.bottom_left)});
    QColor color = to_qcolor(bs.color);
    // Without a blur the shape is filled directly and the caches aren't touched. The negated test
    // also sends a NaN blur this way.
    if (!(bs.blur > 0)) {
        p.fillPath(rounded_rect_path(to_rect(box), r), color);
        return;
    }
    // Radii and blur are rounded to quarters of a device pixel, so shadows that differ by less
    // than that can share one mask.
    auto q = [&](float v) { return static_cast<int>(std::lround(v * scale * 4)); };
    int w = std::max(1, static_cast<int>(std::lround(box.size.width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(box.size.height * scale)));
    int blur_q = q(bs.blur);
    int pad = shadow_pad(blur_q);
    // Nine slices: past the corners a blurred box is the same along each
    // edge, so a box just big enough for its corners serves every size, its
    // middle row and column stretched.
    float max_r = std::max({r.top_left, r.top_right, r.bottom_right, r.bottom_left}) * scale;
    int reach = static_cast<int>(std::ceil(max_r)) + pad;  // corner and blur, inside the shape
    int small = 2 * reach + 1;
    // Each axis is sliced on its own. At scale 1, radius 8 and blur 4 give pad 5, reach 13 and
    // small 27, so a box 200 by 20 is sliced across but keeps its true height in the key.
    bool slice_x = w > small, slice_y = h > small;
    MaskKey key{slice_x ? small : w, slice_y ? small : h, q(r.top_left), q(r.top_right), q(r.bottom_right),
                q(r.bottom_left), blur_q};
    const QImage& image = tinted_shadow(key, color, pad);
    // The pad is in device pixels, while the painter works in logical units, hence the division.
    QPointF origin(box.origin.x - pad / scale, box.origin.y - pad / scale);
    int full_w = w + 2 * pad, full_h = h + 2 * pad, m = reach + pad;
    // (source start, source length, target start, target length) per axis, in device px.
    struct Span {
        int src, src_len, dst, dst_len;
    };
    auto spans = [&](bool sliced, int full) {
        std::vector<Span> out;
        // The sliced case cuts out two end pieces of m pixels and the one pixel between them. In
        // the example above m is 18 and the image is 37 wide, so for a full width of 210 the
        // middle pixel is stretched over 210 - 36 = 174.
        if (!sliced) out.push_back({0, full, 0, full});
        else out = {{0, m, 0, m}, {m, 1, m, full - 2 * m}, {m + 1, m, full - m, m}};
        return out;
    };
    for (const Span& sx : spans(slice_x, full_w))
        for (const Span& sy : spans(slice_y, full_h))
            p.drawImage(QRectF(origin.x() + sx.dst / scale, origin.y() + sy.dst / scale, sx.dst_len / scale,
                               sy.dst_len / scale),
                        image, QRectF(sx.src, sy.src, sx.src_len, sy.src_len));
}

void ScenePainter::paint_monochrome(QPainter& p, const Scene& scene, const MonochromeSprite& s, float scale) {
    if (s.bounds.empty() || s.color.is_transparent()) return;
    // Rasterised at the size it will have on the device, at least one pixel each way, so that
    // drawing it into the logical bounds needs little or no resampling: 16 units at scale 1.5 ask
    // for 24 pixels.
    QSize px(std::max(1, static_cast<int>(std::lround(s.bounds.size.width * scale))),
             std::max(1, static_cast<int>(std::lround(s.bounds.size.height * scale))));
    if (const QImage* img = svgs_.tinted(scene.assets(), s.svg, px, to_qcolor(s.color)))
        p.drawImage(to_rect(s.bounds), *img);
}

// Textured brushes tile, so smooth sampling at an edge would blend in the
// opposite edge: brushes get a copy with its border pixels repeated once.
const QImage& ScenePainter::padded(const QImage& image) {
    // cacheKey identifies the pixel contents of a QImage, so a changed image gets a new padded
    // copy.
    auto [it, fresh] = padded_.try_emplace(image.cacheKey());
    it->second.used = frame_;
    if (fresh) {
        int w = image.width(), h = image.height();
        QImage out(w + 2, h + 2, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&out);
        // The new image is uninitialised, so pixels are written over it rather than blended with
        // what is there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRect(1, 1, w, h), image);
        p.drawImage(QRect(0, 1, 1, h), image, QRect(0, 0, 1, h));
        p.drawImage(QRect(w + 1, 1, 1, h), image, QRect(w - 1, 0, 1, h));
        p.end();
        auto row_bytes = static_cast<std::size_t>(out.bytesPerLine());
        // The rows are copied after the side columns are in place, so the four corner pixels are
        // filled as well.
        std::memcpy(out.scanLine(0), out.constScanLine(1), row_bytes);
        std::memcpy(out.scanLine(h + 1), out.constScanLine(h), row_bytes);
        it->second.image = std::move(out);
    }
    return it->second.image;
}

namespace {
// Fills `clip` (rounded) with `image` (padded by one pixel) stretched so its
// inner part covers `dest`.
void fill_with_image(QPainter& p, const QImage& image, const QRectF& dest, const QRectF& clip, Corners<float> radii) {
    QBrush brush(image);
    double sx = dest.width() / (image.width() - 2), sy = dest.height() / (image.height() - 2);
    // Shifts by one scaled pixel so that the border falls outside dest. With 10 real pixels over
    // 20 units at x = 100, sx is 2 and the offset 98: texture x 1 lands on 100 and x 11 on 120.
    brush.setTransform(QTransform(sx, 0, 0, sy, dest.left() - sx, dest.top() - sy));
    Corners<float> r = clamp_radii({static_cast<float>(clip.width()), static_cast<float>(clip.height())}, radii);
    p.fillPath(rounded_rect_path(clip, r), brush);
}
}  // namespace

void ScenePainter::paint_polychrome(QPainter& p, const Scene& scene, const PolychromeSprite& s, float scale) {
    if (s.bounds.empty()) return;
    QSize px(std::max(1, static_cast<int>(std::lround(s.bounds.size.width * scale))),
             std::max(1, static_cast<int>(std::lround(s.bounds.size.height * scale))));
    // The raster belongs to svgs_; a null result means there is nothing to draw.
    const QImage* img = svgs_.picture(scene.assets(), s.svg, px);
    if (!img) return;
    QRectF r = to_rect(s.bounds);
    if (any_radius(s.corner_radii))
        fill_with_image(p, padded(*img), r, r, s.corner_radii);
    else
        p.drawImage(r, *img);
}

void ScenePainter::paint_image(QPainter& p, const ImagePrimitive& prim, float scale) {
    if (!prim.image || prim.bounds.empty()) return;
    Size is = prim.image->size();
    // Rules out dividing by zero below, and the negated form rejects NaN sizes too.
    if (!(is.width > 0) || !(is.height > 0)) return;
    QRectF bounds = to_rect(prim.bounds);
    QRectF dest = bounds;
    if (prim.fit != ObjectFit::Fill) {
        float sx = prim.bounds.size.width / is.width, sy = prim.bounds.size.height / is.height;
        // Cover takes the larger factor and may overflow the bounds, the others the smaller one so
        // that the whole image fits. For a 200 by 100 image in a 100 by 100 box that is 1 against
        // 0.5. ScaleDown also refuses to enlarge.
        float k = prim.fit == ObjectFit::Cover ? std::max(sx, sy) : std::min(sx, sy);
        if (prim.fit == ObjectFit::ScaleDown) k = std::min(k, 1.0f);
        QSizeF ds(is.width * k, is.height * k);
        dest = QRectF(bounds.center() - QPointF(ds.width() / 2, ds.height() / 2), ds);
    }
    const QImage* raster = &prim.image->raster();
    if (prim.image->is_svg()) {
        // Sized from dest rather than the bounds, as under Cover the drawing can be larger than
        // the visible box.
        QSize px(std::max(1, static_cast<int>(std::lround(dest.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(dest.height() * scale))));
        raster = svgs_.picture(nullptr, SvgSource{prim.image->key(), prim.image->svg()}, px);
        if (!raster) return;
    }
    // The visible part of the image. Rounded corners are cut from this rectangle, so an image that
    // leaves bars inside its bounds is rounded at its own edges.
    QRectF clip = bounds.intersected(dest);
    if (!any_radius(prim.corner_radii) && clip == dest)
        p.drawImage(dest, *raster);
    else
        fill_with_image(p, padded(*raster), dest, clip, prim.corner_radii);
}

void ScenePainter::end_frame() {
    // Frames are counted before the sweep, so entries used in the paint just finished have an age
    // of one. If keep_frames were 2, an entry stamped 10 would stay until frame_ reached 13.
    ++frame_;
    auto sweep = [&](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            if (it->second.used + keep_frames < frame_)
                it = map.erase(it);
            else
                ++it;
        }
    };
    sweep(masks_);
    sweep(tinted_);
    sweep(padded_);
    svgs_.end_frame();
}

namespace {

// Children of a rounded content mask are painted into a layer, which is then
// cut to the mask with antialiased edges (QPainter's clip paths are aliased).
// Large or rotated masks fall back to a clip path.
constexpr long kMaxLayerPixels = 1 << 19;

struct Layer {
    std::unique_ptr<QImage> image;  // stays put while its painter draws
    // Declared after the image, so it is destroyed first, while the image it draws on still
    // exists.
    std::unique_ptr<QPainter> painter;
    QPainter* parent = nullptr;
    QPoint device_origin;
    QPainterPath outside;  // logical: the layer's area minus the mask
};

// Device px per logical px of everything but the world transform.
QTransform device_scale(const QPainter& p) { return p.worldTransform().inverted() * p.deviceTransform(); }

std::optional<Layer> open_layer(QPainter& parent, const QRectF& rect, const QPainterPath& mask) {
    QTransform full = parent.deviceTransform();
    // Anything beyond moving and scaling is turned down, because the layer is an upright block of
    // device pixels. The caller then uses a clip path.
    if (full.type() > QTransform::TxScale) return std::nullopt;
    QRect device = full.mapRect(rect).toAlignedRect();
    if (parent.device()) device &= QRect(0, 0, parent.device()->width() * parent.device()->devicePixelRatio(),
                                         parent.device()->height() * parent.device()->devicePixelRatio());
    // Keeps the layer to pixels that can show, which saves memory and lets a large mask that is
    // mostly clipped away stay under the limit.
    if (parent.hasClipping()) device &= full.mapRect(parent.clipBoundingRect()).toAlignedRect();
    // The limit is 524288 device pixels, so a 1024 by 512 layer is still accepted. For an empty
    // area the caller's clip path hides the children instead.
    if (device.isEmpty() || static_cast<long>(device.width()) * device.height() > kMaxLayerPixels) return std::nullopt;
    Layer layer;
    layer.parent = &parent;
    layer.device_origin = device.topLeft();
    layer.image = std::make_unique<QImage>(device.size(), QImage::Format_ARGB32_Premultiplied);
    layer.image->fill(Qt::transparent);
    layer.painter = std::make_unique<QPainter>(layer.image.get());
    layer.painter->setRenderHints(parent.renderHints());
    // Same mapping as the parent, shifted by the layer's corner, so children keep using the same
    // logical coordinates. The parent's opacity isn't copied: it is applied once, when close_layer
    // draws the finished image.
    layer.painter->setTransform(full * QTransform::fromTranslate(-device.left(), -device.top()));
    QTransform back = layer.painter->transform().inverted();
    // Grown by one unit so that the rectangle's own antialiased edge falls off the image. Together
    // with the mask under the odd-even rule it leaves the area to be erased.
    layer.outside.addRect(back.mapRect(QRectF(QPointF(0, 0), QSizeF(device.size()))).adjusted(-1, -1, 1, 1));
    layer.outside.addPath(mask);
    layer.outside.setFillRule(Qt::OddEvenFill);
    return layer;
}

void close_layer(Layer& layer) {
    QPainter& lp = *layer.painter;
    lp.setOpacity(1);
    // Erases by coverage, so pixels that the mask's edge crosses keep a matching part of their
    // alpha, which gives the smooth edge.
    lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    lp.fillPath(layer.outside, Qt::black);
    lp.end();
    QPainter& p = *layer.parent;
    p.save();
    // Cancels the remaining device scaling, so the layer's pixels land one to one at
    // device_origin. The parent's clip and opacity still apply to the draw.
    p.setWorldTransform(device_scale(p).inverted());
    p.drawImage(QPointF(layer.device_origin), *layer.image);
    p.restore();
}

}  // namespace

void ScenePainter::paint(const Scene& scene, QPainter& root, float scale_factor) {
    float scale = scale_factor > 0 ? scale_factor : 1;
    root.save();
    qreal device_ratio = root.device() ? root.device()->devicePixelRatio() : 1;
    // The device's own pixel ratio is already applied by QPainter, so just the remainder is added:
    // scale 2 on a ratio of 2 needs nothing, scale 1.5 on a ratio of 1 needs 1.5.
    qreal extra = scale / device_ratio;
    if (std::abs(extra - 1) > 1e-6) root.scale(extra, extra);
    root.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);

    enum class Push { Mask, LayerMask, Opacity, Transform };
    // Each LayerMask entry has one Layer in `layers`, in the same order. Any other entry stands
    // for one save() on the painter that was current at the time, so unwinding from the top
    // restores the right painter.
    std::vector<Push> stack;
    std::vector<Layer> layers;
    QPainter* p = &root;
    // Undoes the latest push. `kind` is what the scene expects to pop, or nullopt when the
    // leftovers are unwound at the end. A mask pop accepts either form of mask, since push_mask
    // chooses between them.
    auto pop = [&](std::optional<Push> kind) {
        if (stack.empty()) return;  // an unmatched pop: ignore it
        Push top = stack.back();
        assert((!kind || top == *kind || (top == Push::LayerMask && *kind == Push::Mask)) &&
               "scene pushes and pops must nest");
        (void)kind;
        // Where asserts are compiled out, a pop of the wrong kind still undoes whatever is on top.
        stack.pop_back();
        if (top != Push::LayerMask) {
            p->restore();
            return;
        }
        close_layer(layers.back());
        p = layers.back().parent;
        layers.pop_back();
    };
    auto push_mask = [&](const PushContentMask& m) {
        QRectF r = to_rect(m.bounds);
        Corners<float> radii = clamp_radii(m.bounds.size, m.corner_radii);
        if (any_radius(radii)) {
            QPainterPath path = rounded_rect_path(r, radii);
            if (auto layer = open_layer(*p, r, path)) {
                layers.push_back(std::move(*layer));
                // The painter lives on the heap, so this pointer and the parent pointers of nested
                // layers hold when the vector grows.
                p = layers.back().painter.get();
                stack.push_back(Push::LayerMask);
                return;
            }
            p->save();
            stack.push_back(Push::Mask);
            // An inner mask can only narrow the one around it. ReplaceClip is used when there is
            // no clip yet to intersect with.
            p->setClipPath(path, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            return;
        }
        p->save();
        stack.push_back(Push::Mask);
        p->setClipRect(r, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    };

    for (const auto& item : scene.items()) {
        std::visit(Overloaded{
                       [&](const Quad& q) { paint_quad(*p, q); },
                       [&](const Shadow& s) { paint_shadow(*p, s, scale); },
                       [&](const TextPrimitive& t) {
                           if (t.text) t.text->paint(*p, t.origin);
                       },
                       [&](const MonochromeSprite& s) { paint_monochrome(*p, scene, s, scale); },
                       [&](const PolychromeSprite& s) { paint_polychrome(*p, scene, s, scale); },
                       [&](const ImagePrimitive& i) { paint_image(*p, i, scale); },
                       [&](const PathPrimitive& path) { paint_path(*p, path); },
                       [&](const PushContentMask& m) { push_mask(m); },
                       [&](const PopContentMask&) { pop(Push::Mask); },
                       [&](const PushOpacity& o) {
                           p->save();
                           stack.push_back(Push::Opacity);
                           // Nested opacities multiply: 0.5 inside 0.5 paints at 0.25.
                           p->setOpacity(p->opacity() * std::clamp(o.opacity, 0.f, 1.f));
                       },
                       [&](const PopOpacity&) { pop(Push::Opacity); },
                       [&](const PushTransform& t) {
                           p->save();
                           stack.push_back(Push::Transform);
                           // QPainter applies the last call to a point first: move the origin to
                           // zero, rotate, then move back and add the translation. With origin
                           // (10, 10), 90 degrees and translate (5, 0), the point (20, 10) ends up
                           // at (15, 20).
                           p->translate(t.origin.x + t.transform.translate.x, t.origin.y + t.transform.translate.y);
                           p->rotate(t.transform.rotate_deg);
                           p->translate(-t.origin.x, -t.origin.y);
                       },
                       [&](const PopTransform&) { pop(Push::Transform); },
                   },
                   item);
    }
    while (!stack.empty()) pop(std::nullopt);
    // Matches the save() at the top, and comes after the leftover pushes are unwound, so unclosed
    // layers are still drawn and the caller gets its painter state back.
    root.restore();
    end_frame();
}

void paint_scene(const Scene& scene, QPainter& painter, float scale_factor) {
    // One painter serves all callers so that they share the caches. Its maps are changed without a
    // lock, so calls must not overlap between threads, and each call ages the entries, whichever
    // window it paints.
    static ScenePainter shared;
    shared.paint(scene, painter, scale_factor);
}

}  // namespace kelmo::gui
