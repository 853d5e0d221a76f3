// Our side of the runner's SSH rows, as a process of its own that holds only
// the SSH module: its start-up is what a run of ours costs, not the runner's.
//
//   bench_peers_ssh_child ssh-true
//   bench_peers_ssh_child sftp-get REMOTE_FILE LOCAL_FILE
//   bench_peers_ssh_child sftp-put LOCAL_FILE REMOTE_DIR
//
// The sshd comes from the environment: KELMO_PEERS_PORT, KELMO_PEERS_KEY (the
// client's private key file) and KELMO_PEERS_HOSTKEY (the server's .pub file).
// Exits 0 when done; otherwise says why on stderr.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/channel.h"
#include "core/task.h"
#include "ssh/exec.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/sftp/sftp_transfer.h"

namespace {

using namespace kelmo;
namespace fs = std::filesystem;

std::string read_all(const char* path) {
    std::ifstream in(path ? path : "", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string current_user() {
    if (auto* pw = ::getpwuid(::getuid())) return pw->pw_name;
    return "root";
}

// The loopback sshd named by the environment, its host key trusted.
std::optional<ssh::HostSpec> spec_from_env() {
    const char* port = std::getenv("KELMO_PEERS_PORT");
    const char* key = std::getenv("KELMO_PEERS_KEY");
    const char* host_key = std::getenv("KELMO_PEERS_HOSTKEY");
    if (!port || !key || !host_key) return std::nullopt;
    ssh::HostSpec s;
    s.address = "127.0.0.1";
    s.port = std::uint16_t(std::atoi(port));
    s.username = current_user();
    s.credentials = {ssh::KeyCredential{read_all(key), std::nullopt, std::nullopt}};
    std::istringstream in(read_all(host_key));
    ssh::KnownHost kh;
    in >> kh.key_type >> kh.public_key;
    kh.host = ssh::target_label(s.address, s.port);
    s.known_host_keys = {kh};
    return s;
}

int failed(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

int ssh_true(ssh::HostSpec spec) {
    auto [tx, out] = core::channel<ssh::ExecOutput>();
    auto rx = ssh::spawn_exec(std::move(spec), ssh::ExecRequest{"true", std::nullopt}, std::move(tx));
    auto r = rx.wait();
    if (!r) return failed("the command's run ended without a result");
    if (!r->ok()) return failed(r->error().chain());
    if (r->value() != std::optional<uint32_t>(0)) return failed("`true` did not exit 0");
    return 0;
}

int sftp_copy(ssh::HostSpec spec, bool get, const std::string& from, const std::string& to) {
    auto pair = core::block_on(ssh::connect_sftp(std::move(spec)));
    if (!pair.ok()) return failed(pair.error().chain());
    auto progress = core::channel<std::pair<uint64_t, uint64_t>>();
    const auto done =
        get ? core::block_on(ssh::download_remote_dir(pair->first, {ssh::TransferJob{from, to, false}}, progress.first))
            : core::block_on(ssh::upload_local_paths(pair->first, {fs::path(from)}, to, progress.first));
    if (!done.ok()) return failed(done.error().chain());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc >= 2 ? argv[1] : "";
    const bool copy = (what == "sftp-get" || what == "sftp-put") && argc >= 4;
    if (what != "ssh-true" && !copy) {
        std::fprintf(stderr, "usage: %s ssh-true | sftp-get REMOTE LOCAL | sftp-put LOCAL REMOTE_DIR\n", argv[0]);
        return 2;
    }
    auto spec = spec_from_env();
    if (!spec) return failed("KELMO_PEERS_PORT, KELMO_PEERS_KEY and KELMO_PEERS_HOSTKEY name the sshd");
    return copy ? sftp_copy(std::move(*spec), what == "sftp-get", argv[2], argv[3]) : ssh_true(std::move(*spec));
}
