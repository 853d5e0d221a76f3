#pragma once
// The text of a KELMO_KA script: its steps, its wait steps and the numbers
// its steps read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::app {

// The steps of a script: cut at ";", trimmed of Unicode white space, empty
// pieces dropped, order kept.
std::vector<std::string> script_steps(std::string_view text);

// The milliseconds of a wait step ("wait:250", "wait:+250"); none for any
// other step, "wait:" forms that are no unsigned 64-bit number included.
std::optional<std::uint64_t> wait_step_ms(std::string_view step);

// The verb before the first colon and the argument after it (empty without one).
struct StepParts {
    std::string_view verb;
    std::string_view arg;
};
StepParts split_step(std::string_view step);

// A decimal floating-point text read whole as a 32-bit float (optional sign,
// fraction, exponent, "inf", "nan"); none when it does not read.
std::optional<float> read_script_float(std::string_view text);

}  // namespace kelmo::app
