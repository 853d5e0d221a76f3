#pragma once
// The one gate of every change the action jobs make to a cluster (PATCH, PUT,
// POST, DELETE, opening exec or attach). The app keeps its rules in step with
// the read-only switches; each job asks with its own context just before sending.
#include <map>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::kube {

struct WriteRules {
    bool all_read_only = false;      // every context (KELMO_READ_ONLY)
    bool default_read_only = false;  // contexts without an entry of their own
    std::map<std::string, bool, std::less<>> contexts;
};

// Replaces the process's rules (everything writable until the app sets them).
void set_write_rules(WriteRules rules);
// Success, or the error "Read-only" when the rules make the context read-only.
Status check_write(std::string_view context);

}  // namespace kelmo::kube
