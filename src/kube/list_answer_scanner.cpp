/*
 * Cuts a JSON answer into entries with two hand-written byte scanners that hand one position back
 * and forth. Outside the arrays, text is copied to rest_ and just enough structure is tracked to
 * spot the member names; inside one, entries are cut out and passed to the callbacks. Both
 * scanners keep their state in fields, so a piece may end at any byte, even inside an escape. The
 * first fault stops the scanning for good. Grammar is barely checked here: the JSON parser judges
 * each entry and, in finish(), the remaining text.
 */
#include "kube/list_answer_scanner.h"

#include <cstring>

#include "core/outside_json.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t kScannedNameLimit = 64;  // longer names are neither "rows" nor "items"

bool scanned_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

bool ListAnswerScanner::feed(std::string_view piece) {
    // No JSON holds a NUL byte, and the parser would take one for the end.
    if (!broken() && std::memchr(piece.data(), 0, piece.size())) refuse(Fault::Malformed);
    // Each scanner returns the position after what it consumed, or the piece's size once it has
    // used it up or refused the answer, so the loop switches scanner in mid-piece when in_array_
    // changes.
    std::size_t at = 0;
    while (at < piece.size() && !broken()) at = in_array_ ? scan_array(piece, at) : scan_rest(piece, at);
    return !broken();
}

void ListAnswerScanner::refuse(Fault fault) {
    if (fault_ == Fault::None) fault_ = fault;
    pending_.clear();
}

bool ListAnswerScanner::keep_rest(std::string_view text) {
    // Checked before appending, so rest_ never grows past the limit; text that reaches it exactly
    // still fits.
    if (limits_.rest_bytes && rest_.size() + text.size() > limits_.rest_bytes) {
        refuse(Fault::RestTooLarge);
        return false;
    }
    rest_.append(text);
    return true;
}

bool ListAnswerScanner::entry_fits(std::size_t bytes) {
    if (!limits_.entry_bytes || bytes <= limits_.entry_bytes) return true;
    refuse(Fault::EntryTooLarge);
    return false;
}

std::optional<ListAnswerScanner::Member> ListAnswerScanner::member_named() const {
    if (name_too_long_) return std::nullopt;
    std::string name = name_;
    if (name.find('\\') != std::string::npos) {
        // An escaped name: its JSON value decides.
        Json decoded = Json::parse("\"" + name + "\"", nullptr, false);
        // With exceptions off, a bad escape gives a discarded value rather than a throw. The name
        // then counts as neither member, and its text stays in rest_ for the final parse to judge.
        if (!decoded.is_string()) return std::nullopt;
        name = decoded.get<std::string>();
    }
    if (name == "rows") return Member::Rows;
    if (name == "items") return Member::Items;
    return std::nullopt;
}

// Copies the answer's own text until a "rows" or "items" array opens at the
// top object's level. A malformed text is kept as it is: parsing the rest at
// the end refuses it.
std::size_t ListAnswerScanner::scan_rest(std::string_view piece, std::size_t at) {
    const std::size_t from = at;
    for (; at < piece.size(); ++at) {
        const char c = piece[at];
        if (in_string_) {
            if (escape_) {
                escape_ = false;
            } else if (c == '\\') {
                escape_ = true;
            } else if (c == '"') {
                in_string_ = false;
                // Any string closed at this level may be a name; only a colon coming next, with
                // nothing but whitespace between, makes it one.
                if (depth_ == 1) after_ = After::String;
                continue;
            }
            // Bytes are gathered raw, backslashes included, since member_named() decodes them.
            // String values at this level pass through name_ too, and the next opening quote
            // clears it.
            if (depth_ == 1) {
                if (name_.size() < kScannedNameLimit) name_ += c;
                else name_too_long_ = true;
            }
            continue;
        }
        if (top_ == Top::Start) {
            // A byte order mark may open the answer, as the parser allows.
            static constexpr std::string_view kMark = "\xEF\xBB\xBF";
            // The position in the whole answer must equal the mark bytes seen so far. A mark split
            // after two bytes goes on, as rest_ then holds 2 and mark_ is 2; one that follows a
            // space does not match and makes the answer Top::Other.
            if (mark_ < kMark.size() && c == kMark[mark_] && rest_.size() + (at - from) == mark_) {
                ++mark_;
                continue;
            }
            if (scanned_space(c)) continue;
            // The opening brace goes on to the switch below, which raises depth_ to 1, the level
            // where member names count.
            top_ = c == '{' ? Top::Object : Top::Other;
        }
        if (top_ == Top::Other) {
            // Not an object: no rows or items of its own, parsed whole at the end.
            keep_rest(piece.substr(from));
            return piece.size();
        }
        if (scanned_space(c)) continue;
        switch (c) {
        case '"':
            in_string_ = true;
            name_.clear();
            name_too_long_ = false;
            after_ = After::Nothing;
            break;
        case ':':
            if (after_ == After::String && depth_ == 1) {
                after_ = After::Colon;
                // Told at the colon, before the value is known, so a repeated member replaces the
                // first even when its new value is null or not an array.
                if (auto member = member_named()) events_.member(*member);
            } else {
                after_ = After::Nothing;
            }
            break;
        case '[':
            if (after_ == After::Colon && depth_ == 1) {
                if (auto member = member_named()) {
                    // The text is kept up to and including the bracket. depth_ is not raised for
                    // it, because scan_array() consumes the matching closing bracket and depth_
                    // must still be 1 afterwards.
                    if (!keep_rest(piece.substr(from, at + 1 - from))) return piece.size();
                    in_array_ = true;
                    member_ = *member;
                    slot_ = Slot::First;
                    after_ = After::Nothing;
                    return at + 1;
                }
            }
            ++depth_;
            after_ = After::Nothing;
            break;
        case '{':
            ++depth_;
            after_ = After::Nothing;
            break;
        case '}':
        case ']':
            --depth_;
            after_ = After::Nothing;
            break;
        default: after_ = After::Nothing; break;
        }
    }
    keep_rest(piece.substr(from));
    return piece.size();
}

// Strings, objects and arrays end after their closing byte, a scalar before the space, comma or
// bracket that follows it. On npos the fields keep the state, and the next call goes on from the
// next piece's first byte.
std::size_t ListAnswerScanner::entry_end(std::string_view piece, std::size_t at) {
    const char* p = piece.data() + at;
    const char* const end = piece.data() + piece.size();
    if (scalar_) {
        while (p < end && !scanned_space(*p) && *p != ',' && *p != ']') ++p;
        return p < end ? static_cast<std::size_t>(p - piece.data()) : std::string_view::npos;
    }
    // The last piece ended on a backslash, so this byte is escaped and must not close the string
    // even if it is a quote.
    if (entry_escape_ && p < end) {
        entry_escape_ = false;
        ++p;
    }
    while (p < end) {
        if (entry_in_string_) {
            while (p < end && *p != '"' && *p != '\\') ++p;
            if (p == end) break;
            if (*p == '\\') {
                if (++p == end) {
                    entry_escape_ = true;
                    break;
                }
                ++p;
                continue;
            }
            entry_in_string_ = false;
            ++p;
            // Depth is 0 only when the entry itself is a string; inside an object or array the
            // scan goes on.
            if (entry_depth_ == 0) return static_cast<std::size_t>(p - piece.data());
            continue;
        }
        switch (*p++) {
        case '"': entry_in_string_ = true; break;
        case '{':
        case '[': ++entry_depth_; break;
        case '}':
        case ']':
            // Kinds of bracket are not matched: "[}" is cut as an entry and left to the parser. In
            // {"a":[1]} the depth goes 1, 2, 1, 0, and the last brace ends the entry.
            if (--entry_depth_ == 0) return static_cast<std::size_t>(p - piece.data());
            break;
        default: break;
        }
    }
    return std::string_view::npos;
}

void ListAnswerScanner::take_entry(std::string_view text) {
    if (events_.text) {
        if (const Fault fault = events_.text(member_, text); fault != Fault::None) refuse(fault);
        return;
    }
    // An entry sits in the answer's object and its array, and never opens the answer.
    auto entry = core::parse_outside_json(text, {2, false});
    if (!entry) {
        refuse(entry.refusal == core::JsonRefusal::TooDeep ? Fault::TooDeep : Fault::Malformed);
        return;
    }
    events_.entry(member_, entry.value);
}

std::size_t ListAnswerScanner::scan_array(std::string_view piece, std::size_t at) {
    while (at < piece.size()) {
        if (slot_ != Slot::Entry) {
            const char c = piece[at];
            if (scanned_space(c)) {
                ++at;
                continue;
            }
            // A closing bracket is taken only in an empty array or after an entry. In "[1,]" the
            // slot is Next, so the bracket falls through to the start of an entry and is refused
            // there.
            if (slot_ == Slot::AfterEntry || (slot_ == Slot::First && c == ']')) {
                if (c == ',' && slot_ == Slot::AfterEntry) {
                    slot_ = Slot::Next;
                    ++at;
                    continue;
                }
                if (c == ']') {
                    // Closes the bracket scan_rest() kept, so rest_ reads as an empty array, such
                    // as "items":[].
                    if (!keep_rest("]")) return piece.size();
                    in_array_ = false;
                    return at + 1;
                }
                refuse(Fault::Malformed);
                return piece.size();
            }
            // An entry begins.
            slot_ = Slot::Entry;
            pending_.clear();
            scalar_ = c != '{' && c != '[' && c != '"';
            // The opening byte is counted here, which is why entry_end() starts one past it.
            entry_depth_ = c == '"' ? 0 : 1;
            entry_in_string_ = c == '"';
            entry_escape_ = false;
            if (scalar_) {
                if (c == ',' || c == ']') {
                    refuse(Fault::Malformed);
                    return piece.size();
                }
            }
            const std::size_t end = entry_end(piece, at + 1);
            if (end == std::string_view::npos) {
                // The part seen so far is measured already, so an entry too large is refused
                // without waiting for its end. A number that reaches the piece's end also waits
                // here, since "12" may go on as "123".
                if (entry_fits(piece.size() - at)) pending_.assign(piece.substr(at));
                return piece.size();
            }
            // An entry that lies whole in one piece is taken straight from it, with no copy into
            // pending_.
            if (entry_fits(end - at)) take_entry(piece.substr(at, end - at));
            if (broken()) return piece.size();
            slot_ = Slot::AfterEntry;
            at = end;
            continue;
        }
        // The entry goes on from an earlier piece.
        const std::size_t end = entry_end(piece, at);
        const std::size_t taken = (end == std::string_view::npos ? piece.size() : end) - at;
        // Measured before the append, so pending_ stays within the entry limit.
        if (!entry_fits(pending_.size() + taken)) return piece.size();
        pending_.append(piece.substr(at, taken));
        if (end == std::string_view::npos) return piece.size();
        take_entry(pending_);
        pending_.clear();
        if (broken()) return piece.size();
        slot_ = Slot::AfterEntry;
        at = end;
    }
    return at;
}

// An answer that stops inside an array or a string is refused before parsing. Otherwise rest_ is
// parsed as a whole answer, which also catches unclosed objects and text after the end. Nothing is
// reset, so a scanner serves one answer.
std::optional<Json> ListAnswerScanner::finish() {
    if (broken()) return std::nullopt;
    if (in_array_ || in_string_) {
        refuse(Fault::Malformed);
        return std::nullopt;
    }
    auto rest = core::parse_outside_json(rest_);
    if (!rest) {
        refuse(rest.refusal == core::JsonRefusal::TooDeep ? Fault::TooDeep : Fault::Malformed);
        return std::nullopt;
    }
    return std::move(rest.value);
}

}  // namespace kelmo::kube
