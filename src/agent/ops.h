#pragma once
// The operations an agent request can name, and their wire form inside the
// request object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelmo::core {
class JsonReader;
}

namespace kelmo::agent {

enum class OutputFormat : std::uint8_t { Table, Wide, Json, Yaml, Name };
std::string_view output_format_word(OutputFormat f);

// Context and namespace of a Kubernetes operation; none means the defaults.
struct KubeTarget {
    std::optional<std::string> context;
    std::optional<std::string> namespace_;
    bool operator==(const KubeTarget&) const = default;
};

namespace op {
struct Status { bool operator==(const Status&) const = default; };
struct SshHosts { bool operator==(const SshHosts&) const = default; };
struct SshRun {
    std::string host, command;
    std::optional<std::string> stdin_b64;
    bool operator==(const SshRun&) const = default;
};
struct SshPut {
    std::string host, remote_path;
    std::uint64_t size = 0;
    bool operator==(const SshPut&) const = default;
};
struct SshGet {
    std::string host, remote_path;
    bool operator==(const SshGet&) const = default;
};
struct KubeContexts { bool operator==(const KubeContexts&) const = default; };
struct KubeGet {
    KubeTarget target;
    std::string kind;
    std::optional<std::string> name;
    bool all_namespaces = false;
    std::optional<std::string> selector;
    OutputFormat output = OutputFormat::Table;
    bool show_secrets = false;
    bool operator==(const KubeGet&) const = default;
};
struct KubeDescribe {
    KubeTarget target;
    std::string kind, name;
    bool operator==(const KubeDescribe&) const = default;
};
struct KubeLogs {
    KubeTarget target;
    std::string pod;
    std::optional<std::string> container;
    std::optional<std::int64_t> tail, since_seconds;
    bool previous = false, timestamps = false;
    bool operator==(const KubeLogs&) const = default;
};
struct KubeExec {
    KubeTarget target;
    std::string pod;
    std::optional<std::string> container;
    std::vector<std::string> command;
    std::optional<std::string> stdin_b64;
    // Standard input too large for the request line: this many bytes follow
    // as the console's data frames after the desktop program's ready frame.
    std::optional<std::uint64_t> stdin_size;
    bool operator==(const KubeExec&) const = default;
};
struct KubeEvents {
    KubeTarget target;
    bool all_namespaces = false;
    std::optional<std::string> for_object;
    bool operator==(const KubeEvents&) const = default;
};
struct KubeApply {
    KubeTarget target;
    std::string manifest;
    bool dry_run = false;
    bool operator==(const KubeApply&) const = default;
};
struct KubeDelete {
    KubeTarget target;
    std::string kind, name;
    bool operator==(const KubeDelete&) const = default;
};
struct KubeScale {
    KubeTarget target;
    std::string kind, name;
    std::int32_t replicas = 0;
    bool operator==(const KubeScale&) const = default;
};
struct KubeRestart {
    KubeTarget target;
    std::string kind, name;
    bool operator==(const KubeRestart&) const = default;
};
}  // namespace op

// The variant's index is the operation's number on the wire (0 status .. 14 kube_restart).
using Op = std::variant<op::Status, op::SshHosts, op::SshRun, op::SshPut, op::SshGet, op::KubeContexts, op::KubeGet,
                        op::KubeDescribe, op::KubeLogs, op::KubeExec, op::KubeEvents, op::KubeApply, op::KubeDelete,
                        op::KubeScale, op::KubeRestart>;

// "kube_get"
std::string_view op_wire_name(const Op& op);
// "kube get": the console words, as the activity log records them.
std::string_view op_command_words(const Op& op);

// Appends "op" and the operation's keys, in wire order, to a request object.
void write_op(const Op& op, nlohmann::ordered_json& object);

// One key of the request object, with the reader position of its value.
struct OpEntry {
    std::string key;
    std::size_t value_mark = 0;
};
// Reads the operation from the request keys that are not the envelope's.
// Throws the reader's failure (read_json turns it into the error text).
Op read_op(core::JsonReader& r, const std::vector<OpEntry>& entries);

}  // namespace kelmo::agent
