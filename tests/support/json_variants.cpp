#include "support/json_variants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>

namespace kelmo::test {
namespace {

using Json = nlohmann::ordered_json;

void collect_pointers(const Json& v, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const auto member = at / it.key();
            out.push_back(member);
            collect_pointers(it.value(), member, out);
        }
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto item = at / i;
            out.push_back(item);
            collect_pointers(v[i], item, out);
        }
    }
}

}  // namespace

const std::vector<Json>& other_json_values() {
    static const std::vector<Json> values = {nullptr, true, false, 0, -7, 2.5, std::uint64_t(18446744073709551615ull),
                                             "", "text", Json::array(), Json::object(), Json::array({1, "a", nullptr}),
                                             Json{{"k", Json::array({true})}}};
    return values;
}

void for_each_json_variant(const Json& document, const std::function<void(const Json&, const std::string&)>& visit) {
    for (const auto& value : other_json_values())
        if (value != document) visit(value, "/ = " + value.dump());
    std::vector<Json::json_pointer> pointers;
    collect_pointers(document, Json::json_pointer(), pointers);
    for (const auto& p : pointers) {
        for (const auto& value : other_json_values()) {
            if (document[p] == value) continue;
            Json copy = document;
            copy[p] = value;
            visit(copy, p.to_string() + " = " + value.dump());
        }
    }
}

void expect_variants_read(std::string_view reader, const Json& document, const std::function<void(const Json&)>& read) {
    auto attempt = [&](const Json& doc, const std::string& where) {
        try {
            read(doc);
        } catch (const std::exception& e) {
            ADD_FAILURE() << reader << " threw at " << where << " with "
                          << doc.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 300) << ": " << e.what();
        }
    };
    attempt(document, "(the document as it is)");
    for_each_json_variant(document, attempt);
}

}  // namespace kelmo::test
