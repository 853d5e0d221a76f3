#pragma once
// agent-activity.jsonl: one compact JSON line per answered agent request.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace kelmo::agent {

enum class Verdict : std::uint8_t { Allowed, Approved, ApprovedForHour, Denied, Blocked, Failed };

struct Entry {
    std::uint64_t at = 0;  // seconds since 1970, UTC
    std::string agent_id, agent, op, target, detail;
    Verdict verdict = Verdict::Allowed;
    std::optional<std::string> outcome;
    bool operator==(const Entry&) const = default;
};

std::string activity_line(const Entry& e);  // with its line feed
std::optional<Entry> parse_activity_line(std::string_view line);

// Creates the folder when missing and appends the line with one write.
Status append_activity(const std::filesystem::path& data_dir, const Entry& e);
// Newest first, at most `max` entries; never fails.
std::vector<Entry> read_activity_log(const std::filesystem::path& data_dir, std::size_t max);

}  // namespace kelmo::agent
