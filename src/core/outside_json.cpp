/*
 * Refuses unfit text by scanning it first and builds a tree only from text that passed; the second
 * function turns the refusal code into a worded error.
 */
#include "core/outside_json.h"

#include "core/value_depth.h"

namespace kelmo::core {

OutsideJson parse_outside_json(std::string_view text, JsonTextPlace place) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (text.find('\0') != std::string_view::npos) return {JsonRefusal::Malformed, {}};
    if (!place.opens_answer && text.starts_with(kMark)) return {JsonRefusal::Malformed, {}};
    // Containers around the piece use up part of the limit: with place.depth 3, the limit passed
    // on is kMaxValueDepth - 3.
    if (json_text_too_deep(text, kMaxValueDepth - place.depth)) return {JsonRefusal::TooDeep, {}};
    auto value = nlohmann::ordered_json::parse(text, nullptr, false);
    if (value.is_discarded()) return {JsonRefusal::Malformed, {}};
    return {JsonRefusal::None, std::move(value)};
}

Result<nlohmann::ordered_json> read_outside_json(std::string_view text, std::string_view what) {
    auto parsed = parse_outside_json(text);
    switch (parsed.refusal) {
    case JsonRefusal::None: return std::move(parsed.value);
    case JsonRefusal::TooDeep: return Error(std::string(what) + " nests too deeply");
    case JsonRefusal::Malformed: break;
    }
    return Error(std::string(what) + " is not valid JSON");
}

}  // namespace kelmo::core
