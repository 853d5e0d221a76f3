#include "app/agents/agent_sftp_upload.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "app/agents/agent_transfer.h"
#include "core/base64.h"
#include "platform/private_temp.h"
#include "ssh/sftp/sftp_replacement.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/sftp/sftp_transfer.h"

namespace kelmo::app {

std::string format_byte_size(std::uint64_t n) {
    if (n < 1024) return std::to_string(n) + " B";
    static const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = double(n) / 1024.0;
    int u = 0;
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 10.0 ? "%.1f %s" : "%.0f %s", v, units[u]);
    return buf;
}

namespace {

constexpr const char* kCancelled = "cancelled during the upload";

// Hands each data frame's text to `take`, which decodes and keeps it and says how many bytes it took,
// until the end frame; the count taken. After a failure the rest of the stream is read to its end, so
// the console, which sends its whole file before it reads again, hears why; a stream that breaks off is
// "cancelled during the upload".
core::Task<Result<std::uint64_t>> receive_frames(agent::AgentSession& session,
                                                 std::function<core::Task<Result<std::uint64_t>>(std::string_view)> take) {
    std::uint64_t received = 0;
    std::optional<Error> failure;
    for (;;) {
        auto nt = session.next_client_frame();
        auto frame = co_await std::move(nt);
        if (!frame) co_return Error(kCancelled);
        if (std::holds_alternative<agent::client_frame::Eof>(*frame)) break;
        if (failure) continue;
        auto& text = std::get<agent::client_frame::Data>(*frame).b64;
        auto tt = take(text);
        auto taken = co_await std::move(tt);
        session.give_back_client_text(std::move(text));
        if (!taken) {
            failure = Error(taken.error().chain());
            continue;
        }
        received += *taken;
    }
    if (failure) co_return std::move(*failure);
    co_return received;
}

// Decodes a frame's text into `bytes` (one buffer takes every frame's bytes).
Result<std::string_view> decode_frame_text(std::string_view text, std::vector<std::uint8_t>& bytes) {
    bytes.resize(core::base64_decoded_room(text.size()));
    auto decoded = core::base64_decode_into(text, bytes.data());
    if (!decoded) return Error(decoded.error().chain());
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), *decoded);
}

// A frame's bytes decoded straight into the writes that carry them to the host: each write holds the
// bytes of a whole number of base64 groups, so each part of the text decodes where its write lies.
// Where a part does not decode, the whole text says why, as it would decoded in one piece.
class StreamedFrames {
public:
    explicit StreamedFrames(ssh::SftpReplacement& replacement) : replacement_(replacement) {}

    core::Task<Result<std::uint64_t>> take(std::string_view text) {
        const std::size_t write_size = replacement_.batch_write_size(3);
        if (write_size == 0 || text.empty()) {
            auto ct = copied(text);
            co_return co_await std::move(ct);
        }
        const std::size_t part_text = write_size / 3 * 4;
        auto batch = replacement_.start_batch(core::base64_decoded_room(text.size()), write_size);
        for (std::size_t at = 0; at < text.size(); at += part_text) {
            const auto part = text.substr(at, part_text);
            const bool last = at + part_text >= text.size();
            auto* room = reinterpret_cast<std::uint8_t*>(batch.add(last ? core::base64_decoded_room(part.size()) : write_size));
            // Padding belongs to the end of the text alone.
            auto decoded = core::base64_decode_into(part, room, core::Base64Alphabet::Standard,
                                                    last ? core::Base64Padding::Canonical : core::Base64Padding::None);
            if (!decoded) {
                auto ct = copied(text);
                co_return co_await std::move(ct);
            }
            if (last) batch.shorten_last(*decoded);
        }
        const std::uint64_t bytes = batch.bytes();
        auto wt = replacement_.write(std::move(batch));
        if (Status written = co_await std::move(wt); !written) co_return std::move(written).error();
        co_return bytes;
    }

private:
    // The text decoded whole, then copied into its writes.
    core::Task<Result<std::uint64_t>> copied(std::string_view text) {
        auto bytes = decode_frame_text(text, bytes_);
        if (!bytes) co_return std::move(bytes).error();
        auto wt = replacement_.write(*bytes);
        if (Status written = co_await std::move(wt); !written) co_return std::move(written).error();
        co_return bytes->size();
    }

    ssh::SftpReplacement& replacement_;
    std::vector<std::uint8_t> bytes_;
};

// Runs on the SFTP engine's strand (the task owns the replacement): a frame's writes and their replies
// then pass between the two on one worker instead of waking another for each.
core::Task<Result<std::uint64_t>> receive_streamed(agent::AgentSession& session,
                                                   std::unique_ptr<ssh::SftpReplacement> owned) {
    ssh::SftpReplacement& replacement = *owned;
    session.send_frame(agent::frame::Ready{});
    StreamedFrames frames(replacement);
    auto rt = receive_frames(session, [&frames](std::string_view text) { return frames.take(text); });
    auto received = co_await std::move(rt);
    if (!received) {
        auto at = replacement.abandon();
        co_await std::move(at);
        co_return received;
    }
    auto ct = replacement.commit();
    if (Status committed = co_await std::move(ct); !committed) co_return std::move(committed).error();
    co_return received;
}

// The spool's way: every byte here first, then the file written in place.
core::Task<Result<std::uint64_t>> receive_staged(agent::AgentSession& session, std::shared_ptr<ssh::SftpSession> sftp,
                                                 const agent::op::SshPut& request, AgentUploadOps& ops) {
    auto made = platform::create_private_file_at(ops.create_agent_temp_file());
    if (!made) co_return std::move(made).error();
    platform::PrivateFile spool = std::move(*made);
    TransferFile guard{spool.path()};
    session.send_frame(agent::frame::Ready{});
    std::vector<std::uint8_t> buffer;
    auto rt = receive_frames(session, [&spool, &buffer](std::string_view text) -> core::Task<Result<std::uint64_t>> {
        auto bytes = decode_frame_text(text, buffer);
        if (!bytes) co_return std::move(bytes).error();
        if (Status written = spool.write(*bytes); !written) co_return std::move(written).error();
        co_return bytes->size();
    });
    auto received = co_await std::move(rt);
    if (!received) co_return received;
    spool.close();
    struct stat st {};
    if (::stat(guard.path.c_str(), &st) != 0) co_return Error(std::strerror(errno));
    auto progress = core::channel<std::pair<std::uint64_t, std::uint64_t>>();
    auto shared = std::make_shared<ssh::TransferProgress>(progress.first, std::uint64_t(st.st_size));
    auto up = ssh::upload_one_file(std::move(sftp), shared,
                                   ssh::FileCopy{guard.path, request.remote_path, std::uint64_t(st.st_size)});
    if (Status uploaded = co_await std::move(up); !uploaded) co_return Error(uploaded.error().chain());
    co_return received;
}

}  // namespace

core::Task<Status> agent_sftp_upload(agent::op::SshPut request, agent::Entry& entry, agent::AgentSession& session,
                                     AgentUploadOps& ops) {
    entry.target = request.host;
    entry.detail = "upload " + format_byte_size(request.size) + " to " + request.remote_path;
    auto ut = ops.wait_for_vault_unlock();
    auto unlocked = co_await std::move(ut);
    if (!unlocked) co_return unlocked;
    auto ft = ops.find_vault_host(request.host);
    auto host = co_await std::move(ft);
    if (!host) co_return std::move(host).error();
    entry.target = host->display_name;
    auto at = ops.check_agent_access(host->id, "Upload to " + host->display_name + "?",
                                     format_byte_size(request.size) + " \u2192 " + request.remote_path, host->label);
    auto allowed = co_await std::move(at);
    if (!allowed) co_return allowed;
    auto pt = ops.prepare_agent_ssh(*host);
    auto spec = co_await std::move(pt);
    if (!spec) co_return std::move(spec).error();
    auto ct = ssh::connect_sftp(std::move(*spec));
    auto pair = co_await std::move(ct);
    if (!pair) co_return Error(pair.error().chain());

    // The bytes go to the host as they come, into a new file that replaces the old one whole once every
    // byte is in; where the host cannot replace it so, they are spooled here and written in place after.
    auto rt = ssh::SftpReplacement::begin(pair->first, request.remote_path);
    auto replacement = co_await std::move(rt);
    Result<std::uint64_t> received = Error(kCancelled);
    if (replacement) {
        auto streaming = core::spawn(pair->first->engine_executor(), receive_streamed(session, std::move(replacement)));
        if (auto r = co_await std::move(streaming)) received = std::move(*r);
    } else {
        auto staging = receive_staged(session, pair->first, request, ops);
        received = co_await std::move(staging);
    }
    if (!received) co_return std::move(received).error();
    entry.outcome = "uploaded " + format_byte_size(*received);
    nlohmann::ordered_json data;
    data["host"] = host->display_name;
    data["path"] = request.remote_path;
    data["bytes"] = *received;
    session.send_frame(agent::frame::Result{std::move(data), "Uploaded " + format_byte_size(*received) + " to " +
                                                                 host->display_name + ":" + request.remote_path});
    co_return Status{};
}

}  // namespace kelmo::app
