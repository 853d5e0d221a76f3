#pragma once
// GET /openapi/v2 for the test API server: a document without definitions,
// in the protobuf form client-go asks for. Client-side validation (helm's
// hooks on rollback and uninstall, kubectl's --validate) then finds no schema
// for any kind and skips it, as it does for kinds a server does not describe.
#include "support/test_server.h"

namespace kelmo::test {

ServerResponse openapi_v2_document();

}  // namespace kelmo::test
