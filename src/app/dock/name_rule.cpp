#include "app/dock/name_rule.h"

namespace kelmo::app {

// Only the Windows resolver has the per-suffix policy table the rule lives
// in; elsewhere there is no rule to find and forwards stay on plain
// loopback ports.
bool kelmo_name_rule_installed() { return false; }

}  // namespace kelmo::app
