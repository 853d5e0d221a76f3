// The streamed list scanner, the answer cut into pieces as a server might
// send it (the first byte sets their size): what it gives is what the whole
// answer's checked parse gives, and with limits it refuses or gives the same.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/outside_json.h"
#include "kube/list_answer_scanner.h"

namespace {

using Json = nlohmann::ordered_json;
using kelmo::kube::ListAnswerScanner;

struct Scanned {
    bool valid = false;
    std::vector<Json> rows, items;
    Json rest;
    bool operator==(const Scanned&) const = default;
};

Scanned scan(std::string_view text, std::size_t piece, ListAnswerScanner::Limits limits) {
    Scanned s;
    using Member = ListAnswerScanner::Member;
    ListAnswerScanner scanner({[&](Member m) { (m == Member::Rows ? s.rows : s.items).clear(); },
                               [&](Member m, Json& entry) { (m == Member::Rows ? s.rows : s.items).push_back(std::move(entry)); }},
                              limits);
    for (std::size_t at = 0; at < text.size(); at += piece)
        if (!scanner.feed(text.substr(at, piece))) break;
    auto rest = scanner.finish();
    if (!rest) return Scanned{};
    s.valid = true;
    s.rest = std::move(*rest);
    return s;
}

// The whole answer as one tree, the top object's last "rows" and "items" arrays emptied.
Scanned whole(std::string_view text) {
    Scanned s;
    auto parsed = kelmo::core::parse_outside_json(text);
    if (!parsed) return s;
    s.valid = true;
    if (parsed.value.is_object()) {
        for (const char* key : {"rows", "items"}) {
            auto it = parsed.value.find(key);
            if (it == parsed.value.end() || !it->is_array()) continue;
            auto& to = std::string_view(key) == "rows" ? s.rows : s.items;
            for (auto& entry : *it) to.push_back(std::move(entry));
            *it = Json::array();
        }
    }
    s.rest = std::move(parsed.value);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 97;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Scanned expected = whole(text);
    if (scan(text, piece, {}) != expected) __builtin_trap();
    const Scanned limited = scan(text, piece, {64, 256});
    if (limited.valid && limited != expected) __builtin_trap();
    return 0;
}
