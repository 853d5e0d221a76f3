#include "app/ssh/editor/joined.h"

namespace kelmo::app {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // By position, not by what is written so far: an empty first item still takes its separator.
        if (i > 0) out += ", ";
        out += parts[i];
    }
    return out;
}

}  // namespace kelmo::app
