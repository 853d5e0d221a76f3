/*
 * Parses the filter line into a mode with a lowered needle or a list of label requirements, then
 * tests rows against it. The prefix of the trimmed text picks the mode; a label selector is split
 * at its outer commas and each piece becomes one requirement. Matching checks the namespace scope
 * first, then whether the selector was invalid, and then runs the test of the mode. Row texts are
 * lowered byte by byte during the search, so the needle has to be lowered beforehand, as parse
 * does.
 */
#include "kube/filter/resource_filter.h"

#include <algorithm>

#include "core/whitespace.h"
#include "kube/filter/text_fold.h"

namespace kelmo::kube {
namespace {

using core::trim_whitespace;

// Tests the characters alone, not their number or position. Since blanks and parentheses are
// refused, a piece like "a b" makes the selector invalid.
bool valid_key(std::string_view key) {
    if (key.empty()) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '/' || c == '_';
    });
}

// "env in (dev,qa),tier=web" splits into "env in (dev,qa)" and "tier=web". The parts are views
// into the text and must not outlive it.
std::vector<std::string_view> split_outside_parens(std::string_view text) {
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth == 0) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest is added even when empty, so there is at least one part; parse_label_selector skips
    // blank ones.
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<std::vector<std::string>> value_set(std::string_view text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
    std::vector<std::string> values;
    std::string_view inner = text.substr(1, text.size() - 2);
    std::size_t start = 0;
    for (;;) {
        const auto comma = inner.find(',', start);
        auto value = trim_whitespace(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Blank entries are dropped, so "(a, ,b)" holds a and b. "()" gives an empty set, not a
        // failure: In then matches no row and NotIn matches each one.
        if (!value.empty()) values.emplace_back(value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return values;
}

using Op = LabelRequirement::Op;

// The caller must have found sep in the part, because the position is used untested. The split is
// at the first occurrence: "a=b=c" has key "a" and value "b=c". The value is not validated and may
// be empty, so "a=" asks for a label with empty text.
std::optional<LabelRequirement> binary(std::string_view part, std::string_view sep, Op op) {
    const auto at = part.find(sep);
    auto key = trim_whitespace(part.substr(0, at));
    if (!valid_key(key)) return std::nullopt;
    return LabelRequirement{op, std::string(key), {std::string(trim_whitespace(part.substr(at + sep.size())))}};
}

// "env in (dev, qa)" gives key "env" with values "dev" and "qa"; without the parentheses there is
// no requirement. As in binary, sep must occur in the part.
std::optional<LabelRequirement> set_rule(std::string_view part, std::string_view sep, Op op) {
    const auto at = part.find(sep);
    auto set = value_set(trim_whitespace(part.substr(at + sep.size())));
    if (!set) return std::nullopt;
    return LabelRequirement{op, std::string(trim_whitespace(part.substr(0, at))), std::move(*set)};
}

// The part must be trimmed and not empty, since front() is read at once.
std::optional<LabelRequirement> requirement(std::string_view part) {
    if (part.front() == '!') {
        auto key = trim_whitespace(part.substr(1));
        if (!valid_key(key)) return std::nullopt;
        return LabelRequirement{Op::NotExists, std::string(key), {}};
    }
    // The longer operators must be tried before "=". Otherwise "a!=b" would split into the invalid
    // key "a!", and "a==b" would ask for the value "=b".
    if (part.find("!=") != std::string_view::npos) return binary(part, "!=", Op::NotEquals);
    if (part.find("==") != std::string_view::npos) return binary(part, "==", Op::Equals);
    if (part.find('=') != std::string_view::npos) return binary(part, "=", Op::Equals);
    if (part.find(" notin ") != std::string_view::npos) return set_rule(part, " notin ", Op::NotIn);
    if (part.find(" in ") != std::string_view::npos) return set_rule(part, " in ", Op::In);
    if (!valid_key(part)) return std::nullopt;
    return LabelRequirement{Op::Exists, std::string(part), {}};
}

// The first pair wins if a key is repeated. The pointer refers into labels and is valid as long as
// they are unchanged.
const std::string* label_value(const TextPairs& labels, std::string_view key) {
    for (const auto& [k, v] : labels)
        if (k == key) return &v;
    return nullptr;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the needle (already lowered) occurs in the text with its ASCII letters lowered.
bool contains_lowered(std::string_view text, std::string_view needle) {
    const std::size_t m = needle.size();
    if (m == 0) return !text.empty();  // an empty needle is found at the start of any text
    // Also keeps the unsigned subtraction for the last start position from wrapping around.
    if (m > text.size()) return false;
    const char first = needle.front();
    // A capital in the needle can never equal a lowered byte.
    if (first >= 'A' && first <= 'Z') return false;
    // Setting bit 5 lowers a capital and leaves a lower-case letter alone; any
    // other byte with that bit set is no letter, so it cannot equal one.
    const char fold_bit = first >= 'a' && first <= 'z' ? 0x20 : 0;
    const char* p = text.data();
    const std::size_t last = text.size() - m;
    for (std::size_t i = 0; i <= last; ++i) {
        // For the needle "web" the fold bit is 0x20, so "W" (0x57) becomes 0x77 and equals "w".
        // The remaining bytes are compared from index 1.
        if (static_cast<char>(p[i] | fold_bit) != first) continue;
        std::size_t j = 1;
        while (j < m && lower_ascii(p[i + j]) == needle[j]) ++j;
        if (j == m) return true;
    }
    return false;
}

// Kinds that are never limited by the namespace scope.
bool cluster_wide_view(std::uint8_t kind) {
    // These numbers are matched against what row_in_scope gets from kind_byte(), so they must stay
    // in step with it.
    switch (kind) {
        case 0: case 1: case 2: case 19: case 20: case 23: case 25: case 27:
        case 29: case 30: case 32: case 33: case 34: case 35:
            return true;
        default:
            return false;
    }
}

// "-f" or "-l" followed by exactly one space, or alone: the rest; none otherwise.
std::optional<std::string_view> mode_rest(std::string_view t, char letter) {
    if (t.size() < 2 || t[0] != '-' || t[1] != letter) return std::nullopt;
    // An empty rest is not the same as none: "-f" alone already selects the mode, while "-fweb" is
    // a plain search for that text.
    if (t.size() == 2) return std::string_view{};
    if (t[2] != ' ') return std::nullopt;
    return t.substr(3);
}

}  // namespace

// A row without the label satisfies NotEquals and NotIn: "tier!=web" holds for a row labelled just
// env=dev.
bool LabelRequirement::holds(const TextPairs& labels) const {
    const std::string* value = label_value(labels, key);
    auto in_set = [&] { return value && std::find(values.begin(), values.end(), *value) != values.end(); };
    switch (op) {
        case Op::Equals: return value && !values.empty() && *value == values.front();
        case Op::NotEquals: return !value || values.empty() || *value != values.front();
        case Op::In: return in_set();
        case Op::NotIn: return !in_set();
        case Op::Exists: return value != nullptr;
        case Op::NotExists: return value == nullptr;
    }
    return false;
}

// One bad piece fails the whole selector, and no partial list is returned. Blank text succeeds
// with an empty list, and stray commas as in "a=b," are ignored.
Result<std::vector<LabelRequirement>> parse_label_selector(std::string_view text) {
    std::vector<LabelRequirement> out;
    for (auto raw : split_outside_parens(text)) {
        auto part = trim_whitespace(raw);
        if (part.empty()) continue;
        auto req = requirement(part);
        if (!req) return Error("invalid label selector");
        out.push_back(std::move(*req));
    }
    return out;
}

ResourceFilter ResourceFilter::parse(std::string_view text) {
    ResourceFilter f;
    const auto t = trim_whitespace(text);
    // The prefixes are tested on the trimmed text, so leading blanks do not hide a mode. Whatever
    // matches no prefix becomes a plain search.
    if (auto rest = mode_rest(t, 'f')) {
        f.mode = FilterMode::Fuzzy;
        f.needle = ascii_lower(trim_whitespace(*rest));
    } else if (auto sel = mode_rest(t, 'l')) {
        f.mode = FilterMode::LabelSelector;
        auto reqs = parse_label_selector(*sel);
        if (reqs.ok()) f.requirements = std::move(*reqs);
        else f.invalid = true;
    } else if (!t.empty() && t.front() == '!') {
        f.mode = FilterMode::Negated;
        f.needle = ascii_lower(trim_whitespace(t.substr(1)));
    } else {
        f.needle = ascii_lower(t);
    }
    return f;
}

bool row_in_scope(const ResourceRow& row, const std::string& scope) {
    const auto kind = kind_byte(row.kind);
    if (cluster_wide_view(kind)) return true;
    // Dynamic rows pass when they carry no namespace; rows of the other kinds that reach this
    // point need a match below.
    if (row.kind == ResourceKind::Dynamic && !row.ns) return true;
    if (row.ns && *row.ns == scope) return true;
    // An application shows under its own namespace and under the one it deploys to: a row in
    // "argocd" with destination "shop" passes for either scope.
    if (row.kind == ResourceKind::ArgoApps) {
        const auto* dest = json_at(row.object, {"spec", "destination", "namespace"});
        return dest && dest->is_string() && dest->get_ref<const std::string&>() == scope;
    }
    return false;
}

bool ResourceFilter::matches(const ResourceRow& row, const std::optional<std::string>& scope) const {
    if (scope && !row_in_scope(row, *scope)) return false;
    // Must come before the switch: a selector that failed to parse has an empty requirement list,
    // and all_of over an empty list is true, so each row would match.
    if (invalid) return false;
    switch (mode) {
        case FilterMode::Fuzzy:
            return needle.empty() || fuzzy_name_match(row.name, needle);
        case FilterMode::LabelSelector:
            // The requirements are joined by AND; "-l" alone has none and lets all rows in scope
            // through.
            return std::all_of(requirements.begin(), requirements.end(),
                               [&](const LabelRequirement& r) { return r.holds(row.labels); });
        case FilterMode::Negated:
            // The test for an empty needle matters here: plain_row_match finds an empty needle in
            // any text that is not empty, so "!" alone would hide nearly the whole list.
            return needle.empty() || !plain_row_match(row, needle);
        case FilterMode::Plain:
            return needle.empty() || plain_row_match(row, needle);
    }
    return false;
}

std::string_view filter_badge(const ResourceFilter& filter) {
    // Tested before the mode, because a selector that failed to parse still has the LabelSelector
    // mode and would read "LABELS".
    if (filter.invalid) return "INVALID";
    switch (filter.mode) {
        case FilterMode::Fuzzy: return "FUZZY";
        case FilterMode::LabelSelector: return "LABELS";
        case FilterMode::Negated: return "NOT";
        case FilterMode::Plain: return "";
    }
    return "";
}

// Each text is searched on its own, so a needle cannot span two of them. A label app: web is found
// by "app" or by "web", but not by "app=web".
bool plain_row_match(const ResourceRow& row, std::string_view needle) {
    auto has = [&](std::string_view text) { return contains_lowered(text, needle); };
    if (has(row.name) || has(row.status) || has(row.summary)) return true;
    if (row.ns && has(*row.ns)) return true;
    if (row.owner && has(*row.owner)) return true;
    for (const auto& cell : row.cells)
        if (has(cell)) return true;
    for (const auto& [k, v] : row.labels)
        if (has(k) || has(v)) return true;
    return false;
}

// Takes the earliest match for each character, which is enough to decide whether they occur in
// order: "wb2" matches "web-2" at bytes 0, 2 and 4, while "bw" fails. A needle that is empty or
// all white space matches any text.
bool fuzzy_name_match(std::string_view text, std::string_view needle) {
    // Lowering touches ASCII bytes only, so the code points of the lowered texts
    // start where those of the originals do; compare lowered bytes on the fly.
    auto same_lowered = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
        return true;
    };
    std::size_t at = 0;  // byte position in text after the previous match
    std::size_t n = 0;
    while (n < needle.size()) {
        const std::size_t begin = n;
        const auto cp = next_code_point(needle, n);
        if (core::is_unicode_whitespace(cp)) continue;
        const std::string_view ch(needle.data() + begin, n - begin);
        // Search code point by code point so a match never starts inside a character.
        bool found = false;
        // The position moves past a character even when it matches, so one character of the text
        // cannot serve twice: "ee" needs two of them.
        while (at < text.size()) {
            const std::size_t start = at;
            next_code_point(text, at);
            if (same_lowered(std::string_view(text.data() + start, at - start), ch)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace kelmo::kube
