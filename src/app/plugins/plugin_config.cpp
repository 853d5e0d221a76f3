/*
 * Gathers plugins and hotkeys from k9s's configuration folders and the program's own into one
 * `PluginConfig`. Each file is read as text, parsed into entries and merged by name: the first
 * definition wins, except that an own one replaces one of k9s's. So the order of folders and files
 * is the order of precedence. A file that fails to parse adds an error and none of its entries,
 * and loading goes on with the next.
 */
#include "app/plugins/plugin_config.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/utf8.h"
#include "core/whitespace.h"
#include "core/yaml.h"
#include "kube/view_words.h"
#include "platform/file_io.h"

namespace kelmo::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Copied at once, since the environment's own buffer can change later. Unset gives none and a
// variable set to nothing gives "", a difference `k9s_config_dir` deals with.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

bool blank(std::string_view s) { return core::trim_whitespace(s).empty(); }

// Paths equal component by component, so "a//b/" and "a/b" are one folder.
bool same_folder(const fs::path& a, const fs::path& b) {
    auto ia = a.begin(), ib = b.begin();
    // Iterating a path with a trailing slash yields an empty last component: "a/b/" gives "a", "b"
    // and "". Skipping empties lets it equal "a/b".
    auto skip = [](fs::path::iterator& it, const fs::path& p) {
        while (it != p.end() && it->empty()) ++it;
    };
    for (;;) {
        skip(ia, a);
        skip(ib, b);
        // Equal only if both run out together, so "a" does not match "a/b". The test also has to
        // come before the iterators are dereferenced below.
        if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
        if (*ia != *ib) return false;
        ++ia;
        ++ib;
    }
}

std::string type_name(const Json& v) {
    // Asked first, because a tagged value can also pass one of the plain type tests below and
    // would be named after that.
    if (core::is_tagged_value(v)) return "a tagged value";
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "a boolean";
    if (v.is_number()) return "a number";
    if (v.is_string()) return "a string";
    if (v.is_array()) return "a sequence";
    return "a map";
}

std::string type_error(const Json& got, std::string_view expected) {
    return "invalid type: " + type_name(got) + ", expected " + std::string(expected);
}

std::string_view kind_name(core::YamlKeyKind kind) {
    switch (kind) {
        case core::YamlKeyKind::Null: return "null";
        case core::YamlKeyKind::Boolean: return "a boolean";
        case core::YamlKeyKind::Number: return "a number";
        case core::YamlKeyKind::Sequence: return "a sequence";
        case core::YamlKeyKind::Map: return "a map";
        case core::YamlKeyKind::Tagged: return "a tagged value";
        case core::YamlKeyKind::String: break;
    }
    return "a string";
}

// A record's keys name its fields, so each must be a plain string.
std::optional<Error> non_string_field(const Json& rec) {
    // Needs a document parsed with marked keys, where the key text also tells the key's YAML type.
    // The first key that is not a string decides the message, such as "invalid type: a number,
    // expected field identifier".
    for (const auto& [key, _] : rec.items())
        if (const auto k = core::read_marked_key(key); k.kind != core::YamlKeyKind::String)
            return Error("invalid type: " + std::string(kind_name(k.kind)) + ", expected field identifier");
    return std::nullopt;
}

// An entry's name: a string key as written, a boolean or number key as its
// value prints; none for any other key, a tagged one included.
std::optional<std::string> entry_name(std::string_view key) {
    const auto k = core::read_marked_key(key);
    if (k.kind == core::YamlKeyKind::String) return std::string(k.text);
    if (k.kind == core::YamlKeyKind::Boolean || k.kind == core::YamlKeyKind::Number)
        return yaml_scalar_text(core::core_schema_scalar(k.text));
    return std::nullopt;
}

// A missing key gives an empty string, but a key with nothing after it is null and so an error:
// "description: invalid type: null, expected a string".
Result<std::string> string_field(const Json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end()) return std::string();
    if (!it->is_string() || core::is_tagged_value(*it))
        return Error(std::string(key) + ": " + type_error(*it, "a string"));
    return it->get<std::string>();
}

// Missing means false. Text is not converted, so a quoted "true" is an error.
Result<bool> bool_field(const Json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end()) return false;
    if (!it->is_boolean()) return Error(std::string(key) + ": " + type_error(*it, "a boolean"));
    return it->get<bool>();
}

struct RawPlugin {
    std::string short_cut, description, command;
    std::vector<std::string> scopes;
    std::vector<Json> args;
    bool background = false, confirm = false, dangerous = false, overwrite_output = false;
};

Result<RawPlugin> read_raw_plugin(const Json& v) {
    RawPlugin r;
    // An entry without a value yields the defaults; its empty command then makes `plugin_from_raw`
    // drop it without an error.
    if (v.is_null()) return r;
    if (!v.is_object()) return Error(type_error(v, "struct RawPlugin"));
    if (auto e = non_string_field(v)) return *e;
    auto sc = string_field(v, "shortCut");
    if (!sc) return sc.error();
    r.short_cut = *sc;
    auto d = string_field(v, "description");
    if (!d) return d.error();
    r.description = *d;
    auto c = string_field(v, "command");
    if (!c) return c.error();
    r.command = *c;
    // Null counts as missing here and for `args`, unlike in the string and boolean fields, where
    // it is an error.
    if (auto it = v.find("scopes"); it != v.end() && !it->is_null()) {
        if (!it->is_array()) return Error("scopes: " + type_error(*it, "a sequence"));
        for (const auto& s : *it) {
            if (!s.is_string() || core::is_tagged_value(s)) return Error("scopes: " + type_error(s, "a string"));
            r.scopes.push_back(s.get<std::string>());
        }
    }
    // Elements stay JSON values at this stage and become text in `plugin_from_raw`, so a number or
    // boolean is accepted where `scopes` would refuse it.
    if (auto it = v.find("args"); it != v.end() && !it->is_null()) {
        if (!it->is_array()) return Error("args: " + type_error(*it, "a sequence"));
        // Tagged elements give no text and are dropped.
        for (const auto& a : *it)
            if (!core::is_tagged_value(a)) r.args.push_back(a);
    }
    // Pairs each YAML key with the field it fills, so a new flag needs one more pair here. The
    // first bad value ends the reading.
    for (auto [key, field] : {std::pair{"background", &r.background}, std::pair{"confirm", &r.confirm},
                              std::pair{"dangerous", &r.dangerous}, std::pair{"overwriteOutput", &r.overwrite_output}}) {
        auto b = bool_field(v, key);
        if (!b) return b.error();
        *field = *b;
    }
    return r;
}

std::optional<Plugin> plugin_from_raw(std::string name, RawPlugin raw, bool own, const fs::path& path) {
    const auto command = core::trim_whitespace(raw.command);
    // A plugin with a blank command has nothing to run, so it is left out without failing the
    // file.
    if (command.empty()) return std::nullopt;
    Plugin p;
    p.name = std::move(name);
    p.binding = Shortcut::parse(raw.short_cut);
    p.shortcut = std::string(core::trim_whitespace(raw.short_cut));
    p.description = std::move(raw.description);
    p.scopes = std::move(raw.scopes);
    p.command = std::string(command);
    // Nulls, maps and sequences have no scalar text and are dropped, so later arguments move up:
    // `[a, null, 8080]` becomes "a" and "8080".
    for (const auto& a : raw.args)
        if (auto t = yaml_scalar_text(a)) p.args.push_back(std::move(*t));
    p.source = path;
    p.background = raw.background;
    p.confirm = raw.confirm;
    p.dangerous = raw.dangerous;
    p.overwrite_output = raw.overwrite_output;
    p.own = own;
    return p;
}

// The single-plugin form's name: the file name without its last extension.
std::string stem_name(const fs::path& path) {
    const std::string file = path.filename().string();
    if (file.empty()) return "plugin";
    const auto dot = file.rfind('.');
    // A leading dot does not start an extension, so ".yaml" keeps its whole name, while
    // "port.fwd.yaml" becomes "port.fwd". A name that is not valid UTF-8 falls back to "plugin".
    std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    return core::valid_utf8(stem) ? stem : "plugin";
}

// The first item of a name stays, unless it came from k9s and the new one is the program's own.
// Between two own items, or two of k9s's, the earlier wins, so callers must load files in order of
// precedence.
template <class T>
void merge(std::map<std::string, T>& by_name, T item) {
    auto it = by_name.find(item.name);
    if (it == by_name.end()) by_name.emplace(item.name, std::move(item));
    else if (item.own && !it->second.own) it->second = std::move(item);
}

std::optional<std::string> read_text(const fs::path& path) {
    std::error_code ec;
    // The error code keeps a missing path from throwing. Such a file, like one that cannot be read
    // or is not valid UTF-8, is passed over with no entry in `sources` or `errors`.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto text = platform::read_file_if_exists(path);
    if (!text || !*text || !core::valid_utf8(**text)) return std::nullopt;
    return std::move(**text);
}

// Collects entries by name while the folders are read; `load_plugin_config` moves the two maps
// into `config` at the end, so its lists are incomplete until then.
struct Load {
    PluginConfig config;
    std::map<std::string, Plugin> plugins;
    std::map<std::string, Hotkey> hotkeys;

    void plugin_file(const fs::path& path, bool own) {
        auto text = read_text(path);
        if (!text) return;
        // Recorded before parsing, so a file with errors is listed among the sources as well.
        config.sources.push_back(path);
        auto parsed = parse_plugin_file(*text, own, path);
        if (!parsed) {
            config.errors.push_back(path.string() + ": " + parsed.error().message());
            return;
        }
        for (auto& p : *parsed) merge(plugins, std::move(p));
    }
    void hotkey_file(const fs::path& path, bool own) {
        auto text = read_text(path);
        if (!text) return;
        config.sources.push_back(path);
        auto parsed = parse_hotkey_file(*text, own);
        if (!parsed) {
            config.errors.push_back(path.string() + ": " + parsed.error().message());
            return;
        }
        for (auto& h : *parsed) merge(hotkeys, std::move(h));
    }
};

}  // namespace

std::string Plugin::label() const {
    const auto d = core::trim_whitespace(description);
    return d.empty() ? name : std::string(d);
}

std::optional<std::string> yaml_scalar_text(const Json& value) {
    if (core::is_tagged_value(value)) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    // The JSON form of a number is its plain text, so 8080 gives "8080".
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

std::vector<fs::path> k9s_config_dir(const std::string& home, const std::optional<std::string>& xdg,
                                     const std::optional<std::string>& k9s_dir) {
    std::vector<fs::path> candidates;
    // An empty variable would name the working folder (or a folder under it), and a plugin file found
    // there puts commands from whatever folder the program started in into the menus; empty counts as unset.
    if (k9s_dir && !k9s_dir->empty()) candidates.emplace_back(*k9s_dir);
    if (xdg && !xdg->empty()) candidates.push_back(fs::path(*xdg) / "k9s");
    candidates.push_back(fs::path(home) / ".config" / "k9s");
    // k9s's own folder on macOS, read wherever it exists.
    candidates.push_back(fs::path(home) / "Library" / "Application Support" / "k9s");
    std::vector<fs::path> out;
    // Keeps the first of equal folders, so a K9S_CONFIG_DIR that names ~/.config/k9s is read once,
    // at the front. The comparison is by spelling alone: a link to the same folder counts as
    // another one.
    for (auto& c : candidates)
        if (std::none_of(out.begin(), out.end(), [&](const fs::path& o) { return same_folder(o, c); }))
            out.push_back(std::move(c));
    return out;
}

fs::path own_plugin_dir(const std::string& home) { return fs::path(home) / ".config" / "kelmo"; }

Result<std::vector<Plugin>> parse_plugin_file(std::string_view text, bool own, const fs::path& path) {
    // Marked keys are required by `entry_name` and `non_string_field`, which could not otherwise
    // tell the key `1` from the string "1".
    auto doc = core::parse_yaml(text, core::YamlKeys::Marked);
    if (!doc) return doc.error();
    std::vector<Plugin> out;
    if (doc->is_null()) return out;
    if (!doc->is_object()) return Error("expected a map of plugins");
    const Json* map = &*doc;
    // Three layouts are accepted: entries under `plugins`, a single plugin whose fields stand at
    // the top, and a bare map of entries. `plugins` is looked for first, so a `command` beside it
    // does not turn the file into a single plugin.
    if (auto it = doc->find("plugins"); it != doc->end()) {
        if (it->is_null()) return out;
        if (!it->is_object()) return Error("`plugins` must be a map");
        map = &*it;
    } else if (doc->contains("command")) {
        const std::string name = stem_name(path);
        auto raw = read_raw_plugin(*doc);
        if (!raw) return Error(name + ": " + raw.error().message());
        if (auto p = plugin_from_raw(name, std::move(*raw), own, path)) out.push_back(std::move(*p));
        return out;
    }
    for (const auto& [key, value] : map->items()) {
        const auto name = entry_name(key);
        // Skipped before its value is read, so whatever stands under a null, sequence, map or
        // tagged key cannot fail the file.
        if (!name) continue;
        auto raw = read_raw_plugin(value);
        // One malformed entry fails the whole file, including the entries already read; the name
        // in front of the message tells the user which it was.
        if (!raw) return Error(*name + ": " + raw.error().message());
        if (auto p = plugin_from_raw(*name, std::move(*raw), own, path)) out.push_back(std::move(*p));
    }
    return out;
}

Result<std::vector<Hotkey>> parse_hotkey_file(std::string_view text, bool own) {
    auto doc = core::parse_yaml(text, core::YamlKeys::Marked);
    if (!doc) return doc.error();
    std::vector<Hotkey> out;
    if (doc->is_null()) return out;
    if (!doc->is_object()) return Error("expected a map");
    const Json* map = &*doc;
    // The first spelling present wins and the others are ignored. With none of them the whole
    // document is taken as the map of entries.
    for (const char* key : {"hotKeys", "hotkeys", "hotKey"})
        if (auto it = doc->find(key); it != doc->end()) {
            map = &*it;
            break;
        }
    // A hotkey section that is null or of another type gives no hotkeys and no error, whereas
    // `plugins` must be a map or null.
    if (!map->is_object()) return out;
    for (const auto& [key, value] : map->items()) {
        const auto entry = entry_name(key);
        if (!entry) continue;
        const std::string& name = *entry;
        Hotkey h;
        if (!value.is_null()) {
            if (!value.is_object()) return Error(name + ": " + type_error(value, "struct RawHotkey"));
            if (auto e = non_string_field(value)) return Error(name + ": " + e->message());
            auto sc = string_field(value, "shortCut");
            auto d = string_field(value, "description");
            auto c = string_field(value, "command");
            // Checks the three results in field order, so the first bad one is reported, and none
            // is dereferenced below unless all hold values.
            for (auto* r : {&sc, &d, &c})
                if (!*r) return Error(name + ": " + r->error().message());
            h.shortcut = *sc;
            h.description = *d;
            h.command = *c;
        }
        const auto command = core::trim_whitespace(h.command);
        // Also catches an entry with a null value, whose fields were left empty.
        if (command.empty()) continue;
        h.command = std::string(command);
        // Without a shortcut of its own an entry is bound by its name, so a key `ctrl-g` with just
        // a command is parsed as the shortcut "ctrl-g".
        const std::string text_of_shortcut = blank(h.shortcut) ? name : h.shortcut;
        h.binding = Shortcut::parse(text_of_shortcut);
        h.shortcut = std::string(core::trim_whitespace(text_of_shortcut));
        h.name = name;
        h.own = own;
        out.push_back(std::move(h));
    }
    return out;
}

PluginConfig load_plugin_config(const std::string& home, const std::optional<std::string>& xdg,
                                const std::optional<std::string>& k9s_dir) {
    std::vector<std::pair<fs::path, bool>> folders;
    for (auto& d : k9s_config_dir(home, xdg, k9s_dir)) folders.emplace_back(std::move(d), false);
    // The own folder comes last and is the only one marked own, which is what lets its entries
    // replace k9s's in `merge`.
    folders.emplace_back(own_plugin_dir(home), true);
    Load load;
    for (const auto& [dir, own] : folders) {
        // Within a folder the single files come before those in `plugins`, so on equal names
        // `plugins.yaml` beats `plugins.yml`, and both beat the folder's files.
        load.plugin_file(dir / "plugins.yaml", own);
        load.plugin_file(dir / "plugins.yml", own);
        std::vector<fs::path> files;
        std::error_code ec;
        // The error-code forms do not throw: a missing folder ends the loop at once, and a failure
        // midway keeps the files found so far.
        for (fs::directory_iterator it(dir / "plugins", ec), end; !ec && it != end; it.increment(ec)) {
            if (kube::is_yaml_file_name(it->path().string())) files.push_back(it->path());
        }
        // Directory order is unspecified, so sorting makes the result repeatable: on equal names
        // `a.yaml` wins over `b.yaml`.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) load.plugin_file(f, own);
        load.hotkey_file(dir / "hotkeys.yaml", own);
        load.hotkey_file(dir / "hotkeys.yml", own);
    }
    // The map is ordered by key, so plugins come out sorted by name, not in the order of the
    // files.
    for (auto& [_, p] : load.plugins) load.config.plugins.push_back(std::move(p));
    for (auto& [_, h] : load.hotkeys) load.config.hotkeys.push_back(std::move(h));
    // The move is written out because a member of a local is not moved on return by itself;
    // without it the lists would be copied.
    return std::move(load.config);
}

PluginConfig load_k9s_plugins() {
    return load_plugin_config(env_text("HOME").value_or(""), env_text("XDG_CONFIG_HOME"), env_text("K9S_CONFIG_DIR"));
}

}  // namespace kelmo::app
