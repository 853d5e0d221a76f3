// The YAML reader, one document and a stream of them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kelmo::core::parse_yaml(text);
    (void)kelmo::core::parse_yaml_documents(text);
    return 0;
}
