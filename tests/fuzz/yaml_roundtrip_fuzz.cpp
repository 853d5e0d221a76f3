// What the YAML reader gives, written by to_yaml, reads back as the same value
// (the reader refuses text that is no UTF-8, so any input will do).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/yaml.h"

namespace {

// NaN is never equal to itself; compare it as a marker.
bool same(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    if (a.is_number_float() && b.is_number_float() && std::isnan(a.get<double>()) && std::isnan(b.get<double>()))
        return true;
    if (a.type() != b.type() || a.size() != b.size()) return a == b;
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        auto ib = b.begin();
        for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same(ia.value(), ib.value())) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = kelmo::core::parse_yaml(text);
    if (!value) return 0;
    const std::string written = kelmo::core::to_yaml(*value);
    auto back = kelmo::core::parse_yaml(written);
    if (!back || !same(*back, *value)) {
        std::fprintf(stderr, "written:\n%s\nread back: %s\n", written.c_str(),
                     back ? back->dump().c_str() : back.error().message().c_str());
        std::abort();
    }
    return 0;
}
