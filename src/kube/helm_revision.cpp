/*
 * Builds and edits whole release records held as ordered JSON. The small lookup helpers turn
 * absent or mistyped fields into null pointers, empty strings or 0, so the public functions accept
 * incomplete records without throwing. from_release takes a record over and keeps it beside its
 * summary, rollback_release_record composes a new record from two others, and the remaining
 * functions change or read one record.
 */
#include "kube/helm_revision.h"

#include <limits>

#include "kube/field_readers.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// A null value is returned as a pointer to null, not as absent, so callers must still check the
// type. Non-objects give nullptr, which lets path walk through unexpected shapes.
const Json* member(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const Json* path(const Json& obj, std::initializer_list<std::string_view> keys) {
    const Json* at = &obj;
    for (auto key : keys)
        if (!(at = member(*at, key))) return nullptr;
    return at;
}

std::string string_at(const Json& obj, std::initializer_list<std::string_view> keys) {
    const Json* v = path(obj, keys);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Only whole numbers that fit a signed 64-bit integer count; anything else is 0.
std::int64_t version_of(const Json& record) {
    const Json* v = member(record, "version");
    if (!v || !v->is_number_integer()) return 0;
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return 0;
    return v->get<std::int64_t>();
}

void put(Json& obj, std::string_view key, Json value) {
    // operator[] keeps an existing key's place and appends a new one.
    obj[std::string(key)] = std::move(value);
}

}  // namespace

HelmRevision HelmRevision::from_release(Json release, std::string secret_name) {
    HelmRevision r;
    r.status = string_at(release, {"info", "status"});
    std::string name = string_at(release, {"chart", "metadata", "name"});
    std::string ver = string_at(release, {"chart", "metadata", "version"});
    // "web" with "1.2.0" gives "web-1.2.0". Without a version the name stands alone, and without a
    // name the result is empty even if a version exists.
    r.chart = !name.empty() && !ver.empty() ? name + "-" + ver : name;
    r.app_version = string_at(release, {"chart", "metadata", "appVersion"});
    r.description = string_at(release, {"info", "description"});
    r.secret_name = std::move(secret_name);
    r.version = version_of(release);
    if (const Json* t = path(release, {"info", "last_deployed"}); t && t->is_string()) {
        if (auto parsed = core::parse_rfc3339(t->get_ref<const std::string&>())) r.last_deployed = *parsed;
    }
    // Must come last: the reads above need the record, which is moved away here.
    r.release = std::move(release);
    return r;
}

Json rollback_release_record(const Json& current, const Json& target, std::string_view deployed_at) {
    Json out = Json::object();
    // Identity comes from the current revision and content from the target. Keys missing in the
    // source are left out, and the insertion order here is the order of the stored record.
    for (auto key : {"name", "namespace"})
        if (const Json* v = member(current, key)) put(out, key, *v);
    for (auto key : {"chart", "config", "manifest", "hooks", "labels"})
        if (const Json* v = member(target, key)) put(out, key, *v);
    Json info = Json::object();
    const Json* first = path(current, {"info", "first_deployed"});
    put(info, "first_deployed", first ? *first : Json(""));
    put(info, "last_deployed", std::string(deployed_at));
    put(info, "deleted", "");
    // Rolling back from version 7 to 3 writes "Rollback to 3" and stores the new revision as 8,
    // not as 3 again.
    put(info, "description", "Rollback to " + std::to_string(version_of(target)));
    put(info, "status", "pending-rollback");
    const Json* notes = path(target, {"info", "notes"});
    put(info, "notes", notes ? *notes : Json(""));
    put(out, "info", std::move(info));
    // Unsigned arithmetic: the largest version wraps instead of overflowing.
    put(out, "version", std::int64_t(std::uint64_t(version_of(current)) + 1u));
    return out;
}

void set_release_status(Json& record, std::string_view status, std::optional<std::string_view> description) {
    if (!record.is_object()) return;
    auto info = record.find("info");
    if (info == record.end() || !info->is_object()) return;
    put(*info, "status", std::string(status));
    // Without a new description the old one stays, as do the other "info" fields.
    if (description) put(*info, "description", std::string(*description));
}

std::vector<std::string> release_hook_events(const Json& record) {
    const Json* hooks = member(record, "hooks");
    return hooks ? hook_event_names(*hooks) : std::vector<std::string>{};
}

std::string_view release_manifest(const Json& record) {
    const Json* m = member(record, "manifest");
    if (!m || !m->is_string()) return {};
    // get_ref matters here: a copy made with get would be destroyed on return and leave the view
    // dangling. Keep the record alive and unchanged while the view is in use.
    return m->get_ref<const std::string&>();
}

}  // namespace kelmo::kube
