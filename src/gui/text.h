#pragma once
// Text leaves: text("...") takes the inherited text style; styled_text adds
// highlights (colour, background, weight, italic, size, underline,
// strikethrough over UTF-8 byte ranges; the later highlight wins). Strings
// are elements too: div().child("Pods").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/identifier_elision.h"
#include "gui/text_system.h"

namespace kelmo::gui {

class Text final : public Element {
public:
    explicit Text(std::string text, std::vector<TextHighlight> highlights = {})
        : text_(std::move(text)), highlights_(std::move(highlights)) {}

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    std::string_view kind() const override { return "text"; }

    // An identifier: when it does not fit its one line, its middle gives
    // way instead of its end (gui/identifier_elision.h), the end from byte
    // `keep_from` staying whole while it fits; the full text shows as a
    // tooltip while the pointer rests on it.
    // `keep_to`: where an end shared with its siblings starts (it gives way before that part).
    Text& elide_middle(std::size_t keep_from = kNoKeptEnd, std::size_t keep_to = kNoKeptEnd) & {
        middle_ = true;
        keep_from_ = keep_from;
        keep_to_ = keep_to;
        return *this;
    }
    Text&& elide_middle(std::size_t keep_from = kNoKeptEnd, std::size_t keep_to = kNoKeptEnd) && {
        return std::move(elide_middle(keep_from, keep_to));
    }

    const std::string& content() const { return text_; }
    // The layout painted in the last frame.
    const ShapedTextPtr& shaped() const { return shaped_; }
    // Where the last frame elided the middle (offsets into content()); none: drawn whole.
    const std::optional<MiddleCut>& middle_cut() const { return cut_; }

private:
    std::string text_;
    std::vector<TextHighlight> highlights_;
    bool middle_ = false;
    std::size_t keep_from_ = kNoKeptEnd;
    std::size_t keep_to_ = kNoKeptEnd;
    // Per frame.
    TextSystem* text_system_ = nullptr;
    std::vector<TextRun> runs_;
    TextLayoutParams params_;
    ShapedTextPtr shaped_;
    std::optional<MiddleCut> cut_;
};

inline Text text(std::string s) { return Text(std::move(s)); }
inline Text styled_text(std::string s, std::vector<TextHighlight> highlights) {
    return Text(std::move(s), std::move(highlights));
}

template <>
struct IntoElement<std::string> {
    static AnyElement convert(std::string s) { return AnyElement(Text(std::move(s))); }
};
template <>
struct IntoElement<std::string_view> {
    static AnyElement convert(std::string_view s) { return AnyElement(Text(std::string(s))); }
};
template <>
struct IntoElement<const char*> {
    static AnyElement convert(const char* s) { return AnyElement(Text(s)); }
};
template <std::size_t N>
struct IntoElement<char[N]> {
    static AnyElement convert(const char (&s)[N]) { return AnyElement(Text(s)); }
};

}  // namespace kelmo::gui
