#pragma once
// The per-context read-only switches: "kubernetes_read_only" in app-prefs.json.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelmo::app {

struct ReadOnlyPrefs {
    // The switch of every context without an entry of its own.
    bool default_on = false;
    // Contexts whose switch differs from the default: true read-only, false writable.
    std::map<std::string, bool> contexts;

    friend bool operator==(const ReadOnlyPrefs&, const ReadOnlyPrefs&) = default;

    bool is_read_only(std::string_view context) const;
    // Sets one context's switch; an entry equal to the default is not kept.
    void set_context(std::string_view context, bool read_only);
    // Sets the default and removes every entry equal to it.
    void set_default(bool read_only);

    // A missing file or key gives the defaults (everything writable). A switch
    // record that cannot be read fails closed: contexts that were read-only
    // stay so (see from_json), and an unreadable file makes all read-only.
    static ReadOnlyPrefs load();
    void save() const;

    nlohmann::ordered_json to_json() const;
    // Reads an object {"default_on", "contexts"} or an array [default_on,
    // contexts]. A malformed entry never makes a context writable: a context
    // whose value is no boolean is read-only, and a malformed record (wrong
    // type, bad "default_on" or "contexts", a longer array) makes every
    // context read-only. `faults` collects one line per
    // problem.
    static ReadOnlyPrefs from_json(const nlohmann::ordered_json& value, std::vector<std::string>* faults = nullptr);
};

// Whether a change is refused: KELMO_READ_ONLY equal to "1" makes every
// context read-only; otherwise the context's switch, or the default when no
// context is named.
bool read_only_mode_on(const ReadOnlyPrefs& prefs, std::optional<std::string_view> context);

}  // namespace kelmo::app
