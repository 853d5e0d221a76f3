/*
 * Keeps agent activity as a text file with one JSON object per line. An Entry is turned into a
 * line and appended at the end; reading parses the lines back and returns them in reverse. The
 * writer sets its keys by hand while the reader takes them from the field table, so a new or
 * renamed field has to change in both. No state is kept between calls apart from the file itself.
 */
#include "agent/activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/utf8.h"
#include "platform/os_error.h"

namespace kelmo::core {
template <>
struct JsonEnumNames<agent::Verdict> {
    // Indexed by the enum's value, so the order must match Verdict: ApprovedForHour is 2 and gives
    // "approved_for_hour". A verdict without a name here would make activity_line read past the
    // end.
    static constexpr std::array<std::string_view, 6> names = {"allowed", "approved", "approved_for_hour",
                                                              "denied",  "blocked",  "failed"};
};
template <>
struct JsonRecord<agent::Entry> {
    static constexpr std::string_view name = "Entry";
    static constexpr auto fields = std::make_tuple(
        json_field("at", &agent::Entry::at), json_field("agent_id", &agent::Entry::agent_id),
        json_field("agent", &agent::Entry::agent), json_field("op", &agent::Entry::op),
        json_field("target", &agent::Entry::target), json_field("detail", &agent::Entry::detail),
        json_field("verdict", &agent::Entry::verdict), json_default("outcome", &agent::Entry::outcome));
};
}  // namespace kelmo::core

namespace kelmo::agent {
namespace {
constexpr const char* kFile = "agent-activity.jsonl";
}

std::string activity_line(const Entry& e) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["at"] = e.at;
    o["agent_id"] = e.agent_id;
    o["agent"] = e.agent;
    o["op"] = e.op;
    o["target"] = e.target;
    o["detail"] = e.detail;
    o["verdict"] = std::string(core::JsonEnumNames<Verdict>::names[static_cast<std::size_t>(e.verdict)]);
    // The key is left out when there is no outcome, which is why the field table gives it a
    // default.
    if (e.outcome) o["outcome"] = *e.outcome;
    return core::write_json_compact(o) + "\n";
}

std::optional<Entry> parse_activity_line(std::string_view line) {
    auto e = core::read_json<Entry>(line);
    if (!e) return std::nullopt;
    return std::move(*e);
}

Status append_activity(const std::filesystem::path& data_dir, const Entry& e) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return Error(platform::os_error_text(ec.value()));
    const auto path = data_dir / kFile;
    // O_APPEND places each write at the current end of the file, even if another process has added
    // to it. A newly created file is open to its owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error(platform::os_error_text(errno));
    const auto line = activity_line(e);
    const ssize_t n = ::write(fd, line.data(), line.size());
    // Saved at once, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    // A short write sets no errno, so it is reported as EIO.
    if (n != static_cast<ssize_t>(line.size())) return Error(platform::os_error_text(n < 0 ? err : EIO));
    return {};
}

std::vector<Entry> read_activity_log(const std::filesystem::path& data_dir, std::size_t max) {
    std::ifstream in(data_dir / kFile, std::ios::binary);
    std::vector<Entry> out;
    if (!in) return out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Invalid UTF-8 ends the reading and keeps the entries before it; a valid line that does
        // not parse is only skipped.
        if (!core::valid_utf8(line)) break;
        if (auto e = parse_activity_line(line)) out.push_back(std::move(*e));
    }
    // Reversed before the cut, so the oldest entries are the ones dropped: five entries with a max
    // of 2 leave the fifth and the fourth.
    std::reverse(out.begin(), out.end());
    if (out.size() > max) out.resize(max);
    return out;
}

}  // namespace kelmo::agent
