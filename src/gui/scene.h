#pragma once
// A frame's drawing as a flat list of primitives in paint order, with stack
// operations (content masks, opacity, transforms) between them. Elements
// fill it during paint; paint_scene rasterises it. All geometry is in
// logical px, window coordinates.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/style.h"
#include "gui/text_system.h"

namespace kelmo::gui {

class AssetSource;
class DecodedImage;
using ImageHandle = std::shared_ptr<const DecodedImage>;

// A box: background over the whole border box, then the border on top.
// Radii larger than half the short side (a "fully round" value) are clamped.
struct Quad {
    Bounds bounds;
    std::optional<Fill> background{};
    Edges<float> border_widths{};
    Edges<Hsla> border_colors{};
    Corners<float> corner_radii{};
};

// One box shadow of a box with the given bounds and radii.
struct Shadow {
    Bounds bounds;
    Corners<float> corner_radii{};
    BoxShadow shadow{};
};

struct TextPrimitive {
    ShapedTextPtr text;
    Point origin;  // the layout's top-left corner
};

// An SVG document: inline bytes when set, else `path` read through the
// scene's asset source. `path` also names the document in the caches, so
// inline documents should carry a distinct one.
struct SvgSource {
    std::string path;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes{};
};

// An SVG drawn as a one-colour mask: every painted pixel takes `color`,
// whatever colours the document names.
struct MonochromeSprite {
    Bounds bounds;
    SvgSource svg;
    Hsla color = black();
};

// An SVG in its own colours, stretched to the bounds.
struct PolychromeSprite {
    Bounds bounds;
    SvgSource svg;
    Corners<float> corner_radii{};
};

enum class ObjectFit : std::uint8_t {
    Contain,  // whole picture, centred, letterboxed
    Cover,    // fills the bounds, centred, cropped
    Fill,     // stretched
    ScaleDown,  // as Contain, but never larger than the picture itself
};

struct ImagePrimitive {
    Bounds bounds;
    ImageHandle image;  // nothing is drawn while null (still decoding)
    ObjectFit fit = ObjectFit::Contain;
    Corners<float> corner_radii{};  // clips the picture
};

// Path geometry. Angles are degrees clockwise on screen from the +x axis
// (y grows downward), so 90 points down.
class Path {
public:
    struct Command {
        enum class Kind : std::uint8_t { Move, Line, Quadratic, Cubic, Arc, Circle, Close };
        Kind kind;
        Point a{}, b{}, c{};  // points; for Arc/Circle a = centre
        float radius = 0, start_deg = 0, end_deg = 0;
    };

    Path& move_to(Point p);
    Path& line_to(Point p);
    Path& quadratic_to(Point control, Point to);
    Path& cubic_to(Point control1, Point control2, Point to);
    // Arc of the circle around `center` from start to end (end < start runs
    // anticlockwise); a line joins it to the current point, if any.
    Path& arc(Point center, float radius, float start_deg, float end_deg);
    // A closed circle as its own figure.
    Path& circle(Point center, float radius);
    Path& close();

    bool empty() const { return commands_.empty(); }
    const std::vector<Command>& commands() const { return commands_; }

private:
    std::vector<Command> commands_;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct Stroke {
    float width = 1;
    Fill paint = black();
    std::vector<float> dash{};  // on/off lengths in px; empty = solid
    float dash_offset = 0;
    float miter_limit = 4;  // longest miter / stroke width, as on a canvas; longer ones are bevelled
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

// Gradients refer to the path's bounding box.
struct PathPrimitive {
    Path path;
    std::optional<Fill> fill{};
    std::optional<Stroke> stroke{};
    FillRule fill_rule = FillRule::NonZero;
};

struct PushContentMask {
    Bounds bounds;
    Corners<float> corner_radii{};
};
struct PopContentMask {};
struct PushOpacity {
    float opacity = 1;
};
struct PopOpacity {};
// Translate, then rotate about `origin` (window coordinates).
struct PushTransform {
    Transform transform;
    Point origin;
};
struct PopTransform {};

using SceneItem = std::variant<Quad, Shadow, TextPrimitive, MonochromeSprite, PolychromeSprite, ImagePrimitive,
                               PathPrimitive, PushContentMask, PopContentMask, PushOpacity, PopOpacity,
                               PushTransform, PopTransform>;

// Pushes and pops nest: every pop closes the latest push, which must be of
// its kind. A content mask clips everything up to its pop, intersected with
// the masks around it; opacities multiply.
class Scene {
public:
    void add_quad(Quad q) { items_.emplace_back(std::move(q)); }
    void add_shadow(Shadow s) { items_.emplace_back(std::move(s)); }
    // One shadow per entry of `shadows`, in order.
    void add_shadows(Bounds bounds, Corners<float> radii, const std::vector<BoxShadow>& shadows);
    void add_text(ShapedTextPtr text, Point origin) { items_.emplace_back(TextPrimitive{std::move(text), origin}); }
    void add_monochrome_sprite(MonochromeSprite s) { items_.emplace_back(std::move(s)); }
    void add_polychrome_sprite(PolychromeSprite s) { items_.emplace_back(std::move(s)); }
    void add_image(ImagePrimitive i) { items_.emplace_back(std::move(i)); }
    void add_path(PathPrimitive p) { items_.emplace_back(std::move(p)); }

    void push_content_mask(Bounds bounds, Corners<float> radii = {});
    void pop_content_mask();
    void push_opacity(float opacity);
    void pop_opacity();
    void push_transform(Transform t, Point origin);
    void pop_transform();

    // Drops the primitives; the asset source stays.
    void clear() { items_.clear(); }
    bool empty() const { return items_.empty(); }
    const std::vector<SceneItem>& items() const { return items_; }

    // Where sprites find their SVG documents by path.
    void set_assets(std::shared_ptr<const AssetSource> assets) { assets_ = std::move(assets); }
    const AssetSource* assets() const { return assets_.get(); }

private:
    std::vector<SceneItem> items_;
    std::shared_ptr<const AssetSource> assets_;
};

// A quad with one border colour on every side.
Quad make_quad(Bounds bounds, std::optional<Fill> background, Corners<float> radii = {},
               Edges<float> border_widths = {}, Hsla border_color = transparent_black());

}  // namespace kelmo::gui
