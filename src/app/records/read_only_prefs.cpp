/*
 * Decides whether a Kubernetes context is read-only and turns the switches into JSON and back.
 * Loading fetches the app-prefs content, picks out one key and decodes it, logging a line for each
 * fault; saving encodes the struct and writes it under the same key. The setters keep only entries
 * that differ from the default, so a lookup falls back to the default when it finds none. The
 * environment override is consulted only in read_only_mode_on and is not stored.
 */
#include "app/records/read_only_prefs.h"

#include <cstdlib>

#include "app/records/app_prefs_file.h"
#include "core/log.h"

namespace kelmo::app {
namespace {

using nlohmann::ordered_json;

constexpr const char* kKey = "kubernetes_read_only";

// Reads "contexts"; false when the value is no object. Non-boolean entries
// become read-only.
bool decode_contexts(const ordered_json& v, std::map<std::string, bool>& out, std::vector<std::string>& faults) {
    // Returns before touching `out`, so the caller can tell a wrong type from an empty object,
    // which is valid and adds nothing.
    if (!v.is_object()) return false;
    for (const auto& [name, on] : v.items()) {
        if (on.is_boolean()) {
            out[name] = on.get<bool>();
        } else {
            // One bad entry is reported but does not fail the record; the other contexts keep
            // their own values.
            out[name] = true;
            faults.push_back("the switch of " + name + " is not a boolean; treating it as read-only");
        }
    }
    return true;
}

}  // namespace

bool ReadOnlyPrefs::is_read_only(std::string_view context) const {
    auto it = contexts.find(std::string(context));
    return it != contexts.end() ? it->second : default_on;
}

void ReadOnlyPrefs::set_context(std::string_view context, bool read_only) {
    if (read_only == default_on) contexts.erase(std::string(context));
    else contexts[std::string(context)] = read_only;
}

void ReadOnlyPrefs::set_default(bool read_only) {
    default_on = read_only;
    // With default false and {a: true}, set_default(true) drops a, which stays read-only through
    // the default. Going back to false then makes a writable, since its entry is gone.
    std::erase_if(contexts, [&](const auto& e) { return e.second == read_only; });
}

ordered_json ReadOnlyPrefs::to_json() const {
    ordered_json o = ordered_json::object();
    o["default_on"] = default_on;
    ordered_json c = ordered_json::object();
    for (const auto& [name, on] : contexts) c[name] = on;
    o["contexts"] = std::move(c);
    return o;
}

ReadOnlyPrefs ReadOnlyPrefs::from_json(const ordered_json& value, std::vector<std::string>* faults) {
    // Stands in when the caller passes no list, so the code below can push faults without checking
    // for null.
    std::vector<std::string> local;
    auto& f = faults ? *faults : local;
    ReadOnlyPrefs out;
    // Only noted while reading and applied at the end, so the order of the keys does not matter.
    bool malformed = false;
    const auto take_default = [&](const ordered_json& v) {
        if (v.is_boolean()) out.default_on = v.get<bool>();
        else malformed = true, f.push_back("\"default_on\" is not a boolean");
    };
    const auto take_contexts = [&](const ordered_json& v) {
        if (!decode_contexts(v, out.contexts, f)) malformed = true, f.push_back("\"contexts\" is not an object");
    };
    if (value.is_object()) {
        for (const auto& [k, v] : value.items()) {
            if (k == "default_on") take_default(v);
            else if (k == "contexts") take_contexts(v);
        }
    } else if (value.is_array()) {
        // The first two values are still read, so their faults are reported too, but the record
        // already counts as malformed. An empty array is valid and leaves the defaults.
        if (value.size() > 2) malformed = true, f.push_back("more than two values");
        if (value.size() > 0) take_default(value[0]);
        if (value.size() > 1) take_contexts(value[1]);
    } else {
        malformed = true;
        f.push_back(std::string("expected an object, found ") + value.type_name());
    }
    if (malformed) {
        // Nothing of a malformed record may make a context writable.
        out.default_on = true;
        // An explicit false entry would win over the default in is_read_only, so setting the
        // default alone is not enough.
        out.contexts.clear();
    }
    return out;
}

ReadOnlyPrefs ReadOnlyPrefs::load() {
    auto content = read_app_prefs_content();
    if (content.unreadable) {
        KELMO_LOG_WARN("kelmo::prefs", "app-prefs.json cannot be read; every context is read-only until it is saved again");
        ReadOnlyPrefs closed;
        closed.default_on = true;
        return closed;
    }
    auto it = content.object.find(kKey);
    if (it == content.object.end()) return {};
    std::vector<std::string> faults;
    auto prefs = from_json(*it, &faults);
    for (const auto& line : faults) KELMO_LOG_WARN("kelmo::prefs", "app-prefs.json {}: {}", kKey, line);
    return prefs;
}

void ReadOnlyPrefs::save() const { write_app_prefs_key(kKey, to_json()); }

bool read_only_mode_on(const ReadOnlyPrefs& prefs, std::optional<std::string_view> context) {
    const char* forced = std::getenv("KELMO_READ_ONLY");
    // The null check must come first, as a string_view cannot be built from a null pointer. Other
    // values, "0" included, fall through to the switches, so the variable cannot make a context
    // writable.
    if (forced && std::string_view(forced) == "1") return true;
    return context ? prefs.is_read_only(*context) : prefs.default_on;
}

}  // namespace kelmo::app
