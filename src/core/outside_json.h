#pragma once
// The one parse of JSON text from outside the program: a server's answer, a
// credential plugin's output, a record a cluster stores. Its values are later
// copied, compared and written recursively, so nesting beyond kMaxValueDepth
// is refused before any tree is built. The parser beneath stops at a NUL as
// at the end of the text and skips a byte order mark wherever the text
// begins; JSON has neither outside its strings, so a NUL is refused anywhere
// and a mark everywhere but at the very start of an answer.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kelmo::core {

enum class JsonRefusal : std::uint8_t { None, Malformed, TooDeep };

// Where the text stands in the answer it was cut from: inside `depth`
// containers, and whether it opens the answer (only then may a mark lead).
struct JsonTextPlace {
    int depth = 0;
    bool opens_answer = true;
};

// The value, or why the text was refused (the value is null then).
struct OutsideJson {
    JsonRefusal refusal = JsonRefusal::None;
    nlohmann::ordered_json value;
    explicit operator bool() const { return refusal == JsonRefusal::None; }
};

OutsideJson parse_outside_json(std::string_view text, JsonTextPlace place = {});

// The same as a result whose error reads "{what} is not valid JSON" or
// "{what} nests too deeply".
Result<nlohmann::ordered_json> read_outside_json(std::string_view text, std::string_view what);

}  // namespace kelmo::core
