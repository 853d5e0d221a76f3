#pragma once
// How an identifier (an object, node or host name, a file name, a
// fingerprint, an image reference) that does not fit is shortened: its middle
// gives way and both ends stay, the end first, because names that share a
// start (the pods of one ReplicaSet) differ at their end. Prose keeps the
// plain trailing "…" of TextOverflow::Ellipsis.
//
//   "checkout-7d9f-abcde"  -> "checkout-…-abcde"
//   "ip-10-78-104-37"      -> "ip-10-…-104-37"
//   "registry/kelmo/api-gateway:v2.14.3", kept from the last "/" -> "…/api-gateway:v2.14.3"
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::gui {

class ShapedText;

inline constexpr std::size_t kNoKeptEnd = std::string::npos;

// The bytes [start, head) and [tail, size) stay, "…" goes between them (and
// before them when start > 0: a name whose siblings share its start and its
// end keeps the part between, "…-104-37…").
struct MiddleCut {
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t start = 0;
    friend bool operator==(const MiddleCut&, const MiddleCut&) = default;
};

// Characters at which a name's parts meet; cuts prefer to fall beside them.
bool is_identifier_separator(char c);

// Where `line` (the whole text laid out on one line) is cut to fit `width`
// px with an ellipsis `ellipsis_width` px wide; none when it fits. The end
// from `keep_from` (a byte offset: the part that tells the name from its
// siblings, or an image's last path segment) stays whole while it fits;
// beyond it the end takes about three fifths of the room, the start the
// rest, each cut moved to a separator when that costs at most half its part.
// A kept end wider than the room keeps its own end ("…gateway:v2.14.3"),
// unless its own end is shared too: from `keep_to` on, siblings end alike
// (".us-west-1.compute.internal"), so that end gives way first and the part
// [keep_from, keep_to) stays ("ip-10-78-104-37…internal", "…-104-37…").
std::optional<MiddleCut> identifier_cut(const ShapedText& line, float width, float ellipsis_width,
                                        std::size_t keep_from = kNoKeptEnd, std::size_t keep_to = kNoKeptEnd);

// The text as drawn with that cut.
std::string elided_text(std::string_view text, MiddleCut cut);

}  // namespace kelmo::gui
