#pragma once
// Per-phase time limits of one exchange. Zero means no limit.
#include <chrono>

namespace kelmo::net {

struct TimeLimits {
    // Name resolution, TCP connect, proxy tunnel and TLS handshake together.
    std::chrono::milliseconds connect{30'000};
    // Writing the request.
    std::chrono::milliseconds write{30'000};
    // The longest wait for the next bytes of the answer (head or body), so a
    // long-lived stream such as a watch can live while it keeps talking.
    std::chrono::milliseconds read{60'000};
    // From the start of the exchange until the whole body has been read.
    std::chrono::milliseconds total{0};

    friend bool operator==(const TimeLimits&, const TimeLimits&) = default;
};

}  // namespace kelmo::net
