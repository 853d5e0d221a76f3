// Agent SSH requests: the host an agent names, the login line, and `ssh run`
// and `ssh get` driven by the console program against the real sshd, with a
// local test vault whose hosts point at it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "agent/activity_log.h"
#include "agent/line_reader.h"
#include "agent/server.h"
#include "app/agents/agent_request.h"
#include "app/agents/agent_ssh.h"
#include "app/records/agents_state.h"
#include "app/prefs_fixture.h"
#include "core/base64.h"
#include "kelmo_test_paths.h"
#include "platform/agent_socket.h"
#include "platform/process.h"
#include "ssh/sshd_fixture.h"
#include "support/default_signals.h"
#include "vault/vault.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
using ssh::test::Sshd;
using Items = std::vector<std::pair<vault::Uuid, vault::LocalItem>>;

// The console program from the build tree. Tests start it as a process of its own, so arguments,
// exit codes and signals are the real ones.
const std::string kCli = std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli";

vault::LocalItem host_item(std::string label, std::string address, std::string user = "ops", std::uint16_t port = 0) {
    vault::Host h;
    h.label = std::move(label);
    h.address = std::move(address);
    h.username = std::move(user);
    h.port = port;
    vault::LocalItem item;
    item.kind = vault::ItemKind::Host;
    item.item = h;
    return item;
}

// The order of the matches is what these cases pin down. `web` and `Web` differ in case alone: an
// exact label wins, so each finds its own host, while `WEB` fits neither exactly and both loosely
// and is refused as ambiguous. An id or an address works as well, the address without regard to
// case. The SSH key between the hosts has to be passed over.
TEST(AgentSshHosts, FindingTheHostAnAgentNames) {
    const vault::Uuid web = vault::Uuid::random(), web2 = vault::Uuid::random(), blank = vault::Uuid::random();
    vault::LocalItem key;
    key.kind = vault::ItemKind::SshKey;
    key.item = vault::SshKey{};
    const Items items = {{web, host_item("web", "10.0.0.1")},
                         {vault::Uuid::random(), key},
                         {web2, host_item("Web", "10.0.0.2")},
                         {blank, host_item("  ", "Db.Example")}};
    // `found` decides which half of a row counts: where it is set, `code` and `message` are left
    // empty and not looked at. The name is trimmed before the search, and the message for `nowhere
    // ` shows it in its trimmed form.
    const struct {
        std::string name;
        std::optional<vault::Uuid> found;
        agent::ErrorCode code;
        std::string message;
    } cases[] = {
        {"web", web, {}, {}},
        {"  Web ", web2, {}, {}},
        {"WEB", std::nullopt, agent::ErrorCode::Usage,
         "`WEB` names 2 hosts; use the host's id from `kelmo ssh hosts --json`"},
        {"db.example", blank, {}, {}},
        {web2.text(), web2, {}, {}},
        {"10.0.0.1", web, {}, {}},
        {"nowhere ", std::nullopt, agent::ErrorCode::NotFound, "no host `nowhere` in the vault. `kelmo ssh hosts` lists them."},
    };
    for (const auto& c : cases) {
        auto got = find_vault_host(items, c.name);
        if (c.found) {
            ASSERT_TRUE(std::holds_alternative<VaultHostMatch>(got)) << c.name;
            EXPECT_EQ(std::get<VaultHostMatch>(got).id, *c.found) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<AgentError>(got)) << c.name;
            EXPECT_EQ(std::get<AgentError>(got).code, c.code) << c.name;
            EXPECT_EQ(std::get<AgentError>(got).message, c.message) << c.name;
        }
    }
    // The id only in its lower-case form.
    std::string upper = web2.text();
    // The cast to unsigned char is needed because `toupper` is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(std::holds_alternative<AgentError>(find_vault_host(items, upper)));

    // Ports 22 and 0 are both left out of the label, and 2222 is kept. An empty user still leaves
    // the `@` in front of the address.
    EXPECT_EQ(ssh_target_label(std::get<vault::Host>(host_item("a", "db1", "ops", 22).item)), "ops@db1");
    EXPECT_EQ(ssh_target_label(std::get<vault::Host>(host_item("a", "db1", "ops", 0).item)), "ops@db1");
    EXPECT_EQ(ssh_target_label(std::get<vault::Host>(host_item("a", "db1", "", 2222).item)), "@db1:2222");
}

// Brings up a vault, a backend and an agent server in a folder of the test's own. A test plays the
// agent, through the console program or a raw socket, and also the owner, by reading `events_` and
// answering the approval cards found there.
class AgentSsh : public PrefsDirTest {
protected:
    // Says which direction the slow pipe sits in: Replies slows what the server sends and so
    // stretches a download, Requests slows what it receives and so stretches an upload.
    enum class Throttled { Replies, Requests };
    // An SFTP server behind a pipe of about 800 KB/s, one way: written into `folder`, its path returned.
    static std::string throttled_sftp_server(const std::string& folder, Throttled way) {
        // At most 16,384 bytes pass every 0.02 s, which makes 819,200 bytes a second. `read1`
        // hands on what is there instead of waiting for a full block, and the flush after each
        // write pushes it out. Without either, a short SFTP message could sit in the pipe while
        // both ends wait for each other.
        const std::string pipe = "/usr/bin/python3 -c '\n"
                                 "import sys, time\n"
                                 "i, o = sys.stdin.buffer, sys.stdout.buffer\n"
                                 "while True:\n"
                                 "    b = i.read1(16384)\n"
                                 "    if not b: break\n"
                                 "    o.write(b); o.flush(); time.sleep(0.02)\n"
                                 "' 2>/dev/null";
        const std::string server = "/usr/lib/openssh/sftp-server";
        // sshd runs the script as its sftp subsystem, so it needs the execute bit as well as the
        // `#!` line.
        const std::string path = folder + "/slow-sftp";
        ssh::test::write_file(path, "#!/bin/sh\n" + (way == Throttled::Replies ? server + " | " + pipe
                                                                                 : pipe + " | " + server) +
                                        "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    void SetUp() override {
        PrefsDirTest::SetUp();
        base_ = dir.parent_path().parent_path();
        fs::create_directories(dir);
        ::chmod(base_.c_str(), 0700);
        runtime_ = base_ / "run";
        fs::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        // `cli` passes this same directory to the console. Server and console each work out the
        // socket for themselves, so both must see the same runtime and data directories or they
        // miss each other.
        envs_.emplace_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.c_str()));
        auto opened = vault::Vault::open(base_ / "vault");
        ASSERT_TRUE(opened) << opened.error().chain();
        vault_ = std::make_shared<vault::Vault>(std::move(*opened));
        ASSERT_TRUE(vault_->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        // The backend gets the sending end and the fixture keeps the receiving one, where the
        // application's page would sit.
        auto [tx, rx] = core::channel<AgentEvent>();
        backend_ = std::make_shared<AgentBackend>(std::move(tx));
        backend_->data_directory = dir;
        backend_->vault = vault_;
        // Hosts are allowed without asking unless a test changes this. No lock is taken because
        // the server does not run yet; later changes go through `policy_lock`, since requests may
        // then be reading the policy.
        backend_->policy.default_host = agent::AccessMode::Allow;
        events_.emplace(std::move(rx));
        // Started last: from here on requests can come in, and they use the vault, the policy and
        // the event channel set up above.
        auto started = agent::start_agent_server(agent::agent_pipe_name(dir),
                                                 std::make_shared<BackendRequestHandler>(backend_));
        ASSERT_TRUE(started) << started.error().chain();
        server_ = std::make_unique<agent::AgentServer>(std::move(*started));
    }
    // The server goes first, while the vault, the events and a page thread that may still answer
    // are all there. The page is then stopped and joined, because destroying a joinable
    // `std::thread` ends the process.
    void TearDown() override {
        server_.reset();
        if (page_.joinable()) {
            stop_ = true;
            page_.join();
        }
        envs_.clear();
        PrefsDirTest::TearDown();
    }

    vault::Uuid save(vault::VaultItem item) {
        auto id = vault_->save_item_blocking(std::nullopt, vault_->vaults().front().id, std::move(item));
        // A non-fatal check, as googletest's fatal ones can be used only in functions that return
        // void.
        EXPECT_TRUE(id) << id.error().chain();
        return *id;
    }
    // A host on this sshd with its key, and its host key trusted unless told otherwise.
    vault::Uuid host_on(const Sshd& sshd, std::string label, std::string address, bool trusted = true) {
        // Hosts on one server share a single stored key. The first call decides whose key it is,
        // so a test with two servers has to reset `key_` in between, or the second host would be
        // saved with the first server's key.
        if (!key_) {
            vault::SshKey k;
            k.label = "test key";
            k.private_key = sshd.private_key("ed25519");
            key_ = save(k);
        }
        if (trusted) {
            auto kh = sshd.known_host();
            save(vault::KnownHost{ssh::target_label(address, sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
        }
        vault::Host h;
        h.label = std::move(label);
        h.address = std::move(address);
        h.port = sshd.port();
        h.username = sshd.user();
        h.key = key_;
        return save(h);
    }
    // The page: allows every request once and notes what it was asked.
    void allow_on_the_page() {
        // Runs until `stop_` is set or the channel closes. A closed channel ends the loop, whereas
        // an empty one means a pause of 5 ms and another look. Events other than Ask are taken out
        // and dropped.
        page_ = std::thread([this] {
            while (!stop_) {
                auto ev = events_->try_recv();
                if (ev.is_closed()) break;
                if (!ev) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if (auto* ask = std::get_if<AgentEvent::Ask>(&ev->event)) {
                    {
                        // Covers `asked_`, which the test's own thread reads while this one may
                        // still be adding to it.
                        std::lock_guard guard(seen_lock_);
                        // A host has one access mode: its card is never a Kubernetes one, nor a write.
                        asked_.push_back(ask->approval.question + " | " + ask->approval.detail + " | " +
                                         ask->approval.target_line + (ask->approval.kube ? " | kube" : "") +
                                         (ask->approval.write ? " | write" : ""));
                    }
                    // Sent after the card was noted. Once a command has run, its question is
                    // therefore already in `asked_`, and the test can read it without waiting.
                    ask->approval.answer->send(ApprovalAnswer::AllowOnce);
                }
            }
        });
    }
    // Runs the console to its end, with a limit of 60 s. If it cannot be run, the failure is
    // recorded and an empty output returned, so the caller's checks go on instead of reading a
    // missing result.
    platform::ProcessOutput cli(std::vector<std::string> args) {
        platform::ProcessSpec spec;
        spec.argv = {kCli};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.cwd = base_;
        spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", dir.string()},
                    {"KELMO_APP", "/nonexistent"}, {"CLAUDECODE", "1"}};
        auto out = platform::run_process(spec, "", std::chrono::seconds(60));
        EXPECT_TRUE(out.ok());
        return out.ok() ? std::move(*out) : platform::ProcessOutput{};
    }
    int transfer_files() {
        int n = 0;
        std::error_code ec;
        // A folder that does not exist sets the error code and ends the loop at once, so it counts
        // as 0 files.
        for (fs::directory_iterator it(dir / "tmp", ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }

    fs::path base_, runtime_;
    std::vector<std::unique_ptr<ScopedEnv>> envs_;
    std::shared_ptr<vault::Vault> vault_;
    std::optional<vault::Uuid> key_;
    std::shared_ptr<AgentBackend> backend_;
    // Each event is delivered once. Either the page thread reads from here or the test does; with
    // both at it, one would take events the other waits for.
    std::optional<core::Receiver<AgentEvent>> events_;
    std::unique_ptr<agent::AgentServer> server_;
    std::thread page_;
    std::atomic<bool> stop_{false};
    std::mutex seen_lock_;
    std::vector<std::string> asked_;
};

TEST_F(AgentSsh, RunStreamsBothOutputsAndEndsWithTheRemoteCode) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    host_on(sshd, "loop", "127.0.0.1");
    {
        // The server is running by now, so the policy is changed under its lock.
        std::lock_guard g(backend_->policy_lock);
        backend_->policy.default_host = agent::AccessMode::Ask;
    }
    allow_on_the_page();
    auto run = cli({"ssh", "run", "loop", "--", "echo out; echo err >&2; exit 3"});
    // The remote exit code becomes the console's own.
    EXPECT_EQ(run.status.code, 3) << run.err;
    EXPECT_EQ(run.out, "out\n");
    // The notice about waiting goes to standard error, ahead of the command's `err`, so standard
    // output holds nothing but what the command wrote. The three escaped bytes are the UTF-8 form
    // of an ellipsis.
    EXPECT_EQ(run.err, "kelmo: Waiting for approval in Kelmo\xE2\x80\xA6\nerr\n");
    {
        std::lock_guard guard(seen_lock_);
        ASSERT_EQ(asked_.size(), 1u);
        // Question, detail and target line joined by ` | `, as the page thread notes them. The
        // exact match also shows that neither ` | kube` nor ` | write` was added.
        EXPECT_EQ(asked_[0], "Run on loop? | echo out; echo err >&2; exit 3 | " + sshd.user() + "@127.0.0.1:" +
                                 std::to_string(sshd.port()));
    }
    const auto log = agent::read_activity_log(dir, 5);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].op, "ssh run");
    EXPECT_EQ(log[0].target, "loop");
    EXPECT_EQ(log[0].verdict, agent::Verdict::Approved);
    EXPECT_EQ(log[0].outcome, "exit 3");
}

TEST_F(AgentSsh, ALockedVaultMakesTheRunWaitForTheUnlock) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    host_on(sshd, "loop", "127.0.0.1");
    vault_->lock();
    platform::ProcessOutput run;
    // The console blocks until the vault is open, so it needs a thread of its own while this one
    // does the unlocking. `run` is read after the join, which is why it needs no lock.
    std::thread console([&] { run = cli({"ssh", "run", "loop", "--", "echo after unlock"}); });
    // The page is told to ask for the unlock; the request waits meanwhile.
    bool told = false;
    // Up to 2000 looks 5 ms apart, about 10 s.
    for (int i = 0; i < 2000 && !told; ++i) {
        auto ev = events_->try_recv();
        if (ev && std::holds_alternative<AgentEvent::UnlockNeeded>(ev->event)) told = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Not fatal on purpose: the vault still has to be unlocked and the console joined, as leaving
    // the test with a joinable thread would end the process.
    EXPECT_TRUE(told);
    EXPECT_TRUE(vault_->unlock_blocking("correct-horse-battery").ok());
    console.join();
    EXPECT_EQ(run.status.code, 0) << run.err;
    EXPECT_EQ(run.out, "after unlock\n");
}

TEST_F(AgentSsh, AnAgentThatLeavesCancelsTheRunningCommand) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    host_on(sshd, "loop", "127.0.0.1");
    {
        // A raw socket instead of the console, so that the test decides the moment the agent hangs
        // up: the descriptor closes at the end of this block.
        auto fd = platform::connect_agent_socket(agent::agent_pipe_name(dir));
        ASSERT_TRUE(fd.ok());
        // A request is one line of JSON closed by a line feed. The command prints before it
        // sleeps, so the first output frame proves that it is running on the host when the agent
        // leaves.
        const std::string line = R"({"v":1,"caller":{"id":"codex","name":"Codex","pid":1},"op":"ssh_run",)"
                                 R"("host":"loop","command":"echo started; sleep 60"})" "\n";
        ASSERT_TRUE(platform::write_all(fd->get(), line));
        agent::LineReader reader(fd->get(), agent::kMaxLineBytes);
        std::string first;
        ASSERT_EQ(reader.read_line(first), agent::LineReader::Status::Line);
        EXPECT_NE(first.find("\"t\":\"out\""), std::string::npos) << first;
    }  // gone while the command sleeps
    std::vector<agent::Entry> log;
    // 400 looks 25 ms apart give 10 s. The command sleeps for 60, so an entry within that time
    // comes from the cancelling and not from the command ending by itself.
    for (int i = 0; i < 400 && log.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        log = agent::read_activity_log(dir, 5);
    }
    ASSERT_EQ(log.size(), 1u) << "the request did not end within 10 s";
    EXPECT_EQ(log[0].outcome, "cancelled");
}

// An agent that stops reading holds the remote command back rather than our
// memory: the command blocks on its output until the agent reads again, and
// then every byte arrives. So too while a large standard input is still
// being written to a command that writes before it reads.
TEST_F(AgentSsh, AnAgentThatStopsReadingHoldsTheCommandBack) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    host_on(sshd, "loop", "127.0.0.1");
    // 64 MiB, or 67,108,864 bytes: more than the pipes, the SSH window and the queues on the way
    // are meant to take in while nobody reads.
    constexpr std::size_t kOutput = 64u << 20;
    const struct {
        const char* what;
        std::size_t input;
    } cases[] = {{"no input", 0}, {"4 MiB of input read after the output", 4u << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The input size is part of the name, so the second case cannot mistake the first one's
        // marker for its own.
        const fs::path marker = base_ / ("all-written-" + std::to_string(c.input));
        // The shell works through the steps in order: all the output, then the input if there is
        // any, then the marker. The marker therefore cannot appear before the last byte of output
        // has been taken from `head`.
        std::string command = "head -c " + std::to_string(kOutput) + " /dev/zero;";
        if (c.input) command += " cat >/dev/null;";
        command += " touch '" + marker.string() + "'";
        std::string line = R"({"v":1,"caller":{"id":"codex","name":"Codex","pid":1},"op":"ssh_run","host":"loop",)"
                           R"("command":")" + command + "\"";
        // The input travels inside the request line itself: 4,194,304 bytes become 5,592,408
        // base64 symbols on that one line.
        if (c.input) line += R"(,"stdin_b64":")" + core::base64_encode(std::string(c.input, 'x')) + "\"";
        line += "}\n";
        auto fd = platform::connect_agent_socket(agent::agent_pipe_name(dir));
        ASSERT_TRUE(fd.ok());
        ASSERT_TRUE(platform::write_all(fd->get(), line));
        agent::LineReader reader(fd->get(), agent::kMaxLineBytes);
        std::string frame;
        // Waiting for one frame makes sure the command has started. Without it, the missing marker
        // below could just mean that nothing had run yet. The 60 pauses of 50 ms that follow leave
        // the agent silent for 3 s.
        ASSERT_EQ(reader.read_line(frame), agent::LineReader::Status::Line);
        // Not read for a while: the command cannot write all of its output.
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_FALSE(fs::exists(marker)) << "the whole output was taken in while the agent read nothing";
        }
        std::size_t got = 0;
        std::string last;
        for (;;) {
            // Output frames carry a `b64` field. The first frame without one is taken as the last,
            // and it is compared with the exit frame below, so an error frame would fail there
            // with its own text.
            const auto at = frame.find(R"("b64":")");
            if (at == std::string::npos) {
                last = frame;
                break;
            }
            // Seven is the length of the `"b64":"` just found, so `start` is the first symbol of
            // the payload, which runs to the next quote. Base64 has no quotes or escapes, so no
            // JSON decoding is needed here.
            const auto start = at + 7;
            auto bytes = core::base64_decode(std::string_view(frame).substr(start, frame.find('"', start) - start));
            ASSERT_TRUE(bytes.ok());
            got += bytes->size();
            ASSERT_EQ(reader.read_line(frame), agent::LineReader::Status::Line) << got;
        }
        // Nothing was dropped while the agent was silent: the held back bytes and those written
        // afterwards add up to the full output.
        EXPECT_EQ(got, kOutput);
        EXPECT_EQ(last, "{\"t\":\"exit\",\"code\":0}\n");
        EXPECT_TRUE(fs::exists(marker));
    }
}

TEST_F(AgentSsh, AnUntrustedHostKeyIsRefusedAndNobodyIsAsked) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    // The last argument keeps the server's key out of the vault, which is the one difference from
    // the hosts of the other tests.
    host_on(sshd, "stranger", "127.0.0.1", false);
    auto run = cli({"ssh", "run", "stranger", "--", "echo never"});
    EXPECT_NE(run.status.code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("127.0.0.1"), std::string::npos) << run.err;
    // The two items are the user key and the host. A host key accepted on the way would have been
    // a third.
    EXPECT_EQ(vault_->items().size(), 2u) << "no host key was stored";
}

TEST_F(AgentSsh, GetStreamsTheFileInFramesAndLeavesNoTransferFile) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    host_on(sshd, "files", "127.0.0.1");
    ssh::test::TempDir remote;
    // One byte more than 262,144, so that the transfer has to split into a full frame and a rest
    // of one byte. The pattern repeats every 23 bytes, which does not divide the frame size, so a
    // misplaced frame would not match.
    std::string body(262'145, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
    std::ofstream(remote.path() + "/big.bin", std::ios::binary) << body;

    auto got = cli({"ssh", "get", "files:" + remote.path() + "/big.bin", (base_ / "copy.bin").string()});
    ASSERT_EQ(got.status.code, 0) << got.err;
    EXPECT_EQ(ssh::test::read_file((base_ / "copy.bin").string()), body);
    EXPECT_EQ(transfer_files(), 0);
    const auto log = agent::read_activity_log(dir, 5);
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].detail, "download " + remote.path() + "/big.bin");
    // 262,145 / 1024 is a little over 256, and the size is rounded to the whole number.
    EXPECT_EQ(log[0].outcome, "downloaded 256 KB");

    // On the wire: one full data frame and one of a single byte.
    {
        auto fd = platform::connect_agent_socket(agent::agent_pipe_name(dir));
        ASSERT_TRUE(fd.ok());
        const std::string line = R"({"v":1,"caller":{"id":"codex","name":"Codex","pid":1},"op":"ssh_get","host":"files",)"
                                 R"("remote_path":")" + remote.path() + "/big.bin\"}\n";
        ASSERT_TRUE(platform::write_all(fd->get(), line));
        agent::LineReader reader(fd->get(), agent::kMaxLineBytes);
        std::vector<std::size_t> sizes;
        std::string frame;
        while (reader.read_line(frame) == agent::LineReader::Status::Line) {
            // The reader returns the line with its line feed, which is taken off before decoding.
            if (frame.back() == '\n') frame.pop_back();
            auto f = agent::decode_frame(frame);
            ASSERT_TRUE(f.ok()) << frame.substr(0, 200);
            if (auto* data = std::get_if<agent::frame::Data>(&*f)) sizes.push_back(core::base64_decode(data->b64)->size());
            // A terminal frame ends the request, so the loop stops there and does not depend on
            // the server closing the connection. Frames that are neither data nor terminal are
            // passed over.
            if (agent::is_terminal(*f)) break;
        }
        EXPECT_EQ(sizes, (std::vector<std::size_t>{262'144, 1}));
    }
    EXPECT_EQ(transfer_files(), 0);

    auto missing = cli({"ssh", "get", "files:" + remote.path() + "/none", (base_ / "none").string()});
    // A file missing on the host fails the command with the remote path in the message, and the
    // attempt leaves no staged file either.
    EXPECT_NE(missing.status.code, 0);
    EXPECT_NE(missing.err.find("Cannot open " + remote.path() + "/none"), std::string::npos) << missing.err;
    EXPECT_EQ(transfer_files(), 0);
}

// A console ended by Ctrl+C, a kill or a closed terminal leaves nothing
// behind, whatever Kelmo was doing for it: waiting for the owner's answer,
// copying the file from the host (the copy stops with it) or streaming the
// copy to it. Not its part file, nor Kelmo's staged copy; and the console dies
// of the signal, so that its caller sees 130, 143 or 129 as always.
TEST_F(AgentSsh, AGetEndedBySignalLeavesNoPartOrStagedFile) {
    // The server's replies trickle out (about 800 KB/s): the copy of 1 GiB runs long after the console is gone.
    ssh::test::TempDir remote;
    const std::string slow = throttled_sftp_server(remote.path(), Throttled::Replies);
    Sshd slow_sshd(Sshd::Options{{"Subsystem sftp " + slow}, false});
    KELMO_REQUIRE_SSHD(slow_sshd);
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    host_on(slow_sshd, "slow", "127.0.0.1");
    // Makes the next `host_on` store the second server's key instead of using the first one's
    // again.
    key_.reset();  // each server has its own user key
    host_on(sshd, "fast", "127.0.0.1");
    const fs::path huge = fs::path(remote.path()) / "huge.bin";
    // `resize_file` works on an existing file, so an empty one is made first. At about 819,200
    // bytes a second the 1 GiB would take some 1,310 s, far beyond the 120 s that `wait_for`
    // allows, so the copy cannot end by itself during a case.
    std::ofstream(huge).close();
    fs::resize_file(huge, 1ull << 30);  // sparse: nothing on the disk
    // Several times what Kelmo queues for a console that does not read.
    const std::uintmax_t big_size = 24u << 20;
    const fs::path big = fs::path(remote.path()) / "big.bin";
    std::ofstream(big).close();
    fs::resize_file(big, big_size);
    {
        std::lock_guard g(backend_->policy_lock);
        backend_->policy.default_host = agent::AccessMode::Ask;
    }

    // The bytes staged so far, summed over the transfer folder, as the name of the staged file is
    // not known here.
    const auto staged_bytes = [&] {
        std::uintmax_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(dir / "tmp", ec), end; !ec && it != end; it.increment(ec))
            n += fs::file_size(it->path(), ec);
        return n;
    };
    // Looks every 10 ms for up to 120 s. The condition is checked once more at the end, so one
    // that comes true during the last pause still counts.
    const auto wait_for = [](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    // The card the request waits on; the test answers it.
    const auto next_ask = [&]() -> std::shared_ptr<core::OneshotSender<ApprovalAnswer>> {
        std::shared_ptr<core::OneshotSender<ApprovalAnswer>> answer;
        wait_for([&] {
            for (auto ev = events_->try_recv(); ev; ev = events_->try_recv())
                if (auto* ask = std::get_if<AgentEvent::Ask>(&ev->event)) answer = ask->approval.answer;
            return answer != nullptr;
        });
        return answer;
    };

    // The stage at which the signal strikes. Copying uses the slow server, whose copy is sure to
    // be under way; Streaming uses the fast one with the console stopped, so that Kelmo is held
    // while handing the file over.
    enum class Point { Asked, Copying, Streaming };
    const struct {
        const char* what;
        Point point;
        int signal;
    } cases[] = {
        {"SIGHUP while the owner is asked", Point::Asked, SIGHUP},
        {"SIGINT while Kelmo copies", Point::Copying, SIGINT},
        {"SIGTERM while Kelmo copies", Point::Copying, SIGTERM},
        {"SIGINT while Kelmo streams", Point::Streaming, SIGINT},
        {"SIGTERM while Kelmo streams", Point::Streaming, SIGTERM},
        {"SIGHUP while Kelmo streams", Point::Streaming, SIGHUP},
    };
    // A signal that is ignored stays ignored in a program started with exec. The console has to
    // start with the default actions, or the signals sent below might not end it.
    kelmo::test::DefaultSignals defaults;
    // Each case adds one request, and each request one entry to the log. The wait at the end of a
    // case compares the two counts, for which the limit of 10 entries read is enough with six
    // cases.
    std::size_t requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool streams = c.point == Point::Streaming;
        platform::ProcessSpec spec;
        spec.argv = {kCli, "ssh", "get", streams ? "fast:" + big.string() : "slow:" + huge.string(),
                     (base_ / "copy.bin").string()};
        spec.cwd = base_;
        spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", dir.string()},
                    {"KELMO_APP", "/nonexistent"}, {"CLAUDECODE", "1"}};
        spec.pipe_stdin = spec.pipe_stdout = spec.pipe_stderr = false;
        auto child = platform::Child::spawn(spec);
        ASSERT_TRUE(child.ok());
        auto answer = next_ask();
        ASSERT_TRUE(answer) << "the request never reached the page";
        ++requests;
        if (streams) {
            // A console that stops reading: Kelmo finishes its copy and is held in the middle of the stream.
            // All but what may wait for the writer (kFrameRoom) reaches the staged file; the last pieces
            // may be among those still waiting.
            ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
            // Answered after the console was stopped. The other way round it could take part of
            // the file before the stop, and how far the stream had come would be left to chance.
            answer->send(ApprovalAnswer::AllowOnce);
            // `still` counts the looks in a row at which the size did not change and goes back to
            // 0 when it does. Short of the full size, 100 such looks 10 ms apart, about a second,
            // count as finished once no more than kFrameRoom is missing.
            std::uintmax_t last = 0, still = 0;
            ASSERT_TRUE(wait_for([&] {
                const std::uintmax_t now = staged_bytes();
                still = now == last ? still + 1 : 0;
                last = now;
                return now == big_size || (now >= big_size - agent::kFrameRoom && still >= 100);
            })) << "the copy did not finish";
        } else if (c.point == Point::Copying) {
            answer->send(ApprovalAnswer::AllowOnce);
            // A console that keeps up gets the pieces as they come, and they are not staged: its part file shows them.
            ASSERT_TRUE(wait_for([&] {
                std::error_code ec;
                // For a missing file `file_size` returns the largest possible value, which is
                // greater than 0. The check of `ec` is what keeps that from passing as a started
                // copy.
                return fs::file_size(base_ / "copy.kelmo-part", ec) > 0 && !ec;
            })) << "the copy did not start";
        }
        // The part file is there at all three stages, even before the owner has answered. Its
        // absence after the signal is therefore a removal and not a file that was never made.
        EXPECT_TRUE(fs::exists(base_ / "copy.kelmo-part"));

        ASSERT_EQ(::kill(child->pid(), c.signal), 0);
        if (streams) {
            // A stopped process acts on the signal once it is continued. The signal is already
            // pending by then, so the console meets it on waking instead of first reading the rest
            // of the stream.
            ASSERT_EQ(::kill(child->pid(), SIGCONT), 0);
        }
        // Looks at the signal itself, not at an exit code. A shell would turn it into 128 plus the
        // number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
        EXPECT_EQ(child->wait().signal, c.signal);
        EXPECT_FALSE(fs::exists(base_ / "copy.kelmo-part"));
        EXPECT_FALSE(fs::exists(base_ / "copy.bin"));
        std::vector<agent::Entry> log;
        // The console is gone before the server has finished with its request. The log entry marks
        // that end, so the wait for it comes ahead of the check for staged files.
        EXPECT_TRUE(wait_for([&] {
            log = agent::read_activity_log(dir, 10);
            return log.size() == requests;
        })) << "the request still runs two minutes after the console went";
        ASSERT_FALSE(log.empty());
        // The newest entry stands first in the log. Its text tells a request that ended before an
        // answer from one stopped during its work.
        EXPECT_EQ(log[0].outcome, c.point == Point::Asked ? "Cancelled before anyone answered." : "cancelled");
        EXPECT_EQ(transfer_files(), 0);
    }
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same numbers on each
// run and platform. Each byte is the low eight bits of one number.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

// A console that stops reading falls behind the copy, which goes on into the
// staged file; once it reads again it gets every byte, in order, the ones it
// fell behind on read back from that file.
TEST_F(AgentSsh, AConsoleThatFallsBehindStillGetsTheWholeFile) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    host_on(sshd, "files", "127.0.0.1");
    ssh::test::TempDir remote;
    // 20,983,865 bytes, a size that is no round multiple of anything used for frames, so the last
    // piece is a short one.
    const std::string body = random_bytes((20u << 20) + 12'345, 3);
    ssh::test::write_file(remote.path() + "/big.bin", body);
    platform::ProcessSpec spec;
    spec.argv = {kCli, "ssh", "get", "files:" + remote.path() + "/big.bin", (base_ / "copy.bin").string()};
    spec.cwd = base_;
    spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", dir.string()},
                {"KELMO_APP", "/nonexistent"}, {"CLAUDECODE", "1"}};
    spec.pipe_stdin = spec.pipe_stdout = spec.pipe_stderr = false;
    {
        std::lock_guard g(backend_->policy_lock);
        backend_->policy.default_host = agent::AccessMode::Ask;
    }
    kelmo::test::DefaultSignals defaults;
    auto child = platform::Child::spawn(spec);
    ASSERT_TRUE(child.ok());
    // Stopped once its request waits for the owner, who then allows it.
    std::shared_ptr<core::OneshotSender<ApprovalAnswer>> answer;
    // 12,000 looks 10 ms apart allow two minutes for the request to reach the page. The inner loop
    // empties the queue, so events ahead of the card do not slow the search.
    for (int i = 0; i < 12'000 && !answer; ++i) {
        for (auto ev = events_->try_recv(); ev; ev = events_->try_recv())
            if (auto* ask = std::get_if<AgentEvent::Ask>(&ev->event)) answer = ask->approval.answer;
        if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(answer) << "the request never reached the page";
    ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
    answer->send(ApprovalAnswer::AllowOnce);
    const auto staged = [&] {
        std::uintmax_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(dir / "tmp", ec), end; !ec && it != end; it.increment(ec))
            n += fs::file_size(it->path(), ec);
        return n;
    };
    // The copy finishes while the console is stopped: all but what may wait
    // for the writer (kFrameRoom) reaches the staged file, whose size is that
    // of its last piece; the last pieces may be among those still waiting.
    const std::uintmax_t least = body.size() - agent::kFrameRoom;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Ends early in two ways: the staged file has its full size, or it has at least `least` and
    // did not grow during 100 looks, about a second. Otherwise the deadline ends it and the check
    // below reports the copy as unfinished.
    for (std::uintmax_t last = 0, still = 0; std::chrono::steady_clock::now() < deadline;) {
        const std::uintmax_t now = staged();
        still = now == last ? still + 1 : 0;
        last = now;
        if (now == body.size() || (now >= least && still >= 100)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(staged(), least) << "the copy did not finish while the console was stopped";
    // From here the console reads again, first what was queued for it, then the pieces it missed.
    ASSERT_EQ(::kill(child->pid(), SIGCONT), 0);
    const auto ended = child->wait();
    EXPECT_EQ(ended.code, 0);
    const std::string got = ssh::test::read_file((base_ / "copy.bin").string());
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body) << "the copy differs from the file";
    EXPECT_FALSE(fs::exists(base_ / "copy.kelmo-part"));
    EXPECT_EQ(transfer_files(), 0);
    const auto log = agent::read_activity_log(dir, 5);
    ASSERT_GE(log.size(), 1u);
    // 20,983,865 / 1,048,576 is about 20.01, shown as 20 MB.
    EXPECT_EQ(log[0].outcome, "downloaded 20 MB");
}

// `ssh put` through the console: the file replaces the remote one whole. A
// console ended by a signal in the middle leaves the remote file as it was and
// no new file beside it.
TEST_F(AgentSsh, APutReplacesTheFileWholeAndASignalLeavesItAsItWas) {
    // The server takes what it is sent slowly (about 800 KB/s), so the upload is still going when the signal comes.
    ssh::test::TempDir remote;
    const std::string slow = throttled_sftp_server(remote.path(), Throttled::Requests);
    Sshd slow_sshd(Sshd::Options{{"Subsystem sftp " + slow}, false});
    KELMO_REQUIRE_SSHD(slow_sshd);
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    host_on(slow_sshd, "slow", "127.0.0.1");
    key_.reset();  // each server has its own user key
    host_on(sshd, "fast", "127.0.0.1");
    // Counts new files beside the target. Both servers run on this machine and share the folder,
    // so one count serves the fast and the slow upload.
    const auto parts = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(remote.path()))
            n += e.path().filename().string().find(".kelmo-part-") != std::string::npos;
        return n;
    };
    const std::string target = remote.path() + "/app.bin";
    // Seven bytes over 6 MiB, so the last piece of the upload is a short one.
    const std::string body = random_bytes((6u << 20) + 7, 5);
    ssh::test::write_file((base_ / "local.bin").string(), body);

    ssh::test::write_file(target, "old");
    auto put = cli({"ssh", "put", (base_ / "local.bin").string(), "fast:" + target});
    ASSERT_EQ(put.status.code, 0) << put.err;
    EXPECT_TRUE(ssh::test::read_file(target) == body) << "the remote file differs from the local one";
    EXPECT_EQ(parts(), 0);

    ssh::test::write_file(target, "old");
    // 24 MiB at about 819,200 bytes a second take some 31 s, and the signal is sent as soon as the
    // new file shows up.
    const std::string big = random_bytes(24u << 20, 7);
    ssh::test::write_file((base_ / "big.bin").string(), big);
    kelmo::test::DefaultSignals defaults;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        platform::ProcessSpec spec;
        spec.argv = {kCli, "ssh", "put", (base_ / "big.bin").string(), "slow:" + target};
        spec.cwd = base_;
        spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", dir.string()},
                    {"KELMO_APP", "/nonexistent"}, {"CLAUDECODE", "1"}};
        spec.pipe_stdin = spec.pipe_stdout = spec.pipe_stderr = false;
        // The log already holds the entry of the put above and, in the second round, that of the
        // first signal. The request's end is therefore seen as growth over this count.
        const std::size_t before = agent::read_activity_log(dir, 20).size();
        auto child = platform::Child::spawn(spec);
        ASSERT_TRUE(child.ok());
        // One limit of 60 s for the whole round: the wait for the upload to begin and the wait for
        // its end both draw on it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (parts() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Exactly one: the new file is there, so the signal strikes during the upload, and none is
        // left over from the round before.
        ASSERT_EQ(parts(), 1) << "the upload did not begin";
        ASSERT_EQ(::kill(child->pid(), signal), 0);
        EXPECT_EQ(child->wait().signal, signal);
        std::vector<agent::Entry> log;
        while (std::chrono::steady_clock::now() < deadline) {
            log = agent::read_activity_log(dir, 20);
            // Waits for both signs, the log entry and the removal of the new file on the host, so
            // that neither is checked too early.
            if (log.size() > before && parts() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(log.size(), before) << "the request still runs after the console went";
        EXPECT_EQ(log[0].outcome, "cancelled during the upload");
        // The target still has the content written before the loop, so both rounds start from the
        // same state without writing it again.
        EXPECT_EQ(ssh::test::read_file(target), "old");
        EXPECT_EQ(parts(), 0);
    }
}

}  // namespace
}  // namespace kelmo::app::test
