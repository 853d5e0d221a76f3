#pragma once
// Counted repeats past the regular-expression engine's own bound, as the
// same expression in a form it takes. re2 refuses a count above 1000, and
// nested counts whose product passes 1000 (`a{3000}`, `(a{2}){600}`), while
// such a program is well within the logs search's size limit. Each such
// repeat becomes a row of copies of at most that many each: the same
// language, and the same leftmost match for the highlights. Groups lose
// their capture (copies would repeat names, and no capture is ever read).
//
//   spread_repeats("a{3000}", 131072)  // "(?:(?:a){1000}(?:a){1000}(?:a){1000})"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::app {

inline constexpr std::uint64_t kEngineRepeatLimit = 1000;

// None when a repeat, with what it nests, would repeat more than
// `max_product` times (the program could not fit its limit), or a group's
// name is not one the engine takes. Text the engine would refuse for
// another reason is kept, for the engine to refuse.
std::optional<std::string> spread_repeats(std::string_view pattern, std::uint64_t max_product);

}  // namespace kelmo::app
