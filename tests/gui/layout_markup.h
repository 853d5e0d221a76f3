#pragma once
// Builds layout trees for tests from a small HTML/CSS subset, so that a case
// reads like the markup a browser would lay out:
//   <div id="a" style="width: 50%; flex-grow: 1"> ... </div>
//   <div id="t" words="3 20 10"/>   a text-like leaf: 3 words of 20x10 px
//   <div words="3 20 10" nowrap="1"/>  the same on one line
// Every div is a flex container, sizes are border-box.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gui/layout_engine.h"

namespace kelmo::gui {
// Readable failure messages.
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
inline void PrintTo(const Bounds& b, std::ostream* os) {
    *os << "(" << b.origin.x << ", " << b.origin.y << ") " << b.size.width << "x" << b.size.height;
}
}  // namespace kelmo::gui

namespace kelmo::gui::test {

// A leaf that wraps like a line of fixed-size words with no spaces: it
// reports the first line's bottom as its baseline. Like a browser's block of
// text, once it wraps it is as wide as the space offered (not its widest
// line), never narrower than its widest word.
struct Words {
    int count = 0;
    float width = 0, height = 0;
    int* calls = nullptr;
    bool nowrap = false;  // one line whatever the width (white-space: nowrap)

    LayoutMeasure operator()(std::optional<float> known_w, std::optional<float> known_h, Size avail) const {
        if (calls) ++*calls;
        float wrap = nowrap ? std::numeric_limits<float>::infinity() : known_w ? *known_w : avail.width;
        int per_line = count;
        if (wrap < width * static_cast<float>(count))
            per_line = std::max(1, static_cast<int>((wrap + 1e-3f) / width));
        int lines = count == 0 ? 0 : (count + per_line - 1) / per_line;
        float natural = width * static_cast<float>(count);
        float fit = per_line < count ? std::max(width, wrap) : natural;
        LayoutMeasure m;
        m.size = {known_w ? *known_w : fit,
                  known_h ? *known_h : height * static_cast<float>(lines)};
        m.first_baseline = lines > 0 ? height : std::numeric_limits<float>::quiet_NaN();
        return m;
    }
};

class Markup {
public:
    // Parses `src` and requests its nodes into `engine`; returns the root.
    LayoutId build(LayoutEngine& engine, std::string_view src) {
        src_ = src;
        pos_ = 0;
        engine_ = &engine;
        skip_ws();
        LayoutId root = element();
        skip_ws();
        if (pos_ != src_.size()) fail("trailing text");
        return root;
    }
    LayoutId id(const std::string& name) const {
        auto it = ids_.find(name);
        if (it == ids_.end()) ADD_FAILURE() << "no element with id " << name;
        return it == ids_.end() ? 0 : it->second;
    }
    const std::map<std::string, LayoutId>& ids() const { return ids_; }
    int measure_calls = 0;
    // From the root's `window="w h"` and `rem="px"` attributes.
    Size window{800, 600};
    float rem_size = 16;

    static Style parse_style(std::string_view css);

private:
    LayoutId element();
    void fail(const std::string& what) {
        ADD_FAILURE() << "markup: " << what << " at " << pos_ << " in: " << src_;
        pos_ = src_.size();
    }
    void skip_ws() {
        while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    }
    bool eat(std::string_view s) {
        skip_ws();
        if (src_.substr(pos_, s.size()) == s) {
            pos_ += s.size();
            return true;
        }
        return false;
    }

    std::string_view src_;
    std::size_t pos_ = 0;
    LayoutEngine* engine_ = nullptr;
    std::map<std::string, LayoutId> ids_;
};

namespace detail {

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

inline std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

inline float number(std::string_view s) { return std::strtof(std::string(s).c_str(), nullptr); }

inline Length length(std::string_view s) {
    s = trim(s);
    if (s == "auto" || s == "none") return auto_length();
    auto ends = [&](std::string_view suf) { return s.size() >= suf.size() && s.substr(s.size() - suf.size()) == suf; };
    if (ends("rem")) return rem(number(s.substr(0, s.size() - 3)));
    if (ends("px")) return px(number(s.substr(0, s.size() - 2)));
    if (ends("%")) return percent(number(s.substr(0, s.size() - 1)));
    if (ends("vw")) return vw(number(s.substr(0, s.size() - 2)) / 100);
    if (ends("vh")) return vh(number(s.substr(0, s.size() - 2)) / 100);
    return px(number(s));
}

inline DefiniteLength definite(std::string_view s) {
    Length l = length(s);
    switch (l.kind) {
        case Length::Kind::Rem: return rem(l.value);
        case Length::Kind::Fraction: return relative(l.value);
        default: return px(l.value);
    }
}

template <class T, class F>
Edges<T> edges(std::string_view v, F conv) {
    auto parts = split_ws(v);
    std::vector<T> p;
    for (auto part : parts) p.push_back(conv(part));
    switch (p.size()) {
        case 1: return {p[0], p[0], p[0], p[0]};
        case 2: return {p[0], p[1], p[0], p[1]};
        case 3: return {p[0], p[1], p[2], p[1]};
        case 4: return {p[0], p[1], p[2], p[3]};
    }
    ADD_FAILURE() << "bad edges " << v;
    return {};
}

inline AlignSelf align(std::string_view v) {
    if (v == "flex-start" || v == "start") return AlignSelf::Start;
    if (v == "center") return AlignSelf::Center;
    if (v == "flex-end" || v == "end") return AlignSelf::End;
    if (v == "stretch") return AlignSelf::Stretch;
    if (v == "baseline") return AlignSelf::Baseline;
    return AlignSelf::Auto;
}

inline JustifyContent justify(std::string_view v) {
    if (v == "center") return JustifyContent::Center;
    if (v == "flex-end" || v == "end") return JustifyContent::End;
    if (v == "space-between") return JustifyContent::SpaceBetween;
    if (v == "space-around") return JustifyContent::SpaceAround;
    if (v == "space-evenly") return JustifyContent::SpaceEvenly;
    return JustifyContent::Start;
}

inline Overflow overflow(std::string_view v) {
    if (v == "hidden") return Overflow::Hidden;
    if (v == "scroll") return Overflow::Scroll;
    return Overflow::Visible;
}

}  // namespace detail

inline Style Markup::parse_style(std::string_view css) {
    using namespace detail;
    Style s;
    while (!css.empty()) {
        std::size_t semi = css.find(';');
        std::string_view decl = css.substr(0, semi);
        css = semi == std::string_view::npos ? std::string_view{} : css.substr(semi + 1);
        std::size_t colon = decl.find(':');
        if (trim(decl).empty()) continue;
        if (colon == std::string_view::npos) {
            ADD_FAILURE() << "bad declaration " << decl;
            continue;
        }
        std::string_view k = trim(decl.substr(0, colon)), v = trim(decl.substr(colon + 1));
        auto len_edges = [&](std::string_view x) { return edges<Length>(x, length); };
        if (k == "display") s.display = v == "none" ? Display::None : Display::Flex;
        else if (k == "flex-direction")
            s.direction = v == "column"         ? FlexDirection::Column
                          : v == "row-reverse"    ? FlexDirection::RowReverse
                          : v == "column-reverse" ? FlexDirection::ColumnReverse
                                                  : FlexDirection::Row;
        else if (k == "flex-wrap") s.wrap = v == "wrap" ? FlexWrap::Wrap : FlexWrap::NoWrap;
        else if (k == "flex-grow") s.flex_grow = number(v);
        else if (k == "flex-shrink") s.flex_shrink = number(v);
        else if (k == "flex-basis") s.flex_basis = length(v);
        else if (k == "align-items") s.align_items = static_cast<AlignItems>(static_cast<int>(align(v)) - 1);
        else if (k == "align-self") s.align_self = align(v);
        else if (k == "align-content") {
            AlignContent a = AlignContent::Stretch;
            if (v == "flex-start" || v == "start") a = AlignContent::Start;
            if (v == "center") a = AlignContent::Center;
            if (v == "flex-end" || v == "end") a = AlignContent::End;
            if (v == "space-between") a = AlignContent::SpaceBetween;
            if (v == "space-around") a = AlignContent::SpaceAround;
            if (v == "space-evenly") a = AlignContent::SpaceEvenly;
            s.align_content = a;
        } else if (k == "justify-content") s.justify_content = justify(v);
        else if (k == "gap") {
            auto p = split_ws(v);
            s.gap.height = definite(p[0]);
            s.gap.width = definite(p.size() > 1 ? p[1] : p[0]);
        } else if (k == "column-gap") s.gap.width = definite(v);
        else if (k == "row-gap") s.gap.height = definite(v);
        else if (k == "padding") s.padding = len_edges(v);
        else if (k == "padding-top") s.padding.top = length(v);
        else if (k == "padding-right") s.padding.right = length(v);
        else if (k == "padding-bottom") s.padding.bottom = length(v);
        else if (k == "padding-left") s.padding.left = length(v);
        else if (k == "margin") s.margin = len_edges(v);
        else if (k == "margin-top") s.margin.top = length(v);
        else if (k == "margin-right") s.margin.right = length(v);
        else if (k == "margin-bottom") s.margin.bottom = length(v);
        else if (k == "margin-left") s.margin.left = length(v);
        else if (k == "top") s.inset.top = length(v);
        else if (k == "right") s.inset.right = length(v);
        else if (k == "bottom") s.inset.bottom = length(v);
        else if (k == "left") s.inset.left = length(v);
        else if (k == "inset") s.inset = len_edges(v);
        else if (k == "border-width")
            s.border_widths = edges<float>(v, [](std::string_view x) { return length(x).value; });
        else if (k == "width") s.size.width = length(v);
        else if (k == "height") s.size.height = length(v);
        else if (k == "min-width") s.min_size.width = length(v);
        else if (k == "min-height") s.min_size.height = length(v);
        else if (k == "max-width") s.max_size.width = length(v);
        else if (k == "max-height") s.max_size.height = length(v);
        else if (k == "position") s.position = v == "absolute" ? Position::Absolute : Position::Relative;
        else if (k == "overflow") s.overflow.x = s.overflow.y = overflow(v);
        else if (k == "overflow-x") s.overflow.x = overflow(v);
        else if (k == "overflow-y") s.overflow.y = overflow(v);
        else if (k == "aspect-ratio") {
            std::size_t slash = v.find('/');
            s.aspect_ratio = slash == std::string_view::npos
                                 ? number(v)
                                 : number(v.substr(0, slash)) / number(v.substr(slash + 1));
        } else
            ADD_FAILURE() << "unknown property " << k;
    }
    return s;
}

inline LayoutId Markup::element() {
    if (!eat("<div")) {
        fail("expected <div");
        return 0;
    }
    std::map<std::string, std::string> attrs;
    for (;;) {
        skip_ws();
        if (eat("/>") || eat(">")) break;
        std::size_t eq = src_.find('=', pos_);
        if (eq == std::string_view::npos || src_[eq + 1] != '"') {
            fail("bad attribute");
            return 0;
        }
        std::string key(detail::trim(src_.substr(pos_, eq - pos_)));
        std::size_t close = src_.find('"', eq + 2);
        attrs[key] = std::string(src_.substr(eq + 2, close - eq - 2));
        pos_ = close + 1;
    }
    bool self_closing = src_[pos_ - 2] == '/';
    std::vector<LayoutId> kids;
    if (!self_closing) {
        while (!eat("</div>")) {
            if (pos_ >= src_.size()) {
                fail("unclosed div");
                return 0;
            }
            kids.push_back(element());
        }
    }
    Style style = parse_style(attrs["style"]);
    LayoutId id;
    if (attrs.count("words")) {
        auto p = detail::split_ws(attrs["words"]);
        Words w{static_cast<int>(detail::number(p.at(0))), detail::number(p.at(1)), detail::number(p.at(2)),
                &measure_calls, attrs.count("nowrap") > 0};
        id = engine_->request_measured_layout(style, w);
    } else {
        id = engine_->request_layout(style, kids);
    }
    if (attrs.count("id")) ids_[attrs["id"]] = id;
    if (attrs.count("window")) {
        auto p = detail::split_ws(attrs["window"]);
        window = {detail::number(p.at(0)), detail::number(p.at(1))};
    }
    if (attrs.count("rem")) rem_size = detail::number(attrs["rem"]);
    return id;
}

}  // namespace kelmo::gui::test
