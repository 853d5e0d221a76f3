/*
 * Turns a Kubernetes protobuf request body into the equivalent JSON object. The body is a
 * four-byte prefix and an envelope that names the kind and version and carries the object's bytes;
 * decode() opens the envelope and passes those bytes to the decoder for Secret, ConfigMap or
 * DeleteOptions. Each level is split by read_proto_fields() into numbered fields, and a nested
 * message is split again by its own decoder. Malformed or unsupported input throws Unreadable
 * inside and leaves as an error result; unknown field numbers are skipped.
 */
#include "support/protobuf_intake.h"

#include <fmt/format.h>

#include <chrono>

#include "core/base64.h"
#include "core/rfc3339.h"

namespace kelmo::test {

using Json = nlohmann::ordered_json;

namespace {

// The length is spelled out because the prefix ends in a NUL, which a string_view made from the
// bare literal would drop.
constexpr std::string_view kMagic("k8s\0", 4);

// Thrown inside the decoders and turned into the error at the top.
struct Unreadable {
    std::string what;
};

// Each byte gives seven bits, lowest group first, and its top bit says that more follow: 0xAC 0x02
// is 44 + (2 << 7) = 300. i moves past the bytes read. Gives nullopt when the input ends
// mid-number or the tenth byte still asks for another.
std::optional<std::uint64_t> read_varint(std::string_view m, std::size_t& i) {
    std::uint64_t v = 0;
    for (int shift = 0; i < m.size() && shift < 64; shift += 7) {
        const auto b = static_cast<unsigned char>(m[i++]);
        v |= std::uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return v;
    }
    return std::nullopt;
}

std::vector<ProtoField> fields_of(std::string_view message, std::string_view what) {
    auto fields = read_proto_fields(message);
    if (!fields) throw Unreadable{fmt::format("the {} message is malformed", what)};
    return std::move(*fields);
}

std::string text(const ProtoField& f) { return std::string(f.bytes); }

// Varints carry int64 values as their two's complement.
std::int64_t signed_value(const ProtoField& f) { return static_cast<std::int64_t>(f.number_value); }

// map<string, V> entries are messages of key (1) and value (2).
std::pair<std::string, std::string_view> map_entry(const ProtoField& f) {
    // Protobuf may leave out an empty key or value, so a missing one stays empty and is no error.
    std::pair<std::string, std::string_view> entry;
    for (const auto& e : fields_of(f.bytes, "map entry")) {
        if (e.wire != 2) continue;
        if (e.number == 1) entry.first = text(e);
        if (e.number == 2) entry.second = e.bytes;
    }
    return entry;
}

void add_string_entry(Json& into, const char* name, const ProtoField& f) {
    auto [key, value] = map_entry(f);
    // Indexing creates the object on the first entry, so a message without entries has no such
    // member; a repeated key keeps its last value.
    into[name][key] = std::string(value);
}

void add_bytes_entry(Json& into, const char* name, const ProtoField& f) {
    auto [key, value] = map_entry(f);
    // The wire has raw bytes where the JSON form has base64 text.
    into[name][key] = core::base64_encode(value);
}

// metav1.Time: seconds (1) and nanos (2); the zero time is left out, as JSON's null.
std::optional<std::string> time_of(std::string_view message) {
    std::int64_t seconds = 0, nanos = 0;
    for (const auto& f : fields_of(message, "Time")) {
        if (f.wire != 0) continue;
        if (f.number == 1) seconds = signed_value(f);
        if (f.number == 2) nanos = signed_value(f);
    }
    if (seconds == 0 && nanos == 0) return std::nullopt;
    // Nanoseconds since the epoch must fit in 64 bits (about the years 1678 to 2261).
    constexpr std::int64_t kLimit = 9'000'000'000;
    // 9,000,000,000 s is 9.0e18 ns, below the int64 limit of about 9.22e18, so the sum below
    // cannot overflow.
    if (seconds < -kLimit || seconds > kLimit || nanos < 0 || nanos > 999'999'999)
        throw Unreadable{"the Time is out of range"};
    const core::UtcTime at{std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)};
    return core::format_rfc3339(at, core::Rfc3339Fraction::Seconds);
}

Json owner_reference(std::string_view message) {
    Json ref = Json::object();
    for (const auto& f : fields_of(message, "OwnerReference")) {
        switch (f.number) {
        case 5: ref["apiVersion"] = text(f); break;
        case 1: ref["kind"] = text(f); break;
        case 3: ref["name"] = text(f); break;
        case 4: ref["uid"] = text(f); break;
        case 6: ref["controller"] = f.number_value != 0; break;
        case 7: ref["blockOwnerDeletion"] = f.number_value != 0; break;
        default: break;
        }
    }
    return ref;
}

// ObjectMeta as JSON writes it: empty strings and zero numbers left out.
Json object_meta(std::string_view message) {
    // Indexed by field number: field 3 is "namespace". Slot 0 is filler, since field numbers start
    // at 1.
    static constexpr const char* kStrings[] = {"", "name", "generateName", "namespace", "selfLink", "uid",
                                               "resourceVersion"};
    Json meta = Json::object();
    for (const auto& f : fields_of(message, "ObjectMeta")) {
        if (f.number >= 1 && f.number <= 6 && f.wire == 2) {
            if (!f.bytes.empty()) meta[kStrings[f.number]] = text(f);
            continue;
        }
        switch (f.number) {
        case 7:
            if (f.number_value != 0) meta["generation"] = signed_value(f);
            break;
        case 8:
            if (auto t = time_of(f.bytes)) meta["creationTimestamp"] = *t;
            break;
        case 9:
            if (auto t = time_of(f.bytes)) meta["deletionTimestamp"] = *t;
            break;
        // Written even when zero, unlike generation above: a grace period of 0 differs from none
        // given.
        case 10: meta["deletionGracePeriodSeconds"] = signed_value(f); break;
        case 11: add_string_entry(meta, "labels", f); break;
        case 12: add_string_entry(meta, "annotations", f); break;
        // push_back on the absent member makes it an array, so an object without owners gets no
        // empty list.
        case 13: meta["ownerReferences"].push_back(owner_reference(f.bytes)); break;
        case 14: meta["finalizers"].push_back(text(f)); break;
        default: break;  // managedFields: the server keeps its own
        }
    }
    return meta;
}

// Adds to an object that already holds apiVersion and kind. ordered_json keeps members in the
// order in which the fields arrive.
void secret(Json& out, std::string_view message) {
    for (const auto& f : fields_of(message, "Secret")) {
        switch (f.number) {
        case 1: out["metadata"] = object_meta(f.bytes); break;
        case 2: add_bytes_entry(out, "data", f); break;
        case 3: out["type"] = text(f); break;
        case 4: add_string_entry(out, "stringData", f); break;
        case 5: out["immutable"] = f.number_value != 0; break;
        default: break;
        }
    }
}

void config_map(Json& out, std::string_view message) {
    for (const auto& f : fields_of(message, "ConfigMap")) {
        switch (f.number) {
        case 1: out["metadata"] = object_meta(f.bytes); break;
        case 2: add_string_entry(out, "data", f); break;
        case 3: add_bytes_entry(out, "binaryData", f); break;
        case 4: out["immutable"] = f.number_value != 0; break;
        default: break;
        }
    }
}

void delete_options(Json& out, std::string_view message) {
    for (const auto& f : fields_of(message, "DeleteOptions")) {
        switch (f.number) {
        case 1: out["gracePeriodSeconds"] = signed_value(f); break;
        case 2:
            // Set before the loop, so an empty Preconditions message still shows as {}.
            out["preconditions"] = Json::object();
            for (const auto& p : fields_of(f.bytes, "Preconditions")) {
                if (p.number == 1) out["preconditions"]["uid"] = text(p);
                if (p.number == 2) out["preconditions"]["resourceVersion"] = text(p);
            }
            break;
        case 3: out["orphanDependents"] = f.number_value != 0; break;
        case 4: out["propagationPolicy"] = text(f); break;
        case 5: out["dryRun"].push_back(text(f)); break;
        default: break;
        }
    }
}

// The caller must have checked the prefix: it is cut off here without a look.
Json decode(std::string_view body) {
    std::string api_version, kind, encoding;
    std::string_view raw;
    for (const auto& f : fields_of(body.substr(kMagic.size()), "runtime.Unknown")) {
        if (f.wire != 2) continue;
        if (f.number == 1) {
            for (const auto& t : fields_of(f.bytes, "TypeMeta")) {
                if (t.number == 1) api_version = text(t);
                if (t.number == 2) kind = text(t);
            }
        }
        if (f.number == 2) raw = f.bytes;
        if (f.number == 3) encoding = text(f);
    }
    // An encoded payload, such as a compressed one, would not parse as the fields of its kind.
    if (!encoding.empty()) throw Unreadable{fmt::format("content encoding \"{}\" is not supported", encoding)};
    Json out{{"apiVersion", api_version}, {"kind", kind}};
    if (kind == "Secret" && api_version == "v1") {
        secret(out, raw);
    } else if (kind == "ConfigMap" && api_version == "v1") {
        config_map(out, raw);
    } else if (kind == "DeleteOptions" && (api_version == "v1" || api_version == "meta.k8s.io/v1")) {
        delete_options(out, raw);
    } else {
        throw Unreadable{fmt::format("the test server does not read {} ({}) as protobuf",
                                     kind.empty() ? "an object without a kind" : kind, api_version)};
    }
    return out;
}

}  // namespace

bool is_kube_protobuf(std::string_view body) { return body.starts_with(kMagic); }

// An empty message is valid and gives an empty list; nullopt is kept for input that does not parse
// to its end.
std::optional<std::vector<ProtoField>> read_proto_fields(std::string_view m) {
    std::vector<ProtoField> out;
    std::size_t i = 0;
    while (i < m.size()) {
        auto key = read_varint(m, i);
        // The key holds the field number above three bits of wire type: 0x12 is 18, so number 2,
        // wire 2. Number 0 is invalid and 2^29 - 1 is the largest.
        if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1fffffff) return std::nullopt;
        ProtoField f;
        f.number = int(*key >> 3);
        f.wire = int(*key & 7);
        switch (f.wire) {
        case 0: {
            auto v = read_varint(m, i);
            if (!v) return std::nullopt;
            f.number_value = *v;
            break;
        }
        case 1:
        case 5: {
            const std::size_t width = f.wire == 1 ? 8 : 4;
            if (m.size() - i < width) return std::nullopt;
            // Fixed-width values arrive lowest byte first.
            for (std::size_t b = 0; b < width; ++b)
                f.number_value |= std::uint64_t(static_cast<unsigned char>(m[i + b])) << (8 * b);
            i += width;
            break;
        }
        case 2: {
            auto size = read_varint(m, i);
            // Compared with what is left rather than as i + *size, which a huge length could wrap
            // round.
            if (!size || *size > m.size() - i) return std::nullopt;
            f.bytes = m.substr(i, *size);
            i += *size;
            break;
        }
        default: return std::nullopt;  // groups (3, 4) are not in these messages
        }
        out.push_back(f);
    }
    return out;
}

Result<Json> decode_kube_protobuf(std::string_view body) {
    const std::string prefix = "the body of the request could not be read";
    if (!is_kube_protobuf(body)) return Error(prefix + ": it does not start with the protobuf prefix");
    try {
        return decode(body);
    } catch (const Unreadable& e) {
        return Error(prefix + ": " + e.what);
    }
}

}  // namespace kelmo::test
