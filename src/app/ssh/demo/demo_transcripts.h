#pragma once
// What demo mode's sample terminal tabs show: a login on api-1 and a query
// on db-primary.
#include <chrono>
#include <string>

namespace kelmo::app {

// The api-1 session opened at `login` (UTC), the connection the host list
// dates: the login banner and line, the API service's status since 3h 12min
// before with its last requests just before, and a disk query.
std::string demo_transcript_a(std::chrono::sys_seconds login);
// The db-primary session: one query and its answer.
std::string demo_transcript_b();

}  // namespace kelmo::app
