#include "net/http_types.h"

#include <algorithm>
#include <boost/beast/http/status.hpp>

#include "core/ascii.h"

namespace kelmo::net {

bool iequals(std::string_view a, std::string_view b) { return core::ascii_iequal(a, b); }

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
