/*
 * Casts the clock's time to nanoseconds and leaves the choice of fraction digits and the offset to
 * core::format_rfc3339.
 */
#include "kube/utc_time.h"

#include "core/rfc3339.h"

namespace kelmo::kube {

std::string utc_offset_timestamp(std::chrono::system_clock::time_point t) {
    return core::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(t), core::Rfc3339Fraction::Auto,
                                core::Rfc3339Zone::NumericOffset);
}

}  // namespace kelmo::kube
