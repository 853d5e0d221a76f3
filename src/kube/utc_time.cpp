#include "kube/utc_time.h"

#include <fmt/format.h>

namespace kelmo::kube {

std::string utc_offset_timestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto secs = floor<seconds>(t);
    auto nanos = duration_cast<nanoseconds>(t - secs).count();
    auto day = floor<days>(secs);
    year_month_day ymd{day};
    hh_mm_ss<seconds> tod{secs - day};
    std::string fraction;
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) fraction = fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) fraction = fmt::format(".{:06}", nanos / 1'000);
        else fraction = fmt::format(".{:09}", nanos);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", int(ymd.year()), unsigned(ymd.month()),
                       unsigned(ymd.day()), tod.hours().count(), tod.minutes().count(), tod.seconds().count(), fraction);
}

}  // namespace kelmo::kube
