#include "support/openapi_document.h"

#include <string>

namespace kelmo::test {

namespace {

std::string bytes_field(int number, const std::string& bytes) {
    // Every field here is shorter than 128 bytes: one-byte key and length.
    return std::string{char(number << 3 | 2), char(bytes.size())} + bytes;
}

}  // namespace

ServerResponse openapi_v2_document() {
    // openapi_v2.Document: swagger (1), info (2: title 1, version 2).
    ServerResponse r;
    r.headers.add("Content-Type", "application/com.github.proto-openapi.spec.v2.v1.0+protobuf");
    r.body = bytes_field(1, "2.0") + bytes_field(2, bytes_field(1, "Kubernetes") + bytes_field(2, "v1.32.0"));
    return r;
}

}  // namespace kelmo::test
