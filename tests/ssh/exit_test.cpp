// A program that used the SSH library leaves like any other: the test runs
// this test program again as a child that transfers over SFTP (or runs a
// command), drops what it holds and leaves at once through exit(), the way
// returning from main does, while the library's last work is still on the
// runtime's threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/channel.h"
#include "ssh/exec.h"
#include "ssh/sftp/sftp_transfer.h"
#include "ssh/sftp_fixture.h"
#include "ssh/test_helpers.h"

namespace kelmo::ssh::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVar = "KELMO_SSH_EXIT_CHILD";

// The plan of the parent's sshd, from "port dir".
HostSpec child_spec(const std::string& setting) {
    std::istringstream in(setting);
    HostSpec s;
    std::string dir;
    in >> s.port >> dir;
    s.address = "127.0.0.1";
    s.username = current_user();
    s.credentials = {KeyCredential{read_file(dir + "/ed25519"), std::nullopt, std::nullopt}};
    KnownHost kh;
    std::istringstream line(read_file(dir + "/host_ed25519.pub"));
    line >> kh.key_type >> kh.public_key;
    kh.host = target_label(s.address, s.port);
    s.known_host_keys = {kh};
    return s;
}

// Runs in the child only: transfers both ways, or runs a command, and leaves.
TEST(SshExitChild, WorkThenLeave) {
    const char* setting = std::getenv(kChildVar);
    if (!setting) GTEST_SKIP() << "run by SshExit";
    std::istringstream in(setting);
    std::string port, dir, mode;
    in >> port >> dir >> mode;
    const HostSpec spec = child_spec(port + " " + dir);
    if (mode == "exec") {
        auto run = exec(spec, "echo hello");
        if (!run.result || !*run.result || run.out != "hello\n") std::_Exit(3);
    } else {
        auto pair = connect(spec);
        if (!pair) {
            fprintf(stderr, "connect: %s\n", pair.error().chain().c_str());
            std::_Exit(2);
        }
        auto [tx, rx] = core::channel<std::pair<uint64_t, uint64_t>>();
        const fs::path local = fs::path(dir) / "child-copy";
        auto down = run(download_remote_dir(pair->first, {TransferJob{dir + "/payload", local, false}}, tx));
        if (!down || read_file(local.string()) != read_file(dir + "/payload")) std::_Exit(4);
        auto up = run(upload_local_paths(pair->first, {local}, dir + "/up", tx));
        if (!up) std::_Exit(5);
    }
    // Everything is dropped by now; its last work may still be on the runtime.
    std::exit(0);
}

TEST(SshExit, ProgramsThatUsedTheLibraryExitCleanly) {
    SftpSshd server;
    const Sshd& sshd = server.sshd;
    KELMO_REQUIRE_SSHD(sshd);
    write_file(sshd.dir() + "/payload", std::string(300 * 1024, 'p'));
    fs::create_directory(sshd.dir() + "/up");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const char* mode : {"sftp", "exec"}) {
        for (int round = 0; round < 3; ++round) {
            auto r = run_program({self, "--gtest_filter=SshExitChild.WorkThenLeave"},
                                 {std::string(kChildVar) + "=" + std::to_string(sshd.port()) + " " + sshd.dir() + " " + mode});
            EXPECT_EQ(r.status, 0) << mode << " round " << round << ":\n" << r.output;
        }
    }
    EXPECT_TRUE(read_file(sshd.dir() + "/up/child-copy") == read_file(sshd.dir() + "/payload"));
}

}  // namespace
}  // namespace kelmo::ssh::test
