#pragma once
// One usage row: label, amount, share of the limit (or request), a thin bar
// with the request marked, and a strip of recent history bars.
#include <optional>
#include <string>
#include <vector>

#include "gui/div.h"
#include "ui/theme.h"

namespace kelmo::app {

using UsageFormat = std::string (*)(double);

// "0.4m", "250m", "1.50".
std::string format_cpu_cores(double cores);
// "1.50 GiB", "256 MiB", "2 KiB", "12 B".
std::string format_bytes(double bytes);

struct UsageMeterLooks {
    std::string amount;                 // "750m of 1.00", "—"
    std::optional<float> share;         // value / reference
    std::optional<std::string> percent;  // "75%"
    bool danger = false;                // fill drawn in the danger colour
    std::optional<float> marker;        // the request's place on the track, 0..1
    float fill = 0;                     // fraction of the track
    bool bar = false;
};

UsageMeterLooks usage_meter_looks(std::optional<double> value, std::optional<double> request,
                                  std::optional<double> limit, UsageFormat format);
// The indices of `count` history values the strip shows, one per bar.
std::vector<std::size_t> usage_history_indices(std::size_t count);

gui::Div usage_meter(const std::string& label, std::optional<double> value, std::optional<double> request,
                     std::optional<double> limit, UsageFormat format, const std::vector<double>& history,
                     gui::Hsla color, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
