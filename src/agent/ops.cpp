/*
 * Converts an operation between its variant and a flat JSON object. The variant's index ties
 * everything together: it selects the wire name and the command words, and it is what read_tag
 * returns and read_op switches on. Writing visits the variant and adds its keys after "op".
 * Reading works on entries already collected from the object, each with a mark at its value:
 * read_op finds the tag first, then read_fields jumps the reader back to each value the chosen
 * operation knows.
 */
#include "agent/ops.h"

#include <array>
#include <functional>

#include "core/json_reader.h"

namespace kelmo::core {
// The names are looked up by the enum's numeric value, so their order has to follow the
// enumerators; output_format_word casts straight to an index.
template <>
struct JsonEnumNames<agent::OutputFormat> {
    static constexpr std::array<std::string_view, 5> names = {"table", "wide", "json", "yaml", "name"};
};
}  // namespace kelmo::core

namespace kelmo::agent {
namespace {

using core::JsonReader;
using nlohmann::ordered_json;

// Position is meaning: entry 6, "kube_get", must be the variant's alternative 6 and case 6 in
// read_op. A new operation needs its place in both tables, the variant and the switch alike, and
// the count in read_tag's message.
constexpr std::array<std::string_view, 15> kWireNames = {
    "status",     "ssh_hosts", "ssh_run",     "ssh_put",     "ssh_get",     "kube_contexts", "kube_get", "kube_describe",
    "kube_logs",  "kube_exec", "kube_events", "kube_apply",  "kube_delete", "kube_scale",    "kube_restart"};

// The same order as kWireNames, since both are indexed by the variant's index.
constexpr std::array<std::string_view, 15> kCommandWords = {
    "status",    "ssh hosts", "ssh run",     "ssh put",    "ssh get",     "kube contexts", "kube get", "kube describe",
    "kube logs", "kube exec", "kube events", "kube apply", "kube delete", "kube scale",    "kube restart"};

// One key an operation accepts, with the action that parses its value into a member.
struct FieldSpec {
    std::string_view key;
    bool required;
    std::function<void(JsonReader&)> read;
};

// The action keeps a reference to the member, so the specs must not outlive the object, nor be
// used after it has been moved from. The read_op cases therefore build them around a local and
// move it out only afterwards.
template <class M>
FieldSpec req(std::string_view key, M& m) {
    return {key, true, [&m](JsonReader& r) { core::json_read(r, m); }};
}
// When the key is absent the action is not run and the member keeps its default.
template <class M>
FieldSpec opt(std::string_view key, M& m) {
    return {key, false, [&m](JsonReader& r) { core::json_read(r, m); }};
}

// Reads the variant's own keys; "context" and "namespace" of a Kubernetes
// variant come from the entries set aside.
void read_fields(JsonReader& r, const std::vector<OpEntry>& entries, std::size_t end_mark,
                 const std::vector<FieldSpec>& fields, KubeTarget* target) {
    // Runs parallel to the specs and serves both the duplicate check and the search for missing
    // fields.
    std::vector<bool> seen(fields.size(), false);
    std::vector<const OpEntry*> aside;
    for (const auto& e : entries) {
        bool own = false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != e.key) continue;
            own = true;
            // The entries were collected before the operation was known, so the reader has to go
            // back to this value to parse it as the member's type.
            r.reset(e.value_mark);
            if (seen[i]) r.fail_at_next("duplicate field `" + e.key + "`");
            seen[i] = true;
            fields[i].read(r);
            break;
        }
        // An unknown key is no error. Without a target it is passed over here; with one it is set
        // aside, and the loop at the end ignores it unless it is "context" or "namespace".
        if (!own && target) aside.push_back(&e);
    }
    // Runs after all entries have been read, so a faulty value is reported before a missing field.
    // Several missing fields are reported by the first in spec order, at the position of end_mark.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) {
            r.reset(end_mark);
            r.fail("missing field `" + std::string(fields[i].key) + "`");
        }
    }
    if (!target) return;
    bool have_context = false, have_namespace = false;
    for (const auto* e : aside) {
        // Points at the flag of whichever target key this is, so that one body handles both; null
        // means the key belongs to neither.
        bool* seen_flag = e->key == "context" ? &have_context : e->key == "namespace" ? &have_namespace : nullptr;
        if (!seen_flag) continue;
        r.reset(e->value_mark);
        if (*seen_flag) r.fail_at_next("duplicate field `" + e->key + "`");
        *seen_flag = true;
        core::json_read(r, e->key == "context" ? target->context : target->namespace_);
    }
}

// Takes the operation by name or by number: "kube_get" and 6 both give 6. The failure calls must
// not return, as no value is returned after them.
std::size_t read_tag(JsonReader& r) {
    const auto& t = r.peek();
    if (t.kind == core::JsonTokenKind::String) {
        std::string word(r.text_of(r.next()));
        for (std::size_t i = 0; i < kWireNames.size(); ++i)
            if (kWireNames[i] == word) return i;
        r.unknown_variant(word, std::vector<std::string_view>(kWireNames.begin(), kWireNames.end()));
    }
    if (t.kind == core::JsonTokenKind::Unsigned) {
        auto v = r.next().unsigned_value;
        // Indexes 0 to 14 pass; 15 falls through to the failure.
        if (v < kWireNames.size()) return static_cast<std::size_t>(v);
        r.invalid_value("integer `" + std::to_string(v) + "`", "variant index 0 <= i < 15");
    }
    r.invalid_type("variant identifier");
}

// An absent value leaves the key out instead of writing null.
void put_opt(ordered_json& o, const char* key, const std::optional<std::string>& v) {
    if (v) o[key] = *v;
}
// The target is flattened into the operation's own object, which is where read_fields looks for
// these two keys.
void put_target(ordered_json& o, const KubeTarget& t) {
    put_opt(o, "context", t.context);
    put_opt(o, "namespace", t.namespace_);
}

}  // namespace

std::string_view output_format_word(OutputFormat f) {
    return core::JsonEnumNames<OutputFormat>::names[static_cast<std::size_t>(f)];
}

std::string_view op_wire_name(const Op& op) { return kWireNames[op.index()]; }
std::string_view op_command_words(const Op& op) { return kCommandWords[op.index()]; }

void write_op(const Op& value, ordered_json& o) {
    // Written first; ordered_json keeps insertion order, so the tag leads the object and the
    // fields follow in the order of the statements below.
    o["op"] = std::string(op_wire_name(value));
    std::visit(
        [&o](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The choice has to be made at compile time, because the alternatives have different
            // members. Status, SshHosts and KubeContexts match no branch and so consist of the
            // "op" key alone.
            if constexpr (std::is_same_v<T, op::SshRun>) {
                o["host"] = v.host;
                o["command"] = v.command;
                put_opt(o, "stdin_b64", v.stdin_b64);
            } else if constexpr (std::is_same_v<T, op::SshPut>) {
                o["host"] = v.host;
                o["remote_path"] = v.remote_path;
                o["size"] = v.size;
            } else if constexpr (std::is_same_v<T, op::SshGet>) {
                o["host"] = v.host;
                o["remote_path"] = v.remote_path;
            } else if constexpr (std::is_same_v<T, op::KubeGet>) {
                put_target(o, v.target);
                o["kind"] = v.kind;
                put_opt(o, "name", v.name);
                // Flags are written even when false, unlike the optional strings around them.
                o["all_namespaces"] = v.all_namespaces;
                put_opt(o, "selector", v.selector);
                o["output"] = std::string(output_format_word(v.output));
                o["show_secrets"] = v.show_secrets;
            } else if constexpr (std::is_same_v<T, op::KubeDescribe> || std::is_same_v<T, op::KubeDelete> ||
                                 std::is_same_v<T, op::KubeRestart>) {
                put_target(o, v.target);
                o["kind"] = v.kind;
                o["name"] = v.name;
            } else if constexpr (std::is_same_v<T, op::KubeLogs>) {
                put_target(o, v.target);
                o["pod"] = v.pod;
                put_opt(o, "container", v.container);
                // Tested for presence, not for value: a tail of 0 is still written.
                if (v.tail) o["tail"] = *v.tail;
                if (v.since_seconds) o["since_seconds"] = *v.since_seconds;
                o["previous"] = v.previous;
                o["timestamps"] = v.timestamps;
            } else if constexpr (std::is_same_v<T, op::KubeExec>) {
                put_target(o, v.target);
                o["pod"] = v.pod;
                put_opt(o, "container", v.container);
                o["command"] = v.command;
                put_opt(o, "stdin_b64", v.stdin_b64);
                // Only for input too large for the line itself (which would be
                // refused whole): it then follows after "ready", in pieces.
                if (v.stdin_size) o["stdin_size"] = *v.stdin_size;
            } else if constexpr (std::is_same_v<T, op::KubeEvents>) {
                put_target(o, v.target);
                o["all_namespaces"] = v.all_namespaces;
                put_opt(o, "for_object", v.for_object);
            } else if constexpr (std::is_same_v<T, op::KubeApply>) {
                put_target(o, v.target);
                o["manifest"] = v.manifest;
                o["dry_run"] = v.dry_run;
            } else if constexpr (std::is_same_v<T, op::KubeScale>) {
                put_target(o, v.target);
                o["kind"] = v.kind;
                o["name"] = v.name;
                o["replicas"] = v.replicas;
            }
        },
        value);
}

Op read_op(JsonReader& r, const std::vector<OpEntry>& entries) {
    // Where the reader stood on entry. It is put back here before returning, whichever value was
    // parsed last, and missing fields are reported from here.
    const std::size_t end_mark = r.mark();
    std::optional<std::size_t> tag;
    std::vector<OpEntry> rest;
    // The tag may stand anywhere in the object, so it is looked for before any other value is
    // parsed; the rest keep their order.
    for (const auto& e : entries) {
        if (e.key != "op") {
            rest.push_back(e);
            continue;
        }
        r.reset(e.value_mark);
        // Tested before the second tag is read, so a repeated "op" fails even when both name the
        // same operation.
        if (tag) r.fail_at_next("duplicate field `op`");
        tag = read_tag(r);
    }
    if (!tag) {
        r.reset(end_mark);
        r.fail("missing field `op`");
    }
    Op out;
    // Parses the fields of the chosen operation. A null target marks the operations outside
    // Kubernetes, for which "context" and "namespace" are just unknown keys.
    const auto done = [&](const std::vector<FieldSpec>& f, KubeTarget* t) {
        read_fields(r, rest, end_mark, f, t);
        r.reset(end_mark);
    };
    switch (*tag) {
    // Takes no fields, so other keys in the object are ignored and their values never parsed into
    // anything.
    case 0: out = op::Status{}; break;
    case 1: out = op::SshHosts{}; break;
    case 2: {
        op::SshRun v;
        done({req("host", v.host), req("command", v.command), opt("stdin_b64", v.stdin_b64)}, nullptr);
        out = std::move(v);
        break;
    }
    case 3: {
        op::SshPut v;
        done({req("host", v.host), req("remote_path", v.remote_path), req("size", v.size)}, nullptr);
        out = std::move(v);
        break;
    }
    case 4: {
        op::SshGet v;
        done({req("host", v.host), req("remote_path", v.remote_path)}, nullptr);
        out = std::move(v);
        break;
    }
    // Has no target despite its name: a "context" key here is ignored like any other.
    case 5: out = op::KubeContexts{}; break;
    case 6: {
        op::KubeGet v;
        // Only the kind is required. {"op":"kube_get","kind":"pods"} is complete, and the other
        // members stay as KubeGet initialises them.
        done({req("kind", v.kind), opt("name", v.name), opt("all_namespaces", v.all_namespaces),
              opt("selector", v.selector), opt("output", v.output), opt("show_secrets", v.show_secrets)},
             &v.target);
        out = std::move(v);
        break;
    }
    case 7: {
        op::KubeDescribe v;
        done({req("kind", v.kind), req("name", v.name)}, &v.target);
        out = std::move(v);
        break;
    }
    case 8: {
        op::KubeLogs v;
        done({req("pod", v.pod), opt("container", v.container), opt("tail", v.tail),
              opt("since_seconds", v.since_seconds), opt("previous", v.previous), opt("timestamps", v.timestamps)},
             &v.target);
        out = std::move(v);
        break;
    }
    case 9: {
        op::KubeExec v;
        // The two stdin keys are independent and both optional, matching write_op, which writes
        // each one when it is set.
        done({req("pod", v.pod), opt("container", v.container), req("command", v.command),
              opt("stdin_b64", v.stdin_b64), opt("stdin_size", v.stdin_size)},
             &v.target);
        out = std::move(v);
        break;
    }
    case 10: {
        op::KubeEvents v;
        // Nothing is required here, so {"op":"kube_events"} alone is enough.
        done({opt("all_namespaces", v.all_namespaces), opt("for_object", v.for_object)}, &v.target);
        out = std::move(v);
        break;
    }
    case 11: {
        op::KubeApply v;
        done({req("manifest", v.manifest), opt("dry_run", v.dry_run)}, &v.target);
        out = std::move(v);
        break;
    }
    case 12: {
        op::KubeDelete v;
        done({req("kind", v.kind), req("name", v.name)}, &v.target);
        out = std::move(v);
        break;
    }
    case 13: {
        op::KubeScale v;
        // The replica count has no fallback: leaving it out is a missing field, not a scale to 0.
        done({req("kind", v.kind), req("name", v.name), req("replicas", v.replicas)}, &v.target);
        out = std::move(v);
        break;
    }
    // Only 14 gets here, as read_tag returns nothing above it. An operation added to the tables
    // without a case of its own would be read as a restart.
    default: {
        op::KubeRestart v;
        done({req("kind", v.kind), req("name", v.name)}, &v.target);
        out = std::move(v);
        break;
    }
    }
    // Needed for the operations without fields, which skip done: for them read_tag was the last to
    // move the reader, leaving it at the "op" value.
    r.reset(end_mark);
    return out;
}

}  // namespace kelmo::agent
