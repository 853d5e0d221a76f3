#pragma once
// Request bodies in the Kubernetes protobuf encoding, for the test API server.
// Clients built on client-go (helm's release storage, kubectl's reviews) send
// built-in kinds as "k8s\0" followed by a runtime.Unknown envelope that holds
// the type and the object's own message. This reads the kinds such clients
// write that way (Secret, ConfigMap, DeleteOptions) into the JSON the server
// stores; the server answers in JSON, which those clients accept.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::test {

// A body that starts with the protobuf magic "k8s\0".
bool is_kube_protobuf(std::string_view body);

// One field of a protobuf message: a varint (wire type 0), the bytes of a
// length-delimited field (2), or a fixed 32/64-bit value (5/1).
struct ProtoField {
    int number = 0;
    int wire = 0;
    std::uint64_t number_value = 0;
    std::string_view bytes;
};

// The fields of one message in order, or none when it is cut short or uses
// a wire type that no longer exists (groups).
std::optional<std::vector<ProtoField>> read_proto_fields(std::string_view message);

// The object in the body as JSON with apiVersion and kind; errors read
// "the body of the request could not be read: ..." with the fault.
Result<nlohmann::ordered_json> decode_kube_protobuf(std::string_view body);

}  // namespace kelmo::test
