#pragma once
// How deep a JSON or YAML value may nest (containers inside containers): one
// limit for every reader of outside text. The strict JSON reader, the checked
// parse of a server's answers and the YAML reader refuse deeper documents and
// the writers stop there, so no reader or writer of ours recurses without
// bound on outside input.
#include <string_view>

namespace kelmo::core {

inline constexpr int kMaxValueDepth = 128;

// True when JSON text opens more than `limit` brackets inside each other
// (strings skipped). One pass over the bytes, for text from outside that goes
// to a parser whose values are later copied or written recursively.
bool json_text_too_deep(std::string_view text, int limit = kMaxValueDepth);

}  // namespace kelmo::core
