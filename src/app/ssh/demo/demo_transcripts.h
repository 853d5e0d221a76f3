#pragma once
// What demo mode's sample terminal tabs show: a login on api-1 and a query
// on db-primary.
#include <string>

namespace kelmo::app {

// The api-1 session: the login banner, the API service's status with its
// last requests, and a disk query. Dated as recorded; its "Last login" names
// the session before this one.
std::string demo_transcript_a();
// The db-primary session: one query and its answer.
std::string demo_transcript_b();

}  // namespace kelmo::app
