/*
 * Works out, for one coding agent, which skills to place and where, compares what is on disk with
 * what ships, and installs, updates or removes accordingly. agent_skill_items builds the list,
 * which agent_skill_state reduces to one state and apply_skill_action acts upon. Folder skills are
 * judged by content hashes: the manifest keeps the hash taken right after an install, and a folder
 * that no longer matches it is treated as the user's own and left alone. The Claude plugin has no
 * manifest entry; its state comes from what the program lists. Changes go through the agent's own
 * program, except for Codex, whose folders are copied and deleted directly.
 */
#include "agent/skill_installer.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include <openssl/evp.h>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "platform/file_io.h"

namespace kelmo::agent {
namespace {

namespace fs = std::filesystem;

struct ListedPlugin {
    std::string id;
    bool enabled = true;
    // When this is empty claude_status cannot tell which folder the plugin came from and answers
    // Stale, so an install puts it in again.
    std::optional<std::string> read_from_folder;
};

}  // namespace
}  // namespace kelmo::agent

namespace kelmo::core {
template <>
struct JsonRecord<agent::ListedPlugin> {
    static constexpr std::string_view name = "ListedPlugin";
    static constexpr auto fields =
        std::make_tuple(json_field("id", &agent::ListedPlugin::id), json_default("enabled", &agent::ListedPlugin::enabled),
                        json_optional("readFromFolder", &agent::ListedPlugin::read_from_folder));
};
}  // namespace kelmo::core

namespace kelmo::agent {
namespace {

using Manifest = std::map<std::string, std::string>;

// A manifest that is missing, unreadable or malformed reads as empty rather than as an error.
// Every installed folder skill then counts as Foreign, since no recorded hash vouches for it.
Manifest read_manifest(const fs::path& path) {
    auto bytes = platform::read_file_if_exists(path);
    if (!bytes || !*bytes) return {};
    auto m = core::read_json<Manifest>(**bytes);
    return m ? *m : Manifest{};
}

std::string manifest_key(CodingAgent a, const std::string& name) { return std::string(program_name(a)) + "/" + name; }

std::string error_text(const std::error_code& ec) { return ec.message(); }

// Deletes the folder and what it holds; links are removed, never followed.
Status delete_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec) return Error(error_text(ec));
    return {};
}

// Merges into the destination: files of the same name are overwritten, but files only the
// destination has stay. A caller that wants an exact copy must clear the destination first, as
// install does.
Status copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return Error(error_text(ec));
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const auto dest = to / it->path().filename();
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            auto r = copy_tree(it->path(), dest);
            if (!r) return r;
        } else {
            fs::copy_file(it->path(), dest, fs::copy_options::overwrite_existing, ec);
            if (ec) return Error(error_text(ec));
        }
    }
    // A failure to open or advance the iterator ends the loop like a normal end does; only ec
    // tells the two apart.
    if (ec) return Error(error_text(ec));
    return {};
}

// The sorted names of the real folders directly under the given one. Links, plain files and names
// valid_skill_name refuses, such as those with a leading dot, are passed over; a folder that
// cannot be read gives an empty list.
std::vector<std::string> shipped_names(const fs::path& skills) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(skills, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (it->is_symlink(ec) || !it->is_directory(ec) || !valid_skill_name(name)) continue;
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Foreign here means the user has disabled the plugin, so apply_one neither reinstalls nor removes
// it. Current means that the plugin was read from the shipped folder itself; contents are not
// compared.
Result<SkillState> claude_status(const SkillItem& item) {
    KELMO_TRY(out, item.runner->run({"plugin", "list", "--json"}));
    std::string text = out.out;
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && ws(text.back())) text.pop_back();
    auto plugins = core::read_json<std::vector<ListedPlugin>>(text);
    if (!plugins) return Error("claude plugin list said something unexpected: " + plugins.error().message());
    for (const auto& p : *plugins) {
        if (p.id != kClaudePluginId) continue;
        if (!p.enabled) return SkillState::Foreign;
        if (!p.read_from_folder) return SkillState::Stale;
        return platform::same_file(*p.read_from_folder, item.marketplace / "kelmo") ? SkillState::Current : SkillState::Stale;
    }
    return SkillState::Absent;
}

// Only meaningful for folder skills: status answers for the Claude plugin before it gets here.
CodingAgent agent_of(const SkillItem& i) { return i.kind == SkillItem::Kind::CodexSkill ? CodingAgent::Codex : CodingAgent::Ridu; }

// Compares three hashes: installed, recorded and shipped. With A installed and B recorded the
// folder was changed since the install, so it is Foreign; with A installed and recorded but C
// shipped it is Stale; with A in all three it is Current.
Result<SkillState> status(const SkillItem& item) {
    if (item.kind == SkillItem::Kind::ClaudePlugin) return claude_status(item);
    auto installed = hash_skill_folder(item.target);
    if (!installed) return SkillState::Absent;
    auto manifest = read_manifest(item.manifest);
    auto it = manifest.find(manifest_key(agent_of(item), item.name));
    if (it == manifest.end() || it->second != *installed) return SkillState::Foreign;
    auto shipped = hash_skill_folder(item.source);
    // A skill that is no longer shipped has no source folder to hash and so is Stale, which lets
    // apply_one remove it.
    if (!shipped || *shipped != *installed) return SkillState::Stale;
    return SkillState::Current;
}

Status install(const SkillItem& item) {
    switch (item.kind) {
    case SkillItem::Kind::ClaudePlugin: {
        (void)item.runner->output({"plugin", "uninstall", kClaudePluginId});
        (void)item.runner->output({"plugin", "marketplace", "remove", kClaudeMarketplace});
        // The old plugin and marketplace are taken out first with their results ignored, because
        // on a first install there is nothing to remove and that must not stop the install. From
        // here on a failure is returned.
        KELMO_TRY(added, item.runner->run({"plugin", "marketplace", "add", item.marketplace.string()}));
        KELMO_TRY(installed, item.runner->run({"plugin", "install", kClaudePluginId, "--scope", "user"}));
        return {};
    }
    case SkillItem::Kind::CodexSkill: {
        std::error_code ec;
        // symlink_status looks at the path itself, so a dangling link also counts as present and
        // is cleared. Clearing comes before the copy because files left from an earlier release
        // would stay and become part of the recorded hash.
        if (fs::symlink_status(item.target, ec).type() != fs::file_type::not_found) {
            if (auto r = delete_tree(item.target); !r) return r;
        }
        if (auto r = copy_tree(item.source, item.target); !r) return r;
        return record_skill_hash(item.manifest, CodingAgent::Codex, item.name, hash_skill_folder(item.target));
    }
    case SkillItem::Kind::MuseSkill: {
        KELMO_TRY(done, item.runner->run({"skills", "install", item.source.string(), "--scope", "user", "--name",
                                          item.name, "--force", "--json"}));
        // The hash is read back from where the skill is expected. If no folder is there, the hash
        // is empty and the manifest entry is erased instead of written.
        return record_skill_hash(item.manifest, CodingAgent::Ridu, item.name, hash_skill_folder(item.target));
    }
    }
    return {};
}

// The manifest entry is dropped only after the removal succeeded. After a failure the record
// stays, so a folder still intact is recognised as installed and can be removed on a later try.
Status remove(const SkillItem& item) {
    switch (item.kind) {
    case SkillItem::Kind::ClaudePlugin: {
        KELMO_TRY(removed, item.runner->run({"plugin", "uninstall", kClaudePluginId}));
        (void)item.runner->output({"plugin", "marketplace", "remove", kClaudeMarketplace});
        return {};
    }
    case SkillItem::Kind::CodexSkill:
        if (auto r = delete_tree(item.target); !r) return r;
        return record_skill_hash(item.manifest, CodingAgent::Codex, item.name, std::nullopt);
    case SkillItem::Kind::MuseSkill: {
        KELMO_TRY(removed, item.runner->run({"skills", "uninstall", item.name, "--json"}));
        return record_skill_hash(item.manifest, CodingAgent::Ridu, item.name, std::nullopt);
    }
    }
    return {};
}

// Looks up the state and picks the one change that fits it, if any. Foreign is checked regardless
// of direction, so a copy the user changed survives both install and remove.
SkillOutcome apply_one(const SkillItem& item, bool install_it) {
    using K = SkillOutcome::Kind;
    auto s = status(item);
    if (!s) return {K::Failed, s.error().chain()};
    const auto change = [&](bool inst, K success) -> SkillOutcome {
        auto r = inst ? install(item) : remove(item);
        if (!r) return {K::Failed, r.error().chain()};
        return {success, {}};
    };
    switch (*s) {
    case SkillState::Absent: return install_it ? change(true, K::Installed) : SkillOutcome{K::UpToDate, {}};
    case SkillState::Current: return install_it ? SkillOutcome{K::UpToDate, {}} : change(false, K::Removed);
    case SkillState::Stale: return install_it ? change(true, K::Updated) : change(false, K::Removed);
    case SkillState::Foreign: return {K::KeptYourCopy, {}};
    }
    return {};
}

// Two lowercase digits per byte, high half first: 0xaf gives 10 and 15, hence "af".
std::string hex(const unsigned char* d, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}

}  // namespace

// Accepts only names that stay a single path component, since they are appended to folders that
// get copied over and deleted. The leading dot rule also shuts out "." and "..".
bool valid_skill_name(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string outcome_text(const SkillOutcome& o) {
    switch (o.kind) {
    case SkillOutcome::Kind::UpToDate: return "Up to date";
    case SkillOutcome::Kind::Installed: return "Installed";
    case SkillOutcome::Kind::Updated: return "Updated";
    case SkillOutcome::Kind::Removed: return "Removed";
    case SkillOutcome::Kind::KeptYourCopy: return "Kept your copy";
    case SkillOutcome::Kind::Failed: return "Failed: " + o.message;
    }
    return {};
}

// SHA-256 over each file's relative path and bytes, so renaming a file changes the result as much
// as editing it. Folders add nothing themselves: an empty subfolder goes unnoticed, and an empty
// skill folder still has a hash. Returns nothing when the path is not a folder.
std::optional<std::string> hash_skill_folder(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return std::nullopt;
    std::vector<std::pair<std::string, fs::path>> files;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        // Named by its place in the folder: fs::relative would name a link
        // by its target's path.
        files.emplace_back(it->path().lexically_relative(path).generic_string(), it->path());
    }
    // Directory iteration has no defined order; without sorting, equal folders could hash
    // differently.
    std::sort(files.begin(), files.end());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (const auto& [rel, full] : files) {
        std::ifstream in(full, std::ios::binary);
        if (!in) continue;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) continue;
        EVP_DigestUpdate(ctx, rel.data(), rel.size());
        // Marks where the path ends. Without it a file "a" holding "bc" and a file "ab" holding
        // "c" would feed the same bytes.
        EVP_DigestUpdate(ctx, "\0", 1);
        EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    return hex(digest, len);
}

// Rewrites the whole manifest with one entry set, or erased when the hash is empty; entries of
// other skills and agents are carried over.
Status record_skill_hash(const fs::path& manifest, CodingAgent agent, const std::string& name,
                         const std::optional<std::string>& hash) {
    auto m = read_manifest(manifest);
    const auto key = manifest_key(agent, name);
    if (hash) m[key] = *hash;
    else m.erase(key);
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (const auto& [k, v] : m) o[k] = v;
    return platform::write_file_atomic(manifest, core::write_json_pretty(o));
}

// Claude gets a single plugin item. The others get one item per skill name, both shipped names and
// names the manifest records for this agent, so that a skill dropped from the release can still be
// found and removed.
std::vector<SkillItem> agent_skill_items(CodingAgent agent, const fs::path& program, const SkillSetup& setup) {
    std::vector<SkillItem> items;
    if (agent == CodingAgent::Claude) {
        SkillItem i;
        i.kind = SkillItem::Kind::ClaudePlugin;
        i.marketplace = setup.resources / "claude";
        i.runner.emplace(program, setup.env);
        items.push_back(std::move(i));
        return items;
    }
    const auto env_dir = [&](const char* var) -> std::optional<fs::path> {
        auto it = setup.env.find(var);
        // A variable set to an empty string counts as unset, so the folder under home is used.
        if (it == setup.env.end() || it->second.empty()) return std::nullopt;
        return fs::path(it->second);
    };
    fs::path folder = agent == CodingAgent::Codex
                          ? env_dir("CODEX_HOME").value_or(fs::path(setup.home) / ".codex") / "skills"
                          : env_dir("XDG_CONFIG_HOME").value_or(fs::path(setup.home) / ".config") / "muse/skills";
    auto names = shipped_names(setup.resources / "skills");
    const auto shipped_count = names.size();
    const auto prefix = std::string(program_name(agent)) + "/";
    for (const auto& [key, value] : read_manifest(setup.manifest)) {
        // Keys are the agent's program name, a slash and the skill name; the slash in the prefix
        // keeps one agent's name from matching a longer one that starts the same.
        if (key.rfind(prefix, 0) != 0) continue;
        auto n = key.substr(prefix.size());
        // A recorded name that is no plain folder name is never acted upon.
        if (!valid_skill_name(n) || n == "..") continue;
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(shipped_count), n) ==
            names.begin() + static_cast<std::ptrdiff_t>(shipped_count))
            names.push_back(n);
    }
    // Copied before the sort below, which mixes shipped and merely recorded names so that the
    // first shipped_count entries no longer mark the shipped ones.
    std::vector<std::string> shipped(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(shipped_count));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const auto& n : names) {
        SkillItem i;
        i.kind = agent == CodingAgent::Codex ? SkillItem::Kind::CodexSkill : SkillItem::Kind::MuseSkill;
        i.shipped = std::find(shipped.begin(), shipped.end(), n) != shipped.end();
        i.name = n;
        i.source = setup.resources / "skills" / n;
        i.target = folder / n;
        i.manifest = setup.manifest;
        if (agent == CodingAgent::Ridu) i.runner.emplace(program, setup.env);
        items.push_back(std::move(i));
    }
    return items;
}

// Looks at shipped items only. One Foreign skill makes the whole Foreign; otherwise any mixture is
// Stale, so one Current and one Absent skill give Stale and show that an install has work to do.
Result<SkillState> agent_skill_state(const std::vector<SkillItem>& items) {
    std::vector<SkillState> states;
    for (const auto& i : items) {
        if (!i.shipped) continue;
        KELMO_TRY(s, status(i));
        states.push_back(s);
    }
    const auto all = [&](SkillState x) {
        return std::all_of(states.begin(), states.end(), [x](SkillState s) { return s == x; });
    };
    if (states.empty() || all(SkillState::Absent)) return SkillState::Absent;
    if (std::find(states.begin(), states.end(), SkillState::Foreign) != states.end()) return SkillState::Foreign;
    if (all(SkillState::Current)) return SkillState::Current;
    return SkillState::Stale;
}

// Acts on every item before choosing what to report, so one failure does not keep the rest from
// being handled. An item no longer shipped is removed even during an install.
SkillOutcome apply_skill_action(const std::vector<SkillItem>& items, bool install_it) {
    using K = SkillOutcome::Kind;
    std::vector<SkillOutcome> outcomes;
    for (const auto& i : items) outcomes.push_back(apply_one(i, install_it && i.shipped));
    for (const auto& o : outcomes)
        if (o.kind == K::Failed) return o;
    // The first kind in this order that occurs is reported: outcomes of UpToDate, Removed and
    // Updated come back as Updated.
    for (K k : {K::Installed, K::Updated, K::Removed, K::KeptYourCopy})
        for (const auto& o : outcomes)
            if (o.kind == k) return o;
    return {K::UpToDate, {}};
}

}  // namespace kelmo::agent
