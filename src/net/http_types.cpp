#include "net/http_types.h"

#include <algorithm>
#include <boost/beast/http/status.hpp>

namespace kelmo::net {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void Headers::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
    remove(name);
    add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return iequals(f.first, name); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& f : fields_) {
        if (iequals(f.first, name)) return std::string_view(f.second);
    }
    return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const auto& f : fields_) {
        if (iequals(f.first, name)) out.emplace_back(f.second);
    }
    return out;
}

std::string_view status_reason(int status) {
    if (status < 100 || status > 999) return "<unknown status code>";
    auto text = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    if (text == "<unknown-status>" || text.empty()) return "<unknown status code>";
    return {text.data(), text.size()};
}

}  // namespace kelmo::net
