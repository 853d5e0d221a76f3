/*
 * Records drawing as plain data: path commands and scene items are appended in call order, and
 * nothing is drawn or checked here. Path methods return the path itself so calls can be chained.
 */
#include "gui/scene.h"

namespace kelmo::gui {

Path& Path::move_to(Point p) {
    commands_.push_back({Command::Kind::Move, p});
    return *this;
}

Path& Path::line_to(Point p) {
    commands_.push_back({Command::Kind::Line, p});
    return *this;
}

Path& Path::quadratic_to(Point control, Point to) {
    // The end point sits in `b` here but in `c` for a cubic and `a` for a line, so readers must
    // pick it by kind.
    commands_.push_back({Command::Kind::Quadratic, control, to});
    return *this;
}

Path& Path::cubic_to(Point control1, Point control2, Point to) {
    commands_.push_back({Command::Kind::Cubic, control1, control2, to});
    return *this;
}

Path& Path::arc(Point center, float radius, float start_deg, float end_deg) {
    // Only the centre is given here; the angles are stored as passed, neither normalised nor
    // swapped.
    Command c{Command::Kind::Arc, center};
    c.radius = radius;
    c.start_deg = start_deg;
    c.end_deg = end_deg;
    commands_.push_back(c);
    return *this;
}

Path& Path::circle(Point center, float radius) {
    Command c{Command::Kind::Circle, center};
    c.radius = radius;
    commands_.push_back(c);
    return *this;
}

Path& Path::close() {
    commands_.push_back({Command::Kind::Close});
    return *this;
}

void Scene::add_shadows(Bounds bounds, Corners<float> radii, const std::vector<BoxShadow>& shadows) {
    // Three shadows become three items sharing the same bounds and radii; an empty list adds none.
    for (const auto& s : shadows) items_.emplace_back(Shadow{bounds, radii, s});
}

void Scene::push_content_mask(Bounds bounds, Corners<float> radii) {
    items_.emplace_back(PushContentMask{bounds, radii});
}
void Scene::pop_content_mask() { items_.emplace_back(PopContentMask{}); }
void Scene::push_opacity(float opacity) { items_.emplace_back(PushOpacity{opacity}); }
void Scene::pop_opacity() { items_.emplace_back(PopOpacity{}); }
void Scene::push_transform(Transform t, Point origin) { items_.emplace_back(PushTransform{t, origin}); }
void Scene::pop_transform() { items_.emplace_back(PopTransform{}); }

Quad make_quad(Bounds bounds, std::optional<Fill> background, Corners<float> radii, Edges<float> border_widths,
               Hsla border_color) {
    // Quad's field order differs from the parameters: widths and colours come before the radii.
    return Quad{bounds, std::move(background), border_widths, Edges<Hsla>::all(border_color), radii};
}

}  // namespace kelmo::gui
