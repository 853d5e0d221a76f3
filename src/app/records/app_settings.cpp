/*
 * Converts the settings record to and from JSON through one table, where each row holds a key, a
 * decoder and an encoder. from_json starts from the defaults and lets each row found in the input
 * replace its field, so one bad value costs only that field and adds a line to the fault list.
 * to_json walks the same table in the same order. load and save connect this to the "settings" key
 * of the preferences file, and both do nothing with that file in snapshot mode.
 */
#include "app/records/app_settings.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "app/records/app_prefs_file.h"
#include "core/log.h"

namespace kelmo::app {
namespace {

using nlohmann::ordered_json;

// The position in each of these lists is the enum's numeric value, both when decoding and when
// naming. Reordering a list without its enum would change the meaning of saved settings.
constexpr std::array<std::string_view, 3> kThemeNames = {"system", "light", "dark"};
constexpr std::array<std::string_view, 3> kLaunchNames = {"last", "kubernetes", "ssh"};
constexpr std::array<std::string_view, 6> kStartViewNames = {"overview", "pods",     "deployments",
                                                            "nodes",    "services", "events"};

// In this file the limits only replace infinite values; see writable_zoom.
constexpr float kZoomMin = 0.7f;
constexpr float kZoomMax = 1.6f;

// Being set is enough: even an empty KELMO_SNAPSHOT turns the mode on.
bool snapshot_mode() { return std::getenv("KELMO_SNAPSHOT") != nullptr; }

// One problem found while decoding, for the log.
using Faults = std::vector<std::string>;

void fault(Faults& f, std::string_view key, std::string_view what) {
    f.push_back(std::string(key) + ": " + std::string(what));
}

// Strict on type: the number 1 or the text "true" is refused, not converted.
bool decode_bool(const ordered_json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

// The library stores parsed non-negative integers as unsigned, but a value built from a signed C++
// integer as signed, so both forms are handled. The range is checked before the cast, which would
// otherwise wrap: with a 32-bit U, 4294967295 fits and 4294967296 is refused.
template <class U>
bool decode_unsigned(const ordered_json& v, U& out) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<U>::max()) return false;
        out = static_cast<U>(n);
        return true;
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<U>::max()) return false;
        out = static_cast<U>(n);
        return true;
    }
    return false;  // fractions, negatives, other types
}

bool decode_string(const ordered_json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

// The match is exact, case included: "dark" in the theme names gives index 2, while "Dark" is
// refused.
template <class E, std::size_t N>
bool decode_enum(const ordered_json& v, const std::array<std::string_view, N>& names, E& out) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == s) {
            out = static_cast<E>(i);
            return true;
        }
    return false;
}

// A value that is no array fails as a whole, but a bad entry costs only itself: ["a", 3, "b"]
// yields a and b plus one fault.
bool decode_string_list(const ordered_json& v, std::vector<std::string>& out, std::string_view key, Faults& f) {
    if (!v.is_array()) return false;
    out.clear();
    for (const auto& e : v) {
        if (e.is_string()) out.push_back(e.get<std::string>());
        else fault(f, key, "an entry that is not a string was dropped");
    }
    return true;
}

// Null is a valid way to say "not set" and clears the field; only another non-text type fails.
bool decode_optional_text(const ordered_json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

// Absent members stay unset and unknown ones are ignored. One member of the wrong type fails the
// whole look, and the caller must then discard out, which may be partly filled.
bool decode_look(const ordered_json& v, ClusterLook& out) {
    if (!v.is_object()) return false;
    out = {};
    for (auto [key, member] : {std::pair{"name", &out.name}, std::pair{"icon", &out.icon},
                               std::pair{"color", &out.color}, std::pair{"image", &out.image}}) {
        auto it = v.find(key);
        if (it != v.end() && !decode_optional_text(*it, *member)) return false;
    }
    return true;
}

// Unset members are left out, not written as null; decode_look reads both the same way.
ordered_json look_json(const ClusterLook& look) {
    ordered_json o = ordered_json::object();
    if (look.name) o["name"] = *look.name;
    if (look.icon) o["icon"] = *look.icon;
    if (look.color) o["color"] = *look.color;
    if (look.image) o["image"] = *look.image;
    return o;
}

// JSON has no form for NaN or infinity, so these become 1.0 or the nearer limit. Finite values
// pass unchanged, even outside the limits.
float writable_zoom(float z) {
    if (std::isnan(z)) return 1.0f;
    if (std::isinf(z)) return z > 0 ? kZoomMax : kZoomMin;
    return z;
}

// Both directions of one setting sit side by side; encode must produce a form that decode accepts,
// or the setting would fall back to its default at the next load.
struct Member {
    std::string_view key;
    // Decodes into the record; false when the value does not fit the field.
    std::function<bool(const ordered_json&, AppSettings&, Faults&)> decode;
    std::function<ordered_json(const AppSettings&)> encode;
};

// Builds the row for a bool setting from a pointer to the member, so decode and encode can't refer
// to different fields.
template <class F>
Member flag(std::string_view key, F field) {
    return {key, [field](const ordered_json& v, AppSettings& s, Faults&) { return decode_bool(v, s.*field); },
            [field](const AppSettings& s) { return ordered_json(s.*field); }};
}

// The order of the rows matters twice: it is the order of keys in the output, and from_json reads
// an array by position, with element 0 as theme and element 2 as zoom. A row inserted in the
// middle would shift the meaning of every later array element. The table is built once, on first
// use.
const std::vector<Member>& members() {
    static const std::vector<Member> table = {
        {"theme", [](const ordered_json& v, AppSettings& s, Faults&) { return decode_enum(v, kThemeNames, s.theme); },
         [](const AppSettings& s) { return ordered_json(std::string(theme_pref_name(s.theme))); }},
        {"tint", [](const ordered_json& v, AppSettings& s, Faults&) { return decode_string(v, s.tint); },
         [](const AppSettings& s) { return ordered_json(s.tint); }},
        {"zoom",
         [](const ordered_json& v, AppSettings& s, Faults&) {
             // Whole numbers are accepted as well, so 1 reads as 1.0.
             if (!v.is_number()) return false;
             s.zoom = static_cast<float>(v.get<double>());
             return true;
         },
         // Widened to a double, so 1.1 is written 1.100000023841858.
         [](const AppSettings& s) { return ordered_json(static_cast<double>(writable_zoom(s.zoom))); }},
        flag("reduce_motion", &AppSettings::reduce_motion),
        flag("sidebar_at_launch", &AppSettings::sidebar_at_launch),
        {"launch_mode",
         [](const ordered_json& v, AppSettings& s, Faults&) { return decode_enum(v, kLaunchNames, s.launch_mode); },
         [](const AppSettings& s) { return ordered_json(std::string(launch_mode_name(s.launch_mode))); }},
        flag("last_ssh", &AppSettings::last_ssh),
        flag("kube_only", &AppSettings::kube_only),
        flag("auto_update", &AppSettings::auto_update),
        {"start_view",
         [](const ordered_json& v, AppSettings& s, Faults&) { return decode_enum(v, kStartViewNames, s.start_view); },
         [](const AppSettings& s) { return ordered_json(std::string(start_view_name(s.start_view))); }},
        {"refresh_secs", [](const ordered_json& v, AppSettings& s, Faults&) { return decode_unsigned(v, s.refresh_secs); },
         [](const AppSettings& s) { return ordered_json(s.refresh_secs); }},
        {"page_size", [](const ordered_json& v, AppSettings& s, Faults&) { return decode_unsigned(v, s.page_size); },
         [](const AppSettings& s) { return ordered_json(s.page_size); }},
        flag("hide_managed_fields", &AppSettings::hide_managed_fields),
        {"log_tail", [](const ordered_json& v, AppSettings& s, Faults&) { return decode_unsigned(v, s.log_tail); },
         [](const AppSettings& s) { return ordered_json(s.log_tail); }},
        flag("log_timestamps", &AppSettings::log_timestamps),
        flag("log_wrap", &AppSettings::log_wrap),
        // An empty shell is no shell of its own: the "Default" choice.
        {"shell",
         [](const ordered_json& v, AppSettings& s, Faults&) {
             // An empty text is turned into no value here, so it is written back as null.
             if (!decode_optional_text(v, s.shell)) return false;
             if (s.shell && s.shell->empty()) s.shell.reset();
             return true;
         },
         [](const AppSettings& s) { return s.shell ? ordered_json(*s.shell) : ordered_json(nullptr); }},
        {"keybindings",
         [](const ordered_json& v, AppSettings& s, Faults& f) {
             if (!v.is_object()) return false;
             // A stored object replaces the bindings altogether; nothing already in the map is
             // merged in.
             s.keybindings.clear();
             for (const auto& [k, e] : v.items()) {
                 if (e.is_string()) s.keybindings[k] = e.get<std::string>();
                 else fault(f, "keybindings", "the entry for " + k + " is not a string and was dropped");
             }
             return true;
         },
         [](const AppSettings& s) {
             ordered_json o = ordered_json::object();
             for (const auto& [k, e] : s.keybindings) o[k] = e;
             return o;
         }},
        {"kubeconfigs",
         [](const ordered_json& v, AppSettings& s, Faults& f) { return decode_string_list(v, s.kubeconfigs, "kubeconfigs", f); },
         [](const AppSettings& s) { return ordered_json(s.kubeconfigs); }},
        {"cluster_looks",
         [](const ordered_json& v, AppSettings& s, Faults& f) {
             if (!v.is_object()) return false;
             s.cluster_looks.clear();
             for (const auto& [k, e] : v.items()) {
                 ClusterLook look;
                 // A malformed look is dropped alone and reported, while one with nothing set is
                 // skipped silently, as it says no more than having no entry.
                 if (!decode_look(e, look)) fault(f, "cluster_looks", "the look of " + k + " is malformed and was dropped");
                 else if (!look.empty()) s.cluster_looks[k] = look;
             }
             return true;
         },
         [](const AppSettings& s) {
             ordered_json o = ordered_json::object();
             for (const auto& [k, look] : s.cluster_looks) o[k] = look_json(look);
             return o;
         }},
        {"mesh_contexts",
         [](const ordered_json& v, AppSettings& s, Faults& f) {
             return decode_string_list(v, s.mesh_contexts, "mesh_contexts", f);
         },
         [](const AppSettings& s) { return ordered_json(s.mesh_contexts); }},
    };
    return table;
}

// Hands the value to one row and commits the outcome only on success. Since out already holds the
// fields decoded earlier, the copy keeps them and a failure undoes just this one.
void decode_member(const Member& m, const ordered_json& v, AppSettings& out, Faults& f) {
    // Decoded on a copy so that a value failing half-way leaves the default.
    AppSettings trial = out;
    if (m.decode(v, trial, f)) {
        out = std::move(trial);
    } else {
        fault(f, m.key, "unexpected value " + v.dump() + ", keeping the default");
    }
}

}  // namespace

// These three index without a range check, so the argument must be one of the enum's named values.
// decode_enum guarantees that for values read from a file.
std::string_view theme_pref_name(ThemePref v) { return kThemeNames[static_cast<std::size_t>(v)]; }
std::string_view launch_mode_name(LaunchMode v) { return kLaunchNames[static_cast<std::size_t>(v)]; }
std::string_view start_view_name(StartView v) { return kStartViewNames[static_cast<std::size_t>(v)]; }

// Every row is written, defaults included. The object starts empty, so a key that no row knows is
// not carried over from an earlier save.
ordered_json AppSettings::to_json() const {
    ordered_json o = ordered_json::object();
    for (const auto& m : members()) o[std::string(m.key)] = m.encode(*this);
    return o;
}

// Faults are appended to the caller's list without clearing it; with a null pointer they are
// collected locally and discarded. A key missing from the object keeps its default and is no
// fault.
AppSettings AppSettings::from_json(const ordered_json& value, std::vector<std::string>* faults) {
    Faults local;
    Faults& f = faults ? *faults : local;
    AppSettings out;
    const auto& table = members();
    if (value.is_object()) {
        for (const auto& m : table) {
            auto it = value.find(std::string(m.key));
            if (it != value.end()) decode_member(m, *it, out, f);
        }
    } else if (value.is_array() && value.size() <= table.size()) {
        // An array shorter than the table fills the first fields and leaves the rest at their
        // defaults; one longer than the table is refused whole, because its positions can't be
        // matched to rows.
        for (std::size_t i = 0; i < value.size(); ++i) decode_member(table[i], value[i], out, f);
    } else {
        f.push_back("settings: expected an object, found " + std::string(value.type_name()));
    }
    return out;
}

// Snapshot mode returns plain defaults, so the result doesn't depend on the user's file. A missing
// "settings" key gives the same without a warning, while each decoding fault is logged on its own
// line.
AppSettings AppSettings::load() {
    if (snapshot_mode()) return {};
    auto v = read_app_prefs_key("settings");
    if (!v) return {};
    Faults faults;
    auto s = from_json(*v, &faults);
    for (const auto& line : faults) KELMO_LOG_WARN("kelmo::prefs", "app-prefs.json settings: {}", line);
    return s;
}

// Skipped in snapshot mode, where load returned defaults: saving those would overwrite the user's
// real settings.
void AppSettings::save() const {
    if (snapshot_mode()) return;
    write_app_prefs_key("settings", to_json());
}

}  // namespace kelmo::app
