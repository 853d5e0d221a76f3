#include "app/agents/agent_sftp_upload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base64.h"
#include "platform/private_temp.h"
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

// Removes the spool on every way out.
struct SpoolGuard {
    std::filesystem::path path;
    ~SpoolGuard() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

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

    auto spool = platform::create_private_file("kelmo-upload-");
    if (!spool) co_return Error(spool.error().chain());
    SpoolGuard guard{spool->path()};
    session.send_frame(agent::frame::Ready{});
    std::uint64_t received = 0;
    // One buffer takes every frame's bytes.
    std::vector<std::uint8_t> bytes;
    for (;;) {
        auto nt = session.next_client_frame();
        auto frame = co_await std::move(nt);
        if (!frame) co_return Error("cancelled during the upload");
        if (std::holds_alternative<agent::client_frame::Eof>(*frame)) break;
        const std::string& text = std::get<agent::client_frame::Data>(*frame).b64;
        bytes.resize(core::base64_decoded_room(text.size()));
        auto decoded = core::base64_decode_into(text, bytes.data());
        if (!decoded) co_return Error(decoded.error().chain());
        auto written = spool->write(std::string_view(reinterpret_cast<const char*>(bytes.data()), *decoded));
        if (!written) co_return Error(written.error().chain());
        received += *decoded;
    }
    spool->close();
    struct stat st {};
    if (::stat(guard.path.c_str(), &st) != 0) co_return Error(std::strerror(errno));
    auto progress = core::channel<std::pair<std::uint64_t, std::uint64_t>>();
    auto shared = std::make_shared<ssh::TransferProgress>(progress.first, std::uint64_t(st.st_size));
    auto up = ssh::upload_one_file(pair->first, shared, ssh::FileCopy{guard.path, request.remote_path, std::uint64_t(st.st_size)});
    auto uploaded = co_await std::move(up);
    if (!uploaded) co_return Error(uploaded.error().chain());
    entry.outcome = "uploaded " + format_byte_size(received);
    nlohmann::ordered_json data;
    data["host"] = host->display_name;
    data["path"] = request.remote_path;
    data["bytes"] = received;
    session.send_frame(agent::frame::Result{std::move(data), "Uploaded " + format_byte_size(received) + " to " +
                                                                 host->display_name + ":" + request.remote_path});
    co_return Status{};
}

}  // namespace kelmo::app
