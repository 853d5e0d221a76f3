#include "core/yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/json_number.h"
#include "core/utf8.h"

namespace kelmo::core {
namespace {

using Json = nlohmann::ordered_json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_of(std::string_view s, bool (*pred)(char)) {
    if (s.empty()) return false;
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}

bool is_core_null(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float_number(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t int_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    size_t frac_digits = 0;
    bool dot = false;
    if (i < s.size() && s[i] == '.') {
        dot = true;
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits == 0 && frac_digits == 0) return false;
    if (int_digits == 0 && !dot) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

std::optional<Json> parse_core_int(std::string_view s) {
    std::string_view body = s;
    bool negative = false;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && s[1] == 'o') {
        body = s.substr(2);
        base = 8;
        if (!all_of(body, [](char c) { return c >= '0' && c <= '7'; })) return std::nullopt;
    } else if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
        body = s.substr(2);
        base = 16;
        if (!all_of(body, is_hex)) return std::nullopt;
    } else {
        if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
            negative = body[0] == '-';
            body = body.substr(1);
        }
        if (!all_of(body, is_digit)) return std::nullopt;
    }
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude, base);
    if (ec != std::errc() || ptr != body.data() + body.size()) {
        // Out of 64-bit range: still an integer by the schema; keep its value as a float.
        if (base == 10) return Json(read_decimal_double(s).value_or(0.0));
        double approx = 0;
        for (char c : body) approx = approx * base + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        return Json(approx);
    }
    if (negative) {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return Json(-double(magnitude));
        return Json(int64_t(0 - magnitude));
    }
    if (magnitude <= uint64_t(std::numeric_limits<int64_t>::max())) return Json(int64_t(magnitude));
    return Json(magnitude);
}

std::optional<double> parse_core_special_float(std::string_view s) {
    std::string_view body = s;
    double sign = 1;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        sign = body[0] == '-' ? -1 : 1;
        body = body.substr(1);
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF") return sign * std::numeric_limits<double>::infinity();
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

std::string position_suffix(const YAML::Mark& mark) {
    if (mark.is_null()) return "";
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

Error yaml_error(const YAML::Exception& e) { return Error(e.msg + position_suffix(e.mark)); }

// No tag, the non-specific ones and the core schema's own: everything else
// is an application tag.
bool standard_tag(const std::string& tag) {
    static constexpr std::string_view kCore = "tag:yaml.org,2002:";
    if (tag.empty() || tag == "?" || tag == "!" || tag == "!!str") return true;
    if (!tag.starts_with(kCore)) return false;
    const std::string_view name = std::string_view(tag).substr(kCore.size());
    return name == "str" || name == "null" || name == "bool" || name == "int" || name == "float" || name == "seq" ||
           name == "map";
}

Json scalar_to_json(const std::string& tag, const std::string& text) {
    if (tag == "!" || tag == "tag:yaml.org,2002:str" || tag == "!!str") return Json(text);
    if (tag == "?" || tag.empty()) return core_schema_scalar(text);
    if (tag == "tag:yaml.org,2002:null") return Json(nullptr);
    if (tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float") {
        Json typed = core_schema_scalar(text);
        return typed.is_string() ? Json(text) : typed;
    }
    // Unknown application tags keep their text.
    return Json(text);
}

Json tagged_marker(const std::string& text) {
    return Json("\xFF" + std::string(1, static_cast<char>(YamlKeyKind::Tagged)) + text);
}

// Builds JSON straight from the parser's events. Aliases are expanded by
// copying their anchor's value, so the copies are counted: a document whose
// aliases would produce more than kMaxAliasNodes values or kMaxAliasBytes of
// text (a long string aliased many times costs few values), one that refers
// to an anchor from inside it, or one nested deeper than kMaxValueDepth is
// refused. A text longer than kMaxTextBytes is refused before it is read, so
// what a stream builds is held to its text and that expansion.
constexpr std::size_t kMaxAliasNodes = 1'000'000;
constexpr std::size_t kMaxAliasBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxTextBytes = kMaxYamlTextBytes;

struct Built {
    Json value;
    std::string key_text;  // how the value reads as a mapping key
    YamlKeyKind key_kind = YamlKeyKind::String;
    std::size_t nodes = 1;
    int depth = 0;        // container levels
    bool tagged = false;  // an application tag, noted only with YamlKeys::Marked
    std::size_t bytes = 0;  // the text of its scalars, keys included
};

// A position in the text as yaml-cpp marks it (0-based line and column).
YAML::Mark mark_at(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, at);
    const std::size_t line_end = before.rfind('\n');
    YAML::Mark mark;
    mark.pos = static_cast<int>(at);
    mark.line = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    mark.column = static_cast<int>(line_end == std::string_view::npos ? at : at - line_end - 1);
    return mark;
}

// A scalar's mark stands at its tag or anchor when it has one: its own text
// starts past them (and past the spaces, line breaks and comments between).
std::size_t scalar_text_start(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') ++at;
        else if (c == '#') at = std::min(text.find('\n', at), text.size());
        else if (c == '!' || c == '&') at = std::min(text.find_first_of(" \t\r\n,[]{}", at), text.size());
        else break;
    }
    return at;
}

// True when the quoted scalar opened at `at` has its closing quote.
bool quoted_scalar_closed(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') ++i;
        else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;  // '' is a quote inside
            else return true;
        }
    }
    return false;
}

class JsonBuilder : public YAML::EventHandler {
public:
    // Thrown at the next document's start while peeking.
    struct NextDocument {
        YAML::Mark mark;
    };

    // The documents so far; one per OnDocumentEnd.
    std::vector<Json> documents;
    YAML::Mark last_start;
    bool peeking = false;
    YamlKeys keys = YamlKeys::AsText;
    // The text as the marks count it: without a UTF-8 byte-order mark; empty
    // for a text yaml-cpp decodes from UTF-16 or UTF-32, whose marks count
    // other bytes.
    std::string_view source;

    void OnDocumentStart(const YAML::Mark& mark) override {
        if (peeking) throw NextDocument{mark};
        last_start = mark;
        root_.reset();
        anchors_.clear();
    }
    void OnDocumentEnd() override { documents.push_back(root_ ? std::move(root_->value) : Json(nullptr)); }

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        add(Built{Json(nullptr), {}, YamlKeyKind::Null, 1, 0}, mark, anchor);
    }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        if (std::find(open_anchors_.begin(), open_anchors_.end(), anchor) != open_anchors_.end())
            throw YAML::ParserException(mark, "recursive alias");
        auto it = anchors_.find(anchor);
        if (it == anchors_.end()) throw YAML::ParserException(mark, "the referenced anchor is not defined");
        spend(it->second, mark);
        add(Built(it->second), mark, 0);
    }
    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        // A UTF-16 or UTF-32 text is decoded by yaml-cpp, which passes code points past U+10FFFF on.
        if (!valid_utf8(value)) throw YAML::ParserException(mark, "invalid UTF-8");
        refuse_open_quote(mark);
        Json json = scalar_to_json(tag, value);
        const YamlKeyKind kind = json.is_null()      ? YamlKeyKind::Null
                                 : json.is_boolean() ? YamlKeyKind::Boolean
                                 : json.is_number()  ? YamlKeyKind::Number
                                                     : YamlKeyKind::String;
        add(Built{std::move(json), value, kind, 1, 0, marks_tag(tag), value.size()}, mark, anchor);
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(Built{Json::array(), {}, YamlKeyKind::Sequence, 1, 1, marks_tag(tag)}, mark, anchor);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(Built{Json::object(), {}, YamlKeyKind::Map, 1, 1, marks_tag(tag)}, mark, anchor);
    }
    void OnMapEnd() override { close(); }

private:
    // yaml-cpp ends a quoted scalar whose closing quote never comes at the end
    // of the text when a line break stands before it, as if it were closed.
    void refuse_open_quote(const YAML::Mark& mark) const {
        if (source.empty() || mark.pos < 0) return;
        const std::size_t at = scalar_text_start(source, static_cast<std::size_t>(mark.pos));
        if (at >= source.size() || (source[at] != '"' && source[at] != '\'')) return;
        if (!quoted_scalar_closed(source, at)) throw YAML::ParserException(mark_at(source, at), "missing closing quote");
    }

    struct Frame {
        Built built;
        YAML::Mark mark;
        YAML::anchor_t anchor = 0;
        std::optional<std::string> key;  // a mapping's pending key
        bool skip_entry = false;           // its key is no string and strings only are kept
    };

    // A copy of an anchor's value: its values and its text count as expansion.
    void spend(const Built& copy, const YAML::Mark& mark) {
        if (copy.nodes > kMaxAliasNodes - alias_nodes_) throw YAML::ParserException(mark, "too many aliases");
        if (copy.bytes > kMaxAliasBytes - alias_bytes_)
            throw YAML::ParserException(mark, "aliases expand to more than 64 MiB");
        alias_nodes_ += copy.nodes;
        alias_bytes_ += copy.bytes;
    }

    bool marks_tag(const std::string& tag) const { return keys == YamlKeys::Marked && !standard_tag(tag); }

    void open(Built container, const YAML::Mark& mark, YAML::anchor_t anchor) {
        if (static_cast<int>(stack_.size()) + 1 > kMaxValueDepth) throw YAML::ParserException(mark, "nested too deeply");
        stack_.push_back(Frame{std::move(container), mark, anchor, std::nullopt, false});
        if (anchor) open_anchors_.push_back(anchor);
    }

    void close() {
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        if (f.anchor) open_anchors_.pop_back();
        add(std::move(f.built), f.mark, f.anchor);
    }

    void add(Built b, const YAML::Mark& mark, YAML::anchor_t anchor) {
        if (static_cast<int>(stack_.size()) + b.depth > kMaxValueDepth) throw YAML::ParserException(mark, "nested too deeply");
        if (anchor) {
            // The anchor keeps a copy of its own; that copy counts as expansion too.
            if (b.nodes > 1) spend(b, mark);
            anchors_[anchor] = b;
        }
        // Where a value stands, a tagged one reads as its marker string so the
        // reader can tell it from every plain kind.
        if (stack_.empty()) {
            if (b.tagged) b.value = tagged_marker(b.key_text);
            root_ = std::move(b);
            return;
        }
        Frame& parent = stack_.back();
        parent.built.nodes += b.nodes;
        parent.built.bytes += b.bytes;
        parent.built.depth = std::max(parent.built.depth, b.depth + 1);
        if (parent.built.value.is_array()) {
            parent.built.value.push_back(b.tagged ? tagged_marker(b.key_text) : std::move(b.value));
        } else if (!parent.key) {
            parent.skip_entry = keys == YamlKeys::StringsOnly && !b.value.is_string();
            const YamlKeyKind kind = b.tagged ? YamlKeyKind::Tagged : b.key_kind;
            if (b.value.is_string() && !b.tagged) parent.key = b.value.get<std::string>();
            else if (keys == YamlKeys::Marked) parent.key = "\xFF" + std::string(1, static_cast<char>(kind)) + b.key_text;
            else parent.key = std::move(b.key_text);
        } else {
            if (!parent.skip_entry)
                parent.built.value[*parent.key] = b.tagged ? tagged_marker(b.key_text) : std::move(b.value);
            parent.key.reset();
        }
    }

    std::vector<Frame> stack_;
    std::vector<YAML::anchor_t> open_anchors_;
    std::map<YAML::anchor_t, Built> anchors_;
    std::optional<Built> root_;
    std::size_t alias_nodes_ = 0;
    std::size_t alias_bytes_ = 0;
};

[[noreturn]] void refuse_stalled(std::string_view text, const YAML::Mark& mark) {
    const auto at = static_cast<std::size_t>(mark.pos);
    const unsigned char c = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    throw YAML::ParserException(mark, c > 0x20 && c < 0x7f ? std::string("unexpected '") + char(c) + "'"
                                                          : std::string("unexpected character"));
}

// yaml-cpp decodes a text led by a UTF-16 or UTF-32 byte-order mark, or with a
// NUL among its first two bytes, as UTF-16 or UTF-32; any other text is UTF-8.
bool read_as_utf16_or_32(std::string_view text) {
    return text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") || (!text.empty() && text[0] == '\0') ||
           (text.size() > 1 && text[1] == '\0');
}

// Bytes that are no UTF-8 would reach strings as they are, which no writer of
// YAML or JSON can give back: refused at the first one, as Go's reader does.
void refuse_invalid_utf8(std::string_view text) {
    if (read_as_utf16_or_32(text)) return;
    const std::size_t at = valid_utf8_prefix(text);
    if (at == text.size()) return;
    throw YAML::ParserException(mark_at(text, at), "invalid UTF-8");
}

// Reads documents until the stream ends (or, with `first_only`, the first).
// A document that starts where the one before started consumed nothing:
// yaml-cpp would hand it out again for ever, so the text is refused there.
std::vector<Json> read_documents(std::string_view text, bool first_only, YamlKeys keys = YamlKeys::AsText) {
    if (text.size() > kMaxTextBytes) throw YAML::ParserException(YAML::Mark::null_mark(), "text larger than 128 MiB");
    refuse_invalid_utf8(text);
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    JsonBuilder builder;
    builder.keys = keys;
    if (!read_as_utf16_or_32(text)) builder.source = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
    std::optional<YAML::Mark> previous;
    while (parser.HandleNextDocument(builder)) {
        if (previous && builder.last_start.pos == previous->pos) refuse_stalled(text, builder.last_start);
        previous = builder.last_start;
        if (!first_only) continue;
        // Only the start of the next document is looked at; what follows it is not read.
        builder.peeking = true;
        try {
            parser.HandleNextDocument(builder);
        } catch (const JsonBuilder::NextDocument& next) {
            if (next.mark.pos == previous->pos) refuse_stalled(text, next.mark);
        } catch (const YAML::Exception&) {
        }
        break;
    }
    return std::move(builder.documents);
}

// --- writing ---------------------------------------------------------------

bool needs_double_quotes(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string double_quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string single_quoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "''";
        else out += c;
    }
    out += '\'';
    return out;
}

std::string scalar_text(std::string_view s) {
    if (yaml_plain_safe(s)) return std::string(s);
    if (needs_double_quotes(s)) return double_quoted(s);
    return single_quoted(s);
}

std::string format_double(double d) {
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string out(buf, ec == std::errc() ? ptr : buf);
    // Keep it a float when read back: "1" would become an integer.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

std::string scalar_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
        case Json::value_t::number_float: return format_double(v.get<double>());
        case Json::value_t::string: return scalar_text(v.get_ref<const std::string&>());
        default: return "";
    }
}

bool is_block_candidate(const std::string& s) {
    // Literal blocks keep multi-line text readable; text a block cannot hold
    // exactly (control characters, leading spaces on the first line, trailing
    // spaces, carriage returns) is double-quoted instead.
    if (s.find('\n') == std::string::npos) return false;
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
    if (s.front() == ' ' || s.front() == '\n') return false;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find('\n', pos);
        if (end == std::string::npos) end = s.size();
        if (end > pos && s[end - 1] == ' ') return false;
        pos = end + 1;
    }
    // More than one trailing newline needs the keep indicator; keep it simple.
    if (s.size() >= 2 && s[s.size() - 1] == '\n' && s[s.size() - 2] == '\n') return false;
    return true;
}

void write_block_string(std::string& out, const std::string& s, int indent) {
    out += s.back() == '\n' ? "|" : "|-";
    out += '\n';
    std::string pad(indent, ' ');
    size_t pos = 0;
    std::string_view body(s);
    if (body.back() == '\n') body.remove_suffix(1);
    while (pos <= body.size()) {
        size_t end = body.find('\n', pos);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(pos, end - pos);
        if (!line.empty()) {
            out += pad;
            out += line;
        }
        out += '\n';
        pos = end + 1;
    }
}

bool is_empty_container(const Json& v) { return (v.is_object() || v.is_array()) && v.empty(); }

void write_value(std::string& out, const Json& v, int indent, int depth);

const Json& null_json() {
    static const Json null_value;
    return null_value;
}

// Deeper than any reader of ours takes: written as null rather than recursing on.
const Json& within_depth(const Json& v, int depth) {
    return depth > kMaxValueDepth && (v.is_object() || v.is_array()) ? null_json() : v;
}

// Implicit keys end within 1,024 characters; longer ones take the explicit "? key" form.
constexpr std::size_t kMaxImplicitKey = 1000;

void write_inline_after_key(std::string& out, const Json& v, int indent, int depth) {
    // Called after "key:" has been written.
    if (v.is_object() && !v.empty()) {
        out += '\n';
        write_value(out, v, indent + 2, depth + 1);
    } else if (v.is_array() && !v.empty()) {
        out += '\n';
        write_value(out, v, indent, depth + 1);
    } else if (v.is_string() && is_block_candidate(v.get_ref<const std::string&>())) {
        out += ' ';
        write_block_string(out, v.get_ref<const std::string&>(), indent + 2);
    } else {
        out += ' ';
        out += is_empty_container(v) ? (v.is_object() ? "{}" : "[]") : scalar_json(v);
        out += '\n';
    }
}

void write_value(std::string& out, const Json& value, int indent, int depth) {
    const Json& v = within_depth(value, depth);
    std::string pad(indent, ' ');
    if (v.is_object() && !v.empty()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const Json& member = within_depth(it.value(), depth + 1);
            out += pad;
            const std::string key = scalar_text(it.key());
            if (key.size() > kMaxImplicitKey) {
                out += "? ";
                out += key;
                out += '\n';
                out += pad;
            } else {
                out += key;
            }
            out += ':';
            write_inline_after_key(out, member, indent, depth);
        }
        return;
    }
    if (v.is_array() && !v.empty()) {
        for (const auto& element : v) {
            const Json& item = within_depth(element, depth + 1);
            out += pad;
            out += '-';
            if (item.is_object() && !item.empty()) {
                // First member on the dash line, the rest aligned under it.
                std::string nested;
                write_value(nested, item, indent + 2, depth + 1);
                out += ' ';
                out += nested.substr(size_t(indent) + 2);
            } else if (item.is_array() && !item.empty()) {
                std::string nested;
                write_value(nested, item, indent + 2, depth + 1);
                out += ' ';
                out += nested.substr(size_t(indent) + 2);
            } else if (item.is_string() && is_block_candidate(item.get_ref<const std::string&>())) {
                out += ' ';
                write_block_string(out, item.get_ref<const std::string&>(), indent + 2);
            } else {
                out += ' ';
                out += is_empty_container(item) ? (item.is_object() ? "{}" : "[]") : scalar_json(item);
                out += '\n';
            }
        }
        return;
    }
    out += pad;
    if (v.is_string() && is_block_candidate(v.get_ref<const std::string&>())) {
        write_block_string(out, v.get_ref<const std::string&>(), indent + 2);
        return;
    }
    out += is_empty_container(v) ? (v.is_object() ? "{}" : "[]") : scalar_json(v);
    out += '\n';
}

}  // namespace

Json core_schema_scalar(std::string_view s) {
    if (is_core_null(s)) return Json(nullptr);
    if (s == "true" || s == "True" || s == "TRUE") return Json(true);
    if (s == "false" || s == "False" || s == "FALSE") return Json(false);
    if (auto i = parse_core_int(s)) return *i;
    if (auto f = parse_core_special_float(s)) return Json(*f);
    if (is_core_float_number(s)) return Json(read_decimal_double(s).value_or(0.0));
    return Json(std::string(s));
}

bool yaml_plain_safe(std::string_view s) {
    if (s.empty()) return false;
    // A byte-order mark at the start of the text would be taken off by the reader.
    if (s.starts_with("\xEF\xBB\xBF")) return false;
    // Quoted, bytes that are no UTF-8 cannot lead the text and make it read as UTF-16.
    if (!valid_utf8(s)) return false;
    // "... " at the start of a line ends the document.
    if (s.starts_with("...")) return false;
    if (!core_schema_scalar(s).is_string()) return false;
    // YAML 1.1 readers take these for booleans; quote them so older tools agree.
    static constexpr std::string_view kLegacy[] = {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO",
                                                   "on", "On", "ON", "off", "Off", "OFF", "="};
    for (auto w : kLegacy)
        if (s == w) return false;
    if (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t') return false;
    // Indicators that cannot start a plain scalar.
    static constexpr std::string_view kBadStart = "-?:,[]{}#&*!|>'\"%@`";
    if (kBadStart.find(s.front()) != std::string_view::npos) {
        // "-x", "?x", ":x" are plain when followed by a non-space, but keep it simple and safe.
        return false;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) return false;
        if (c == '#' && i > 0 && s[i - 1] == ' ') return false;
        // Flow indicators would break the text inside flow collections; we only
        // write block style, but a reader of a copied value may not.
        if (c == ',' || c == '[' || c == ']' || c == '{' || c == '}') return false;
    }
    if (s == "<<") return false;
    // Numbers in forms the core schema does not know but YAML 1.1 does (e.g. 1_000, 0b1, 1:20, 012).
    if (s.find_first_not_of("0123456789_+-.:eEbBoxXabcdefABCDEF") == std::string_view::npos &&
        (is_digit(s.front()) || ((s.front() == '+' || s.front() == '-' || s.front() == '.') && s.size() > 1)))
        return false;
    return true;
}

Result<Json> parse_yaml(std::string_view text) { return parse_yaml(text, YamlKeys::AsText); }

YamlKey read_marked_key(std::string_view key) {
    if (key.size() < 2 || key[0] != '\xFF') return {YamlKeyKind::String, key};
    return {static_cast<YamlKeyKind>(key[1]), key.substr(2)};
}

bool is_tagged_value(const Json& value) {
    if (!value.is_string()) return false;
    const auto& s = value.get_ref<const std::string&>();
    return s.size() >= 2 && s[0] == '\xFF' && s[1] == static_cast<char>(YamlKeyKind::Tagged);
}

Result<Json> parse_yaml(std::string_view text, YamlKeys keys) {
    try {
        // The second document is read only to see that the first one ended.
        std::vector<Json> docs = read_documents(text, true, keys);
        if (docs.empty()) return Json(nullptr);
        return std::move(docs.front());
    } catch (const YAML::Exception& e) {
        return yaml_error(e);
    }
}

Result<std::vector<Json>> parse_yaml_documents(std::string_view text) {
    try {
        return read_documents(text, false);
    } catch (const YAML::Exception& e) {
        return yaml_error(e);
    }
}

std::string to_yaml(const Json& value) {
    std::string out;
    write_value(out, value, 0, 1);
    return out;
}

}  // namespace kelmo::core
