#include "kube/actions/write_guard.h"

#include <mutex>

namespace kelmo::kube {

namespace {

struct GuardState {
    std::mutex mutex;
    WriteRules rules;
};

GuardState& guard_state() {
    static GuardState state;
    return state;
}

}  // namespace

void set_write_rules(WriteRules rules) {
    auto& s = guard_state();
    std::lock_guard lock(s.mutex);
    s.rules = std::move(rules);
}

Status check_write(std::string_view context) {
    auto& s = guard_state();
    std::lock_guard lock(s.mutex);
    bool read_only = s.rules.all_read_only;
    if (!read_only) {
        auto it = s.rules.contexts.find(context);
        read_only = it == s.rules.contexts.end() ? s.rules.default_read_only : it->second;
    }
    if (read_only) return Error("Read-only");
    return {};
}

}  // namespace kelmo::kube
