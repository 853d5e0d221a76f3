/*
 * Formats an age in its largest whole unit and returns the creation second beside it for sorting.
 */
#include "kube/catalog/age_text.h"

#include <string>

namespace kelmo::kube {

AgeText age_text(const std::optional<core::UtcTime>& created, core::UtcTime now) {
    using namespace std::chrono;
    if (!created) return {std::string(kMissing), 0};
    std::int64_t s = duration_cast<seconds>(now - *created).count();  // cut toward zero
    // A creation time ahead of now reads as 0s.
    if (s < 0) s = 0;
    // Units are cut, not rounded: 3599 seconds give 59m, 3600 give 1h.
    std::string text = s < 60      ? std::to_string(s) + "s"
                       : s < 3600  ? std::to_string(s / 60) + "m"
                       : s < 86400 ? std::to_string(s / 3600) + "h"
                                   : std::to_string(s / 86400) + "d";
    // The sort key is not clamped, so future times still sort by their real value.
    return {std::move(text), floor<seconds>(created->time_since_epoch()).count()};
}

AgeText age_text(const std::optional<core::UtcTime>& created) {
    return age_text(created, std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

}  // namespace kelmo::kube
