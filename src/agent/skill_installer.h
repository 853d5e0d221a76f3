#pragma once
// Puts the shipped Claude Code plugin and skills into the coding agents, keeps
// them current, leaves copies the user changed alone, and removes its own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/program_lookup.h"
#include "core/result.h"

namespace kelmo::agent {

struct SkillSetup {
    std::filesystem::path resources;  // holds "claude" (the marketplace) and "skills"
    std::string home;
    std::filesystem::path manifest;   // agent-skills.json
    EnvMap env;                       // the whole environment of the agents' programs
};

enum class SkillState : std::uint8_t { Absent, Current, Stale, Foreign };

struct SkillOutcome {
    enum class Kind : std::uint8_t { UpToDate, Installed, Updated, Removed, KeptYourCopy, Failed };
    Kind kind = Kind::UpToDate;
    std::string message;  // for Failed
};
std::string outcome_text(const SkillOutcome& o);

struct SkillItem {
    enum class Kind : std::uint8_t { ClaudePlugin, CodexSkill, MuseSkill };
    Kind kind = Kind::ClaudePlugin;
    bool shipped = true;
    std::string name;                    // skill name (Codex, Ridu)
    std::filesystem::path source, target, manifest;
    std::filesystem::path marketplace;   // Claude
    std::optional<CommandRunner> runner; // Claude, Ridu
};

inline constexpr const char* kClaudePluginId = "kelmo@kelmo-for-mac";
inline constexpr const char* kClaudeMarketplace = "kelmo-for-mac";

// A skill name we may use as a folder name: not empty, no separator, not
// starting with a dot.
bool valid_skill_name(std::string_view name);

std::vector<SkillItem> agent_skill_items(CodingAgent agent, const std::filesystem::path& program,
                                         const SkillSetup& setup);
Result<SkillState> agent_skill_state(const std::vector<SkillItem>& items);
SkillOutcome apply_skill_action(const std::vector<SkillItem>& items, bool install);

// SHA-256 over the files below the folder in byte order of their relative
// paths (path, a zero byte, the bytes); none when it is no folder.
std::optional<std::string> hash_skill_folder(const std::filesystem::path& path);
Status record_skill_hash(const std::filesystem::path& manifest, CodingAgent agent, const std::string& name,
                         const std::optional<std::string>& hash);

}  // namespace kelmo::agent
