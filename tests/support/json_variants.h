#pragma once
// Documents of the wrong shape for the tests of readers of outside JSON: a
// realistic document with one member at a time, at any depth, replaced by a
// value of each other JSON type.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelmo::test {

// One value of every JSON type, and an array and an object that hold something.
const std::vector<nlohmann::ordered_json>& other_json_values();

// Calls `visit` with the document replaced whole by each other value, then
// with every document that has one member replaced by another value; `where`
// names the change ("/spec/replicas = \"text\"").
void for_each_json_variant(const nlohmann::ordered_json& document,
                           const std::function<void(const nlohmann::ordered_json&, const std::string& where)>& visit);

// Fails the running test, naming the reader, the change and the exception,
// for every variant (and the document itself) on which `read` throws.
void expect_variants_read(std::string_view reader, const nlohmann::ordered_json& document,
                          const std::function<void(const nlohmann::ordered_json&)>& read);

}  // namespace kelmo::test
