#include "app/main/script/script_text.h"

#include <charconv>

#include "app/records/env_overrides.h"
#include "app/workspace/startup_overrides.h"

namespace kelmo::app {

// Trimmed, empty steps dropped, as KELMO_MESH is cut: a raw split would turn "a; b" into
// the unknown step " b" (see split_list_setting).
std::vector<std::string> script_steps(std::string_view text) { return split_list_setting(text, ';'); }

std::optional<std::uint64_t> wait_step_ms(std::string_view step) {
    if (step.size() < 6 || !step.starts_with("wait:")) return std::nullopt;
    return parse_decimal_u64(step.substr(5));
}

StepParts split_step(std::string_view step) {
    const auto colon = step.find(':');
    if (colon == std::string_view::npos) return {step, {}};
    return {step.substr(0, colon), step.substr(colon + 1)};
}

std::optional<float> read_script_float(std::string_view text) {
    // from_chars takes no "+"; one sign at most.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

}  // namespace kelmo::app
