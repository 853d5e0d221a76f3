/*
 * Parses the whole text once into a flat list of tokens, which typed reading code then takes one
 * by one. JsonTape receives nlohmann's SAX events, rescans the text to find each token's byte
 * range, and puts decoded strings in an arena that tokens refer to by offset and size. The list
 * closes with an End or an Invalid token, so a syntax error does not surface in the constructor
 * but is thrown when reading reaches it. Failure messages get their line and column from the token
 * ranges.
 */
#include "core/json_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/json_number.h"
#include "core/value_depth.h"

namespace kelmo::core {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number at `at` by its grammar, so that what follows
// it ("2001-12-14", "1.5.5", "01") is seen as following the number.
std::size_t json_number_length(std::string_view text, std::size_t at) {
    std::size_t e = at;
    const auto digits = [&] {
        while (e < text.size() && is_digit(text[e])) ++e;
    };
    if (e < text.size() && text[e] == '-') ++e;
    // A leading zero is the whole integer part, so "01" has length 1 and the second digit counts
    // as text after the number.
    if (e < text.size() && text[e] == '0') ++e;
    else digits();
    // The point belongs to the number just when a digit follows it; "1." has length 1.
    if (e + 1 < text.size() && text[e] == '.' && is_digit(text[e + 1])) {
        ++e;
        digits();
    }
    if (e + 1 < text.size() && (text[e] == 'e' || text[e] == 'E')) {
        // x looks ahead and e moves once a digit confirms the exponent: "1e+5" has length 4, "1e+"
        // has length 1.
        std::size_t x = e + 1;
        if (x < text.size() && (text[x] == '+' || text[x] == '-')) ++x;
        if (x < text.size() && is_digit(text[x])) {
            e = x;
            digits();
        }
    }
    return e - at;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// The place of a string in "invalid type" texts: quoted, with the usual escapes.
std::string quoted(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u{";
                if (c >= 0x10) out += hex[c >> 4];
                out += hex[c & 15];
                out += '}';
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace

// Records the SAX events as tokens with their byte ranges in the text. The
// parser only reports values, so each token's range is found by scanning the
// text from the previous token's end (the text is valid up to this point).
class JsonTape {
public:
    using json = nlohmann::json;
    using string_t = json::string_t;

    // A limit of zero means no limit. Otherwise keys, scalars and opening brackets each use one:
    // {"a":[1,2]} takes five.
    JsonTape(JsonReader& r, std::size_t max_tokens)
        : r_(r), text_(r.text_), left_(max_tokens ? max_tokens : std::numeric_limits<std::size_t>::max()) {}

    // The length is that of the literal in the text. room() comes first in these handlers so that
    // a refused value leaves just the Invalid token behind.
    bool null() { return room() && push(JsonTokenKind::Null, 4); }
    bool boolean(bool v) {
        if (!room()) return false;
        auto& t = token(JsonTokenKind::Bool, v ? 4 : 5);
        t.boolean = v;
        return true;
    }
    bool number_integer(json::number_integer_t v) {
        if (!room()) return false;
        auto& t = token(JsonTokenKind::Signed, number_length());
        t.signed_value = v;
        return true;
    }
    bool number_unsigned(json::number_unsigned_t v) {
        if (!room()) return false;
        auto& t = token(JsonTokenKind::Unsigned, number_length());
        t.unsigned_value = v;
        return true;
    }
    bool number_float(json::number_float_t v, const string_t&) {
        if (!room()) return false;
        auto& t = token(JsonTokenKind::Float, number_length());
        t.float_value = v;
        return true;
    }
    bool string(string_t& s) { return room() && text_token(JsonTokenKind::String, s); }
    bool key(string_t& s) { return room() && text_token(JsonTokenKind::Key, s); }
    // Part of the SAX interface nlohmann expects; JSON text has no binary values.
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) {
        if (!room()) return false;
        stack_.push_back('{');
        return push(JsonTokenKind::BeginObject, 1);
    }
    // Closing brackets do not call room(), so a container that was let in can still be closed when
    // the limit is used up.
    bool end_object() {
        stack_.pop_back();
        return push(JsonTokenKind::EndObject, 1);
    }
    bool start_array(std::size_t) {
        if (!room()) return false;
        stack_.push_back('[');
        return push(JsonTokenKind::BeginArray, 1);
    }
    bool end_array() {
        stack_.pop_back();
        return push(JsonTokenKind::EndArray, 1);
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // The parser counts its attempt to read past the end as a character, so the position is
        // clamped to the text.
        auto offset = static_cast<std::uint32_t>(std::min(position, text_.size()));
        // Text glued to a number ("[2001-12-14]") is the fault, placed at its first character.
        if (!r_.tokens_.empty()) {
            const auto& last = r_.tokens_.back();
            const bool number = last.kind == JsonTokenKind::Signed || last.kind == JsonTokenKind::Unsigned ||
                                last.kind == JsonTokenKind::Float;
            // In [2001-12-14] the token 2001 ends at byte 5, where the first '-' stands, so the
            // offset is 6, that character's column counted from 1.
            if (number && last.end < text_.size() && !is_space(text_[last.end]) && text_[last.end] != ',' &&
                text_[last.end] != ']' && text_[last.end] != '}')
                offset = last.end + 1;
        }
        invalid(syntax_text(ex.what()), offset);
        return false;
    }

    // After a successful parse: only white space may follow the value.
    void finish_tape() {
        // The parse does not insist on reaching the end of the text, so leftovers are looked for
        // here. The tokens before them stay readable, and the error comes after the value.
        std::size_t at = cursor_;
        while (at < text_.size() && is_space(text_[at])) ++at;
        if (at < text_.size()) {
            invalid("trailing characters", static_cast<std::uint32_t>(at + 1));
            return;
        }
        JsonToken t;
        t.kind = JsonTokenKind::End;
        t.begin = t.end = static_cast<std::uint32_t>(text_.size());
        r_.tokens_.push_back(t);
    }

    // Appends a closing token that carries an error. Its message lives in the arena like string
    // contents, so text_of() returns it. The offset counts the bytes up to and including the
    // faulty character, which makes it a column counted from 1.
    void invalid(std::string message, std::uint32_t offset) {
        JsonToken t;
        t.kind = JsonTokenKind::Invalid;
        t.text_at = static_cast<std::uint32_t>(r_.arena_.size());
        t.text_size = static_cast<std::uint32_t>(message.size());
        r_.arena_ += message;
        t.begin = t.end = offset;
        r_.tokens_.push_back(t);
    }

    // Each value or key takes one of the tokens left; past the last one the
    // text fails at that value and the parse stops.
    bool room() {
        if (left_ > 0) {
            --left_;
            return true;
        }
        invalid("more than " + std::to_string(r_.max_tokens_) + " values and keys",
                static_cast<std::uint32_t>(start() + 1));
        return false;
    }

private:
    // Moves the cursor to the next token. Commas and colons can be skipped without checks because
    // the parser has already accepted them. A second call stays at the same place, so
    // number_length() and token() agree on where a number begins.
    std::size_t start() {
        while (cursor_ < text_.size() && (is_space(text_[cursor_]) || text_[cursor_] == ',' || text_[cursor_] == ':'))
            ++cursor_;
        return cursor_;
    }
    std::size_t number_length() { return json_number_length(text_, start()); }
    // Records a token and moves the cursor past it. The reference points into tokens_ and is valid
    // until the next push_back, so callers fill in the value at once.
    JsonToken& token(JsonTokenKind kind, std::size_t length) {
        JsonToken t;
        t.kind = kind;
        t.begin = static_cast<std::uint32_t>(start());
        cursor_ += length;
        t.end = static_cast<std::uint32_t>(cursor_);
        r_.tokens_.push_back(t);
        return r_.tokens_.back();
    }
    bool push(JsonTokenKind kind, std::size_t length) {
        token(kind, length);
        return true;
    }
    bool text_token(JsonTokenKind kind, const string_t& s) {
        // The range is measured on the raw text because s is already decoded: "a\"b" takes 6 bytes
        // with its quotes but s holds 3. A backslash skips two bytes so that an escaped quote does
        // not end the scan.
        std::size_t b = start(), e = b + 1;
        while (e < text_.size() && text_[e] != '"') e += text_[e] == '\\' ? 2 : 1;
        auto& t = token(kind, e + 1 - b);
        t.text_at = static_cast<std::uint32_t>(r_.arena_.size());
        t.text_size = static_cast<std::uint32_t>(s.size());
        r_.arena_ += s;
        return true;
    }

    // Maps nlohmann's messages to this reader's own by looking for phrases in them. Order matters:
    // messages about control characters, bad UTF-8 and surrogates also contain "invalid string",
    // so that general test has to come after them. Wording that matches nothing ends as "expected
    // value".
    std::string syntax_text(std::string_view what) const {
        const char in = stack_.empty() ? 0 : stack_.back();
        if (contains(what, "missing closing quote")) return "EOF while parsing a string";
        if (contains(what, "control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
        if (contains(what, "ill-formed UTF-8")) return "invalid unicode code point";
        if (contains(what, "surrogate")) return "lone leading surrogate in hex escape";
        if (contains(what, "invalid string")) return "invalid escape";
        if (contains(what, "number overflow")) return "number out of range";
        if (contains(what, "invalid number")) return "invalid number";
        if (contains(what, "invalid literal")) return "expected ident";
        // nlohmann does not say which container was left open, so the innermost open bracket
        // decides between list and object.
        if (contains(what, "end of input")) {
            if (contains(what, "parsing value")) return "EOF while parsing a value";
            return in == '[' ? "EOF while parsing a list" : in == '{' ? "EOF while parsing an object"
                                                                     : "EOF while parsing a value";
        }
        // An empty object is accepted before a key is looked for, so a '}' where a key belongs
        // must follow a comma.
        if (contains(what, "object key")) return contains(what, "unexpected '}'") ? "trailing comma" : "key must be a string";
        if (contains(what, "object separator")) return "expected `:`";
        if (contains(what, "parsing object")) return "expected `,` or `}`";
        if (contains(what, "parsing array")) return "expected `,` or `]`";
        if (contains(what, "unexpected ']'")) return "trailing comma";
        return "expected value";
    }

    JsonReader& r_;
    std::string_view text_;
    // Just past the last recorded token, or at the next one once start() has run.
    std::size_t cursor_ = 0;
    std::size_t left_;
    // The brackets still open, innermost last; syntax_text() uses it to name the unfinished
    // container.
    std::string stack_;
};

JsonReader::JsonReader(std::string_view text, std::size_t max_tokens) : text_(text), max_tokens_(max_tokens) {
    // A reservation to save regrowth, at about one token per six bytes: 600 bytes reserve 104. A
    // limit lowers it, but closing brackets are not counted against the limit, so the list may
    // still grow beyond the reservation.
    std::size_t guess = text.size() / 6 + 4;
    if (max_tokens) guess = std::min(guess, max_tokens + 2);
    tokens_.reserve(guess);
    JsonTape tape(*this, max_tokens);
    // Checked before parsing because nlohmann skips this mark silently and would accept the text.
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
        // A byte-order mark is no JSON value.
        tape.invalid("expected value", 1);
        return;
    }
    // The last argument turns off the parser's own check for the end of input; finish_tape() makes
    // that check.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &tape,
                                              nlohmann::json::input_format_t::json, false);
    if (ok) tape.finish_tape();
    // next() indexes tokens_ without a bounds check and relies on a closing End or Invalid token
    // to stop it.
    if (tokens_.empty() || tokens_.back().kind != JsonTokenKind::Invalid) {
        if (tokens_.empty() || tokens_.back().kind != JsonTokenKind::End) tape.finish_tape();
    }
}

// End and Invalid throw before at_ moves, so the position cannot run past the list. last_end_
// remembers where the consumed token ended, which is where fail() places its errors.
const JsonToken& JsonReader::next() {
    const JsonToken& t = tokens_[at_];
    if (t.kind == JsonTokenKind::Invalid) fail_at_offset(text_of(t), t.end);
    if (t.kind == JsonTokenKind::End) fail_at_offset("EOF while parsing a value", t.end);
    ++at_;
    last_end_ = t.end;
    return t;
}

// invalid_type() throws on every path, so next() is reached just for an opening brace.
void JsonReader::begin_object(std::string_view expected) {
    if (peek_kind() != JsonTokenKind::BeginObject) invalid_type(expected);
    next();
}

void JsonReader::begin_array(std::string_view expected) {
    if (peek_kind() != JsonTokenKind::BeginArray) invalid_type(expected);
    next();
}

// Consumes the closing brace when it returns true, so a member loop can use it as its condition
// and must not skip the brace itself.
bool JsonReader::object_ends() {
    if (peek_kind() != JsonTokenKind::EndObject) return false;
    next();
    return true;
}

bool JsonReader::array_ends() {
    if (peek_kind() != JsonTokenKind::EndArray) return false;
    next();
    return true;
}

// A pending syntax error wins over this message, because fail_at_next() checks for one first.
std::string_view JsonReader::key() {
    if (peek_kind() != JsonTokenKind::Key) fail_at_next("key must be a string");
    return text_of(next());
}

// Takes at least one token, so a scalar ends the loop at once. For [1,[2]] the depth runs 1, 1, 2,
// 2, 1, 0. The reader must stand at a value: at a key, the key alone would be skipped.
void JsonReader::skip_value() {
    int depth = 0;
    do {
        switch (next().kind) {
        case JsonTokenKind::BeginObject:
        case JsonTokenKind::BeginArray: ++depth; break;
        case JsonTokenKind::EndObject:
        case JsonTokenKind::EndArray: --depth; break;
        default: break;
        }
    } while (depth > 0);
}

// Looks ahead without moving the reader, which must be inside the object, past its opening brace.
// Members before the current position are not seen. With duplicate keys the first one ahead is
// found.
std::optional<std::size_t> JsonReader::find_member(std::string_view key) const {
    int depth = 0;
    for (std::size_t i = at_; i < tokens_.size(); ++i) {
        const auto& t = tokens_[i];
        switch (t.kind) {
        case JsonTokenKind::BeginObject:
        case JsonTokenKind::BeginArray: ++depth; break;
        case JsonTokenKind::EndObject:
        case JsonTokenKind::EndArray:
            // A closing bracket at depth 0 ends the object being searched, so keys of an enclosing
            // object are not matched.
            if (depth == 0) return std::nullopt;
            --depth;
            break;
        case JsonTokenKind::Key:
            // A value's first token directly follows its key, so i + 1 is where the value starts,
            // or the Invalid token if the text breaks off there.
            if (depth == 0 && text_of(t) == key) return i + 1;
            break;
        case JsonTokenKind::Invalid:
        case JsonTokenKind::End: return std::nullopt;
        default: break;
        }
    }
    return std::nullopt;
}

std::pair<std::uint32_t, std::uint32_t> JsonReader::place_of(std::uint32_t offset) const {
    offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text_.size()));
    const auto head = text_.substr(0, offset);
    const auto line = static_cast<std::uint32_t>(std::count(head.begin(), head.end(), '\n')) + 1;
    const auto nl = head.rfind('\n');
    const auto line_start = nl == std::string_view::npos ? 0 : nl + 1;
    return {line, static_cast<std::uint32_t>(offset - line_start)};
}

void JsonReader::fail_at_offset(std::string_view message, std::uint32_t offset) const {
    const auto [line, column] = place_of(offset);
    throw JsonReadFailure(std::string(message) + " at line " + std::to_string(line) + " column " +
                          std::to_string(column));
}

// Places the error at the end of the last token consumed, so callers use it after taking the value
// they object to.
void JsonReader::fail(std::string_view message) const { fail_at_offset(message, last_end_); }

void JsonReader::fail_too_deep() const { fail_at_next(kTooDeep); }

// Reports at the first character of the token not yet consumed, hence the added one. If that token
// is Invalid, its own syntax error is thrown in place of the message.
void JsonReader::fail_at_next(std::string_view message) const {
    const auto& t = peek();
    if (t.kind == JsonTokenKind::Invalid) fail_at_offset(text_of(t), t.end);
    fail_at_offset(message, t.begin + 1);
}

std::string JsonReader::describe(const JsonToken& t) const {
    switch (t.kind) {
    case JsonTokenKind::Null: return "null";
    case JsonTokenKind::Bool: return t.boolean ? "boolean `true`" : "boolean `false`";
    case JsonTokenKind::Unsigned: return "integer `" + std::to_string(t.unsigned_value) + "`";
    case JsonTokenKind::Signed: return "integer `" + std::to_string(t.signed_value) + "`";
    case JsonTokenKind::Float: return "floating point `" + shortest_double_text(t.float_value) + "`";
    case JsonTokenKind::String:
    case JsonTokenKind::Key: return "string " + quoted(text_of(t));
    case JsonTokenKind::BeginObject: return "map";
    case JsonTokenKind::BeginArray: return "sequence";
    default: return "end of input";
    }
}

// Throws in every case; the kind of token decides where the error is placed. A syntax error
// recorded at this point goes first, since there is no value whose type could be wrong.
void JsonReader::invalid_type(std::string_view expected) {
    const auto& t = peek();
    if (t.kind == JsonTokenKind::Invalid) fail_at_offset(text_of(t), t.end);
    std::string message = "invalid type: " + describe(t) + ", expected " + std::string(expected);
    if (t.kind == JsonTokenKind::BeginObject || t.kind == JsonTokenKind::BeginArray) {
        // The bracket is not consumed: the place is just before it.
        fail_at_offset(message, t.begin);
    }
    // These tokens mean that a value is absent, not that it has the wrong type.
    if (t.kind == JsonTokenKind::EndObject || t.kind == JsonTokenKind::EndArray || t.kind == JsonTokenKind::End)
        fail_at_next("expected value");
    // Consuming the scalar moves last_end_ to its end, where fail() reports: for true in {"a":
    // true} that is column 10.
    next();
    fail(message);
}

// Uses the place of the last consumed token, so the value must have been read already.
void JsonReader::invalid_value(std::string_view found, std::string_view expected) const {
    fail("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

// Lists the accepted words: for x with names a and b the text ends in "expected one of `a`, `b`",
// while a single name drops "one of". Like invalid_value(), it reports at the token just read.
void JsonReader::unknown_variant(std::string_view word, const std::vector<std::string_view>& names) const {
    std::string message = "unknown variant `" + std::string(word) + "`, ";
    if (names.empty()) {
        message += "there are no variants";
    } else {
        message += "expected ";
        if (names.size() == 1) {
            message += "`" + std::string(names[0]) + "`";
        } else {
            message += "one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i) message += ", ";
                message += "`" + std::string(names[i]) + "`";
            }
        }
    }
    fail(message);
}

// To be called once the top-level value has been read. Text after that value was recorded as an
// Invalid token while parsing, and this is where its error is thrown.
void JsonReader::finish() {
    const auto& t = peek();
    if (t.kind == JsonTokenKind::End) return;
    if (t.kind == JsonTokenKind::Invalid) fail_at_offset(text_of(t), t.end);
    fail_at_next("trailing characters");
}

// Builds the value recursively, one call per nested value. The depth counter belongs to the
// reader, so it carries across the calls and bounds the recursion. It is checked before the
// bracket is consumed, which places the error at that bracket.
void JsonRead<nlohmann::ordered_json>::read(JsonReader& r, nlohmann::ordered_json& out) {
    const auto& t = r.peek();
    const bool container = t.kind == JsonTokenKind::BeginObject || t.kind == JsonTokenKind::BeginArray;
    // Containers are the levels; a scalar at the bottom is not one.
    if (container && ++r.depth() > kMaxValueDepth) r.fail_too_deep();
    switch (t.kind) {
    case JsonTokenKind::Null: out = nullptr; r.next(); break;
    case JsonTokenKind::Bool: out = t.boolean; r.next(); break;
    case JsonTokenKind::Unsigned: out = t.unsigned_value; r.next(); break;
    case JsonTokenKind::Signed: out = t.signed_value; r.next(); break;
    case JsonTokenKind::Float: out = t.float_value; r.next(); break;
    case JsonTokenKind::String: out = std::string(r.text_of(r.next())); break;
    case JsonTokenKind::BeginObject: {
        r.next();
        out = nlohmann::ordered_json::object();
        while (!r.object_ends()) {
            std::string k(r.key());
            nlohmann::ordered_json v;
            read(r, v);
            // A repeated key overwrites the earlier value but keeps the position of its first
            // appearance.
            out[k] = std::move(v);
        }
        break;
    }
    case JsonTokenKind::BeginArray: {
        r.next();
        out = nlohmann::ordered_json::array();
        while (!r.array_ends()) {
            nlohmann::ordered_json v;
            read(r, v);
            out.push_back(std::move(v));
        }
        break;
    }
    // A key, a closing bracket, End or Invalid is no value; invalid_type() throws for each of
    // them.
    default: r.invalid_type(expecting());
    }
    // Leaving a container gives its level back, so siblings do not add up and just nesting counts.
    if (container) --r.depth();
}

}  // namespace kelmo::core
