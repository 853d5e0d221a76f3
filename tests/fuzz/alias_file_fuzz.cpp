// The user's alias file, and resolving a name through what it gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kube/catalog/resource_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto aliases = kelmo::kube::parse_resource_aliases(text);
    for (const auto& [alias, target] : aliases) {
        (void)kelmo::kube::resolve_resource_alias(alias, {}, aliases);
        (void)kelmo::kube::resolve_resource_alias(target, {}, aliases);
    }
    return 0;
}
