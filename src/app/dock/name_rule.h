#pragma once
// Whether the system's resolver already sends names ending in ".kelmo" to
// our local responder, so forwards can get names and addresses of their own.

namespace kelmo::app {

bool kelmo_name_rule_installed();

}  // namespace kelmo::app
