#include "kube/describe/describe_text.h"

#include <QString>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/whitespace.h"
#include "kube/filter/text_fold.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

void push_field(DescribeLines& lines, unsigned level, std::string label, std::string value) {
    lines.push_back(DescribeLine{true, level, std::move(label), std::move(value)});
}

void push_text(DescribeLines& lines, unsigned level, std::string text) {
    lines.push_back(DescribeLine{false, level, {}, std::move(text)});
}

void push_heading(DescribeLines& lines, unsigned level, std::string_view text) {
    push_text(lines, level, std::string(text) + ":");
}

void append_nested(DescribeLines& lines, DescribeLines other) {
    for (auto& line : other) {
        ++line.level;
        lines.push_back(std::move(line));
    }
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) next_code_point(text, pos);
    return n;
}

namespace {

std::string padded(std::string text, std::size_t width) {
    const auto n = char_count(text);
    if (n < width) text.append(width - n, ' ');
    return text;
}

std::string table_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string out;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c) out += "   ";
        out += c + 1 < widths.size() ? padded(cells[c], widths[c]) : cells[c];
    }
    return std::string(core::trim_whitespace_end(out));
}

}  // namespace

void push_table(DescribeLines& lines, const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& h : headers) widths.push_back(char_count(h));
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], char_count(row[c]));
    std::vector<std::string> rule;
    for (const auto& h : headers) rule.emplace_back(char_count(h), '-');
    push_text(lines, 1, table_row(headers, widths));
    push_text(lines, 1, table_row(rule, widths));
    for (const auto& row : rows) push_text(lines, 1, table_row(row, widths));
}

std::vector<std::string> split_value_lines(std::string_view value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < value.size()) {
        auto nl = value.find('\n', start);
        if (nl == std::string_view::npos) {
            out.emplace_back(value.substr(start));
            break;
        }
        auto line = value.substr(start, nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.emplace_back(line);
        start = nl + 1;
    }
    return out;
}

std::string render_describe_lines(const DescribeLines& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size();) {
        const auto& first = lines[i];
        const std::string indent(2 * first.level, ' ');
        if (!first.field) {
            out += indent + first.value + "\n";
            ++i;
            continue;
        }
        std::size_t end = i, width = 0;
        for (; end < lines.size() && lines[end].field && lines[end].level == first.level; ++end)
            width = std::max(width, char_count(lines[end].label));
        width += 3;
        for (; i < end; ++i) {
            auto values = split_value_lines(lines[i].value);
            if (values.empty()) values.emplace_back();
            const std::string head = indent + padded(lines[i].label + ":", width) + values[0];
            out += core::trim_whitespace_end(head);
            out += '\n';
            for (std::size_t v = 1; v < values.size(); ++v) out += indent + std::string(width, ' ') + values[v] + "\n";
        }
    }
    return out;
}

const Json* json_pointer_at(const Json& value, std::string_view pointer) {
    const Json* at = &value;
    if (pointer.empty()) return at;
    if (pointer.front() != '/') return nullptr;
    std::size_t pos = 1;
    for (;;) {
        const auto slash = pointer.find('/', pos);
        const auto raw = pointer.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        std::string token;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] == '~' && k + 1 < raw.size() && (raw[k + 1] == '0' || raw[k + 1] == '1')) {
                token += raw[k + 1] == '0' ? '~' : '/';
                ++k;
            } else {
                token += raw[k];
            }
        }
        if (at->is_object()) {
            auto it = at->find(token);
            if (it == at->end()) return nullptr;
            at = &*it;
        } else if (at->is_array()) {
            std::size_t index = 0;
            const auto* b = token.data();
            auto [p, ec] = std::from_chars(b, b + token.size(), index);
            if (token.empty() || ec != std::errc() || p != b + token.size() || index >= at->size() ||
                (token.size() > 1 && token[0] == '0'))
                return nullptr;
            at = &(*at)[index];
        } else {
            return nullptr;
        }
        if (slash == std::string_view::npos) return at;
        pos = slash + 1;
    }
}

std::optional<std::string> json_scalar_text(const Json& object, std::string_view pointer) {
    const Json* v = json_pointer_at(object, pointer);
    if (!v || v->is_null() || v->is_array() || v->is_object()) return std::nullopt;
    return json_display_text(*v);
}

std::string json_display_text(const Json& value) {
    if (value.is_null()) return "<nil>";
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> json_display_at(const Json& object, std::string_view pointer) {
    const Json* v = json_pointer_at(object, pointer);
    if (!v) return std::nullopt;
    return json_display_text(*v);
}

std::optional<std::int64_t> json_integer_at(const Json& object, std::string_view pointer) {
    const Json* v = json_pointer_at(object, pointer);
    if (!v) return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    }
    // A number written as 3.0 still holds an integer.
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string map_text(const Json* map_value, const TextPairs& fallback) {
    TextPairs pairs;
    if (map_value && map_value->is_object() && !map_value->empty()) {
        for (const auto& [k, v] : map_value->items()) pairs.emplace_back(k, json_display_text(v));
    } else {
        pairs = fallback;
    }
    if (pairs.empty()) return "<none>";
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out += '\n';
        out += k + "=" + v;
    }
    return out;
}

std::string name_list_text(const Json& object, std::string_view pointer) {
    const Json* list = json_pointer_at(object, pointer);
    std::string out;
    if (list && list->is_array())
        for (const auto& e : *list)
            if (e.is_object())
                if (auto it = e.find("name"); it != e.end() && it->is_string()) {
                    if (!out.empty()) out += '\n';
                    out += it->get<std::string>();
                }
    return out.empty() ? "<none>" : out;
}

std::string status_count_text(const Json& object, std::string_view field) {
    return json_display_at(object, "/status/" + std::string(field)).value_or("0");
}

std::string prettify_key(std::string_view key) {
    std::vector<char32_t> chars;
    for (std::size_t pos = 0; pos < key.size();) chars.push_back(next_code_point(key, pos));
    if (chars.empty()) return {};
    const auto one = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    // The case properties, not the letter categories: a Roman numeral or a
    // modifier letter has case too.
    const auto upper = [](char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)) != 0; };
    const auto lower = [](char32_t c) { return u_isULowercase(static_cast<UChar32>(c)) != 0; };
    QString out = one(chars[0]).toUpper();
    for (std::size_t i = 1; i < chars.size(); ++i) {
        const char32_t c = chars[i], prev = chars[i - 1];
        if (upper(c) && (lower(prev) || (upper(prev) && i + 1 < chars.size() && lower(chars[i + 1]))))
            out += QLatin1Char(' ');
        out += one(c);
    }
    return out.toStdString();
}

void describe_json_entry(DescribeLines& lines, unsigned level, std::string_view key, const Json& value) {
    const auto label = prettify_key(key);
    if (value.is_array() && std::none_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); })) {
        std::string joined;
        for (std::size_t i = 0; i < value.size(); ++i) joined += (i ? "\n" : "") + json_display_text(value[i]);
        push_field(lines, level, label, std::move(joined));
        return;
    }
    if (!value.is_array() && !(value.is_object() && !value.empty())) {
        push_field(lines, level, label, json_display_text(value));
        return;
    }
    push_heading(lines, level, label);
    describe_json_value(lines, level + 1, value);
}

void describe_json_value(DescribeLines& lines, unsigned level, const Json& value) {
    if (value.is_object()) {
        for (const auto& [k, v] : value.items()) describe_json_entry(lines, level, k, v);
        return;
    }
    if (!value.is_array()) {
        push_text(lines, level, json_display_text(value));
        return;
    }
    for (const auto& element : value) {
        if (!element.is_object()) {
            push_text(lines, level, json_display_text(element));
            continue;
        }
        bool first = true;
        for (const auto& [k, v] : element.items()) {
            std::string label = (first ? "- " : "  ") + prettify_key(k);
            first = false;
            if (v.is_array() || v.is_object()) {
                push_heading(lines, level, label);
                describe_json_value(lines, level + 2, v);
            } else {
                push_field(lines, level, std::move(label), json_display_text(v));
            }
        }
    }
}

void describe_metadata_header(DescribeLines& lines, const ResourceRow& row, const Json& object) {
    push_field(lines, 0, "Name", row.name);
    if (row.ns) push_field(lines, 0, "Namespace", *row.ns);
    push_field(lines, 0, "Labels", map_text(json_pointer_at(object, "/metadata/labels"), row.labels));
    push_field(lines, 0, "Annotations", map_text(json_pointer_at(object, "/metadata/annotations"), row.annotations));
    if (auto created = json_scalar_text(object, "/metadata/creationTimestamp"))
        push_field(lines, 0, "CreationTimestamp", *created);
}

}  // namespace kelmo::kube
