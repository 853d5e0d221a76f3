#pragma once
// The style every element hands to layout and paint. Plain aggregates: the
// fluent builders live on the elements.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"

namespace kelmo::gui {

// A length that is never auto: px, rem, or a fraction of the parent's
// content box along the same axis.
struct DefiniteLength {
    enum class Kind : std::uint8_t { Px, Rem, Fraction };
    Kind kind = Kind::Px;
    float value = 0;

    friend bool operator==(const DefiniteLength&, const DefiniteLength&) = default;

    // `basis` is what a fraction refers to; rem_size the window's rem in px.
    float to_px(float basis, float rem_size) const {
        switch (kind) {
            case Kind::Px: return value;
            case Kind::Rem: return value * rem_size;
            case Kind::Fraction: return value * basis;
        }
        return value;
    }
};

// A length that may be auto. Window-relative fractions (vw/vh) are meant for
// min/max sizes; they refer to the window's logical size.
struct Length {
    enum class Kind : std::uint8_t { Auto, Px, Rem, Fraction, WindowWidth, WindowHeight };
    Kind kind = Kind::Auto;
    float value = 0;

    constexpr Length() = default;
    constexpr Length(Kind k, float v) : kind(k), value(v) {}
    constexpr Length(DefiniteLength d)  // NOLINT: a definite length is a length
        : kind(d.kind == DefiniteLength::Kind::Px    ? Kind::Px
               : d.kind == DefiniteLength::Kind::Rem ? Kind::Rem
                                                     : Kind::Fraction),
          value(d.value) {}

    friend bool operator==(const Length&, const Length&) = default;

    bool is_auto() const { return kind == Kind::Auto; }
    // Px for definite lengths; nullopt for auto, and for fractions when the
    // basis is unknown (nullopt).
    std::optional<float> to_px(std::optional<float> basis, float rem_size, Size window = {}) const {
        switch (kind) {
            case Kind::Auto: return std::nullopt;
            case Kind::Px: return value;
            case Kind::Rem: return value * rem_size;
            case Kind::Fraction:
                if (!basis) return std::nullopt;
                return value * *basis;
            case Kind::WindowWidth: return value * window.width;
            case Kind::WindowHeight: return value * window.height;
        }
        return std::nullopt;
    }
};

constexpr DefiniteLength px(float v) { return {DefiniteLength::Kind::Px, v}; }
constexpr DefiniteLength rem(float v) { return {DefiniteLength::Kind::Rem, v}; }
// Fraction of the parent's content box (1 = 100%).
constexpr DefiniteLength relative(float f) { return {DefiniteLength::Kind::Fraction, f}; }
constexpr DefiniteLength percent(float p) { return {DefiniteLength::Kind::Fraction, p / 100.f}; }
constexpr Length auto_length() { return {}; }
// Fractions of the window's width / height (1 = the whole window).
constexpr Length vw(float f) { return {Length::Kind::WindowWidth, f}; }
constexpr Length vh(float f) { return {Length::Kind::WindowHeight, f}; }

// A width/height pair of any length type (sizes, gaps).
template <class T>
struct Extent {
    T width{}, height{};
    friend bool operator==(const Extent&, const Extent&) = default;
};

// One value per axis.
template <class T>
struct Axes {
    T x{}, y{};
    friend bool operator==(const Axes&, const Axes&) = default;
};

enum class Display : std::uint8_t { Flex, None };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class AlignItems : std::uint8_t { Start, Center, End, Stretch, Baseline };
enum class AlignSelf : std::uint8_t { Auto, Start, Center, End, Stretch, Baseline };
enum class JustifyContent : std::uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignContent : std::uint8_t { Start, Center, End, Stretch, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class CursorStyle : std::uint8_t {
    Default,
    PointingHand,
    IBeam,
    Crosshair,
    ResizeColumn,
    ResizeRow,
    ResizeLeftRight,
    ResizeUpDown,
    Move,
    Grab,
    Grabbing,
    NotAllowed,
    ResizeDiagonalDown,  // top-left to bottom-right
    ResizeDiagonalUp,    // bottom-left to top-right
};
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };

struct BoxShadow {
    Hsla color{};
    Point offset{};
    float blur = 0;
    float spread = 0;  // negative shrinks the shadow
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

struct GradientStop {
    float position = 0;  // 0..1 along the gradient line
    Hsla color{};
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// CSS convention: 0 deg points up, 90 deg to the right.
struct LinearGradient {
    float angle_deg = 180;
    std::vector<GradientStop> stops{};
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

using Fill = std::variant<Hsla, LinearGradient>;

// Applied at paint about the element's centre; layout ignores it.
struct Transform {
    Point translate{};
    float rotate_deg = 0;
    friend bool operator==(const Transform&, const Transform&) = default;
};

// Inherited text properties; unset members keep the parent's value.
struct TextStyleRefinement {
    std::optional<std::string> font_family{};
    std::optional<Length> font_size{};  // px or rem (a fraction means rem)
    std::optional<int> font_weight{};   // 100..900
    std::optional<bool> italic{};
    std::optional<Length> line_height{};  // px, rem, or relative = multiple of the font size
    std::optional<Hsla> color{};
    std::optional<Hsla> background{};
    std::optional<bool> underline{};
    std::optional<bool> strikethrough{};
    std::optional<WhiteSpace> white_space{};
    std::optional<TextAlign> text_align{};
    std::optional<TextOverflow> text_overflow{};
    std::optional<int> line_clamp{};  // 0 = no clamp

    friend bool operator==(const TextStyleRefinement&, const TextStyleRefinement&) = default;

    // Members set in `other` override ours.
    void refine(const TextStyleRefinement& other);
    bool empty() const;
};

// Resolved text style: every property set.
struct TextStyle {
    std::string font_family = "Suisse Intl";
    Length font_size = rem(1);
    int font_weight = 400;
    bool italic = false;
    Length line_height = relative(1.3f);
    Hsla color = black();
    Hsla background = transparent_black();
    bool underline = false;
    bool strikethrough = false;
    WhiteSpace white_space = WhiteSpace::Normal;
    TextAlign text_align = TextAlign::Left;
    TextOverflow text_overflow = TextOverflow::Clip;
    int line_clamp = 0;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;

    TextStyle refined(const TextStyleRefinement& r) const;
    void refine(const TextStyleRefinement& r);
    float font_size_px(float rem_size) const;
    float line_height_px(float rem_size) const;
};

struct Style {
    Display display = Display::Flex;
    FlexDirection direction = FlexDirection::Row;
    FlexWrap wrap = FlexWrap::NoWrap;
    float flex_grow = 0;
    float flex_shrink = 1;
    Length flex_basis{};  // auto
    std::optional<AlignItems> align_items{};      // unset: stretch
    std::optional<AlignSelf> align_self{};        // unset or Auto: the parent's align_items
    std::optional<AlignContent> align_content{};  // unset: stretch
    JustifyContent justify_content = JustifyContent::Start;
    Extent<DefiniteLength> gap{};  // width = gap between columns, height = between rows
    Edges<Length> padding = Edges<Length>::all(px(0));
    Edges<Length> margin = Edges<Length>::all(px(0));  // negative and auto allowed
    Edges<Length> inset{};                               // auto; used by relative and absolute positioning
    Edges<float> border_widths{};                        // px; transparent borders still take space
    Hsla border_color = transparent_black();
    Extent<Length> size{};      // auto
    Extent<Length> min_size{};  // auto
    Extent<Length> max_size{};  // auto = none
    std::optional<float> aspect_ratio{};  // width / height
    Position position = Position::Relative;
    Axes<Overflow> overflow{};
    std::optional<Fill> background{};
    Corners<Length> corner_radii = Corners<Length>::all(px(0));  // a huge px value = fully round
    std::vector<BoxShadow> box_shadows{};
    float opacity = 1;
    std::optional<Transform> transform{};
    std::optional<CursorStyle> cursor{};
    TextStyleRefinement text{};

    friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace kelmo::gui
