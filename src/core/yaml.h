#pragma once
// YAML reading into JSON values and a JSON -> YAML block writer.
//
// Reading types plain scalars by the YAML 1.2 core schema (null, booleans,
// integers, floats); quoted scalars and "!!str" stay strings. Writing quotes
// every string that a YAML reader would take for something else, so what we
// write reads back as the same JSON.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/value_depth.h"

namespace kelmo::core {

// The longest YAML text read: a longer one is refused before it is parsed.
inline constexpr std::size_t kMaxYamlTextBytes = std::size_t(128) << 20;

// One document. An empty text (or one holding only comments) gives null.
// Errors read "<parser message> at line L column C" (1-based); a quoted
// scalar whose closing quote never comes reads "missing closing quote" at its
// opening quote, even where yaml-cpp would take it. Hostile text
// is refused there too: "recursive alias" (an alias inside its own anchor),
// "too many aliases" (expansion beyond a million values), "aliases expand
// to more than 64 MiB" (of text), "text larger than 128 MiB" (refused before
// it is read, with no position), "nested too
// deeply" (beyond kMaxValueDepth levels, aliases included) and "invalid
// UTF-8" at the first byte that is none (a text led by a UTF-16 or UTF-32
// byte-order mark is decoded as such).
Result<nlohmann::ordered_json> parse_yaml(std::string_view text);

// How mapping keys that are no strings are read: as their text ("3: a" gives
// the key "3"), left out with their values, or marked with their kind (below).
enum class YamlKeys { AsText, StringsOnly, Marked };
Result<nlohmann::ordered_json> parse_yaml(std::string_view text, YamlKeys keys);

// With YamlKeys::Marked a key that is no string reads as the byte 0xFF, its
// kind's letter and its text. No string key starts so: text that is no UTF-8
// is refused. A key under an application tag ("!foo x") is of kind Tagged,
// and a value under one reads as a string of the same form (see
// is_tagged_value), wherever it stands.
enum class YamlKeyKind : char {
    String = 's',
    Null = 'z',
    Boolean = 'b',
    Number = 'n',
    Sequence = 'q',
    Map = 'm',
    Tagged = 't',
};
struct YamlKey {
    YamlKeyKind kind = YamlKeyKind::String;
    std::string_view text;  // as written; empty for sequences and maps
};
YamlKey read_marked_key(std::string_view key);
// True for a value that YamlKeys::Marked read under an application tag.
bool is_tagged_value(const nlohmann::ordered_json& value);

// Every document of a multi-document stream, in order. Empty documents are kept as null.
Result<std::vector<nlohmann::ordered_json>> parse_yaml_documents(std::string_view text);

// The core-schema type of a plain scalar as JSON (null, bool, integer, float or string).
nlohmann::ordered_json core_schema_scalar(std::string_view plain);

// Block-style YAML ending with a newline; sequences under a mapping key are not
// indented ("key:\n- a"), as kubectl writes them. A value nested deeper than
// kMaxValueDepth is written as null there (no reader of ours takes it). Strings
// are written as they are: one that is no UTF-8 makes text the reader refuses.
std::string to_yaml(const nlohmann::ordered_json& value);

// True when the text may stand as a plain scalar and reads back as this same string.
bool yaml_plain_safe(std::string_view text);

}  // namespace kelmo::core
