// The strict JSON reader, and the writers on what it reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.h"
#include "core/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = kelmo::core::read_json<nlohmann::ordered_json>(text);
    if (!value) return 0;
    // What the writer writes reads back as the same value.
    auto again = kelmo::core::read_json<nlohmann::ordered_json>(kelmo::core::write_json_compact(*value));
    if (!again || *again != *value) {
        // NaN cannot come from JSON text, so only a real difference ends up here.
        std::abort();
    }
    (void)kelmo::core::write_json_pretty(*value);
    return 0;
}
