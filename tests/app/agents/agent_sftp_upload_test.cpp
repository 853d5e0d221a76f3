/*
 * Drives `agent_sftp_upload` from end to end against a real sshd, with the application's side
 * replaced by a fake and the pipe server's by plain channels. A test queues client frames, lets
 * the handler run, then looks at four things: the returned status, the frames sent back, the
 * activity entry, and what lies on disk at the target and in the spool folder. The sshd runs on
 * this machine, so remote files are checked through local paths. Where sshd cannot start, the
 * tests skip themselves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/agents/agent_sftp_upload.h"
#include "core/base64.h"
#include "core/channel.h"
#include "core/watch.h"
#include "platform/os_error.h"
#include "platform/private_temp.h"
#include "ssh/sshd_fixture.h"

namespace kelmo::app {
namespace {

namespace fs = std::filesystem;
using kelmo::ssh::test::Sshd;

// Plays the application for the handler: the vault counts as unlocked, access is granted, and the
// SSH spec is the one the test built from its sshd. It keeps the wording of the last access
// question so that a test can compare it.
class FakeOps final : public AgentUploadOps {
public:
    explicit FakeOps(ssh::HostSpec s) : spec(std::move(s)) {}
    core::Task<Status> wait_for_vault_unlock() override { co_return Status{}; }
    core::Task<Result<Host>> find_vault_host(std::string) override {
        // The requested name is ignored. A request for `web-box` therefore comes back as `web`,
        // which lets the first test see that question, entry and result use the label found and
        // not the name typed.
        co_return Host{"0b6f9c1e-1111-4222-8333-944455556666", "web", "root@web"};
    }
    core::Task<Status> check_agent_access(std::string, std::string q, std::string d, std::string) override {
        question = q;
        detail = d;
        co_return Status{};
    }
    core::Task<Result<ssh::HostSpec>> prepare_agent_ssh(Host) override { co_return spec; }
    // This makes up a path and creates nothing: agent-1, agent-2 and so on. A folder that is
    // missing therefore shows up when the handler opens the file, not here.
    fs::path create_agent_temp_file() override { return spool_folder / ("agent-" + std::to_string(++made)); }
    ssh::HostSpec spec;
    std::string question, detail;
    kelmo::ssh::test::TempDir spools;
    // Members are initialised in the order they are declared, so this has to stay below `spools`.
    // It is a separate field so that a test can point the handler at another folder while the
    // temporary one keeps its owner.
    fs::path spool_folder = spools.path();
    int made = 0;
};

// The spools left in the folder the handler was given.
int spools(const FakeOps& ops) {
    std::error_code ec;
    int n = 0;
    // With the error code given, a folder that cannot be opened yields an empty range and the
    // count is 0 instead of an exception. Each comparison adds 0 or 1.
    for (const auto& e : fs::directory_iterator(ops.spool_folder, ec)) n += e.path().filename().string().starts_with("agent-");
    return n;
}

struct Run {
    std::optional<Status> status;
    std::vector<agent::Frame> frames;
};

// A request's two streams as the pipe server gives them to the handler.
struct Exchange {
    // `session` is declared last because it is built from the three members above it. The ends it
    // does not take stay here: the test sends through `client.first` and reads replies from
    // `frames.second`. Nothing in these tests changes `gone`, so it stays false.
    decltype(core::channel<agent::Frame>()) frames = core::channel<agent::Frame>();
    decltype(core::channel<agent::ClientFrame>()) client = core::channel<agent::ClientFrame>();
    decltype(core::watch<bool>(false)) gone = core::watch<bool>(false);
    agent::AgentSession session{frames.first, std::move(client.second), gone.second};
};

// All client frames are queued before the handler starts, so this suits tests that need no step in
// the middle of an upload. A test that has to act while the handler runs builds its own Exchange
// and spawns the task.
Run upload(FakeOps& ops, agent::op::SshPut put, std::vector<agent::ClientFrame> client, agent::Entry& entry) {
    Exchange x;
    for (auto& f : client) x.client.first.send(std::move(f));
    { auto drop = std::move(x.client.first); }  // the stream ends after these frames
    Run run;
    run.status = core::block_on(agent_sftp_upload(std::move(put), entry, x.session, ops));
    // The handler has returned, so whatever it sent is already queued and the first empty read
    // marks the end. Waiting for the channel to close would not do, as `x` still holds a sending
    // end.
    while (true) {
        auto f = x.frames.second.try_recv();
        if (!f.has_value()) break;
        run.frames.push_back(*f);
    }
    return run;
}

TEST(AgentSftpUpload, UploadsAndReports) {
    // Below 1024 the count is given in bytes. Above it, 1536 / 1024 gives 1.5 and keeps its
    // decimal, while 10240 / 1024 gives an even 10 and is shown without one.
    EXPECT_EQ(format_byte_size(1023), "1023 B");
    EXPECT_EQ(format_byte_size(1536), "1.5 KB");
    EXPECT_EQ(format_byte_size(10240), "10 KB");
    EXPECT_EQ(format_byte_size(0), "0 B");

    kelmo::ssh::test::TempDir files;
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    if (!sshd.ok()) GTEST_SKIP() << sshd.why_not();
    FakeOps ops(sshd.spec({ssh::KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt}}));
    const std::string target = files.path() + "/up.txt";
    agent::Entry entry;
    // The request declares 7 bytes but the frames decode to `hel` and `lo`, 5 bytes. The
    // difference is accepted, and it tells the two sizes apart below: question and entry detail
    // carry the declared 7, outcome and result the 5 that arrived.
    auto run = upload(ops, agent::op::SshPut{"web-box", target, 7},
                      {agent::client_frame::Data{"aGVs"}, agent::client_frame::Data{"bG8="}, agent::client_frame::Eof{}},
                      entry);
    ASSERT_TRUE(run.status && run.status->ok()) << run.status->error().chain();
    EXPECT_EQ(kelmo::ssh::test::read_file(target), "hello");
    EXPECT_EQ(ops.question, "Upload to web?");
    EXPECT_EQ(ops.detail, "7 B \u2192 " + target);
    EXPECT_EQ(entry.target, "web");
    EXPECT_EQ(entry.detail, "upload 7 B to " + target);
    EXPECT_EQ(entry.outcome, "uploaded 5 B");
    ASSERT_EQ(run.frames.size(), 2u);
    // The order matters to the client: Ready comes before the result, and the result closes the
    // exchange.
    EXPECT_TRUE(std::holds_alternative<agent::frame::Ready>(run.frames[0]));
    const auto& result = std::get<agent::frame::Result>(run.frames[1]);
    EXPECT_EQ(result.text, "Uploaded 5 B to web:" + target);
    EXPECT_EQ(result.data["bytes"], 5);
    EXPECT_EQ(spools(ops), 0);

    // A stream that breaks off: nothing uploaded, no spool left.
    agent::Entry broken_entry;
    // There is no Eof here, and the sender is dropped after three of the nine bytes. A closed
    // channel alone does not count as the end of the file; it takes the Eof frame to complete an
    // upload.
    auto broken = upload(ops, agent::op::SshPut{"web", files.path() + "/never", 9}, {agent::client_frame::Data{"aGVs"}},
                         broken_entry);
    ASSERT_TRUE(broken.status && !broken.status->ok());
    EXPECT_EQ(broken.status->error().chain(), "cancelled during the upload");
    EXPECT_FALSE(fs::exists(files.path() + "/never"));
    EXPECT_EQ(spools(ops), 0);

    // Bad base64 ends it with the decoder's text.
    agent::Entry bad_entry;
    // `@` is outside the base64 alphabet. The Eof follows, so the failure can come from the
    // decoding alone and not from a stream that broke off.
    auto bad = upload(ops, agent::op::SshPut{"web", files.path() + "/bad", 1},
                      {agent::client_frame::Data{"@@@@"}, agent::client_frame::Eof{}}, bad_entry);
    ASSERT_TRUE(bad.status && !bad.status->ok());
    EXPECT_TRUE(bad.status->error().chain().starts_with("invalid base64")) << bad.status->error().chain();
    EXPECT_FALSE(fs::exists(files.path() + "/bad"));
}

// Files of `dir` whose names a replacement's new file has.
int part_files(const std::string& dir) {
    // The marker is looked for anywhere in the name, not at its start. Unlike `spools`, this
    // throws when the folder cannot be read, so a wrong path cannot pass for a clean count of 0.
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".kelmo-part-") != std::string::npos;
    return n;
}

// The bytes go to the host as they come and replace the file whole at the end:
// until then the old file stays as it was, and whatever ends the upload early
// leaves no new file beside it.
TEST(AgentSftpUpload, AFileIsReplacedWholeOrNotAtAll) {
    kelmo::ssh::test::TempDir files;
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    if (!sshd.ok()) GTEST_SKIP() << sshd.why_not();
    FakeOps ops(sshd.spec({ssh::KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt}}));
    const std::string old_file = files.path() + "/app.conf";
    // Puts the target back to known content and a known mode. The mode is set outright because the
    // check after each case compares it with 0640, whatever the umask of the test run.
    const auto fresh = [&] {
        kelmo::ssh::test::write_file(old_file, "old");
        fs::permissions(old_file, fs::perms(0640), fs::perm_options::replace);
    };
    const std::vector<agent::ClientFrame> whole = {agent::client_frame::Data{"aGVs"}, agent::client_frame::Data{"bG8="},
                                                   agent::client_frame::Eof{}};
    const struct {
        const char* what;
        std::vector<agent::ClientFrame> frames;
        std::string error;  // empty: replaced
    } cases[] = {
        {"the whole stream", whole, ""},
        {"a stream that breaks off", {agent::client_frame::Data{"aGVs"}}, "cancelled during the upload"},
        {"bad base64 after good bytes", {agent::client_frame::Data{"aGVs"}, agent::client_frame::Data{"@@@@"},
                                         agent::client_frame::Data{"bG8="}, agent::client_frame::Eof{}},
         "invalid base64: Invalid symbol 64, offset 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves `hello` behind, so without this the failing cases would have no
        // `old` to find again.
        fresh();
        agent::Entry entry;
        auto run = upload(ops, agent::op::SshPut{"web", old_file, 5}, c.frames, entry);
        ASSERT_TRUE(run.status);
        if (c.error.empty()) {
            ASSERT_TRUE(run.status->ok()) << run.status->error().chain();
            EXPECT_EQ(kelmo::ssh::test::read_file(old_file), "hello");
            EXPECT_EQ(entry.outcome, "uploaded 5 B");
        } else {
            ASSERT_FALSE(run.status->ok());
            // In the third case the message names symbol 64, the code of `@`, at offset 0. The
            // offset counts within the frame at fault: over the whole stream it would be 4, after
            // the four symbols of `aGVs`.
            EXPECT_EQ(run.status->error().chain(), c.error);
            EXPECT_EQ(kelmo::ssh::test::read_file(old_file), "old");
        }
        EXPECT_EQ(fs::status(old_file).permissions(), fs::perms(0640)) << "the file keeps its mode";
        EXPECT_EQ(part_files(files.path()), 0);
        EXPECT_EQ(spools(ops), 0);
    }

    // A link stays a link: the file it leads to is replaced.
    fresh();
    const std::string link = files.path() + "/current.conf";
    fs::create_symlink(old_file, link);
    agent::Entry entry;
    // Renaming the new file onto the link's own path would turn the link into a plain file. The
    // upload has to follow the link first and replace what it leads to, which the next checks see
    // from both ends.
    auto through = upload(ops, agent::op::SshPut{"web", link, 5}, whole, entry);
    ASSERT_TRUE(through.status && through.status->ok()) << through.status->error().chain();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(kelmo::ssh::test::read_file(old_file), "hello");
    EXPECT_EQ(part_files(files.path()), 0);

    // A read-only file is not replaced behind its mode: it is written in place, where the host's
    // own rule decides (root may write it, anybody else is refused).
    fresh();
    fs::permissions(old_file, fs::perms(0444), fs::perm_options::replace);
    // The inode tells the two ways of writing apart: a rename gives the path the new file's inode,
    // while writing in place keeps the one it had.
    struct stat before {};
    ASSERT_EQ(::stat(old_file.c_str(), &before), 0);
    auto read_only = upload(ops, agent::op::SshPut{"web", old_file, 5}, whole, entry);
    ASSERT_TRUE(read_only.status);
    struct stat after {};
    ASSERT_EQ(::stat(old_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(read_only.status->ok(), ::geteuid() == 0) << read_only.status->error().chain();
    // `old` after a refusal also shows that the file was not emptied before the write was turned
    // down.
    EXPECT_EQ(kelmo::ssh::test::read_file(old_file), ::geteuid() == 0 ? "hello" : "old");
    EXPECT_EQ(fs::status(old_file).permissions(), fs::perms(0444));
    EXPECT_EQ(part_files(files.path()), 0);
    EXPECT_EQ(spools(ops), 0);

    // What cannot be replaced so is written in place, with that way's own texts: a folder is no file.
    fs::create_directory(files.path() + "/folder");
    auto folder = upload(ops, agent::op::SshPut{"web", files.path() + "/folder", 5}, whole, entry);
    ASSERT_TRUE(folder.status && !folder.status->ok());
    EXPECT_TRUE(folder.status->error().chain().starts_with("Cannot create " + files.path() + "/folder: "))
        << folder.status->error().chain();
    EXPECT_EQ(part_files(files.path()), 0);
    EXPECT_EQ(spools(ops), 0);

    // A spool that cannot be made ends the put with the system's own text.
    ops.spool_folder = files.path() + "/no-such-folder";
    // The target is the same folder that just failed with `Cannot create`. Getting the text for
    // ENOENT instead shows that the missing spool stops the put before the host is asked to create
    // anything.
    auto unspooled = upload(ops, agent::op::SshPut{"web", files.path() + "/folder", 5}, whole, entry);
    ASSERT_TRUE(unspooled.status && !unspooled.status->ok());
    EXPECT_EQ(unspooled.status->error().chain(), platform::os_error_text(ENOENT));
}


// The host's SFTP program dies under the writes: the old file stays, and the new
// file is taken away over a fresh session of the same connection.
TEST(AgentSftpUpload, AnSftpProgramThatDiesLeavesNoPartFile) {
    kelmo::ssh::test::TempDir files;
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    if (!sshd.ok()) GTEST_SKIP() << sshd.why_not();
    FakeOps ops(sshd.spec({ssh::KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt}}));
    const std::string old_file = files.path() + "/app.conf";
    kelmo::ssh::test::write_file(old_file, "old");
    const std::string piece = core::base64_encode(std::string(262'144, 'x'));

    Exchange x;
    agent::Entry entry;
    // The upload runs on the background executor because this thread has to kill the SFTP program
    // in the middle of it. The task works on `entry` and `x`, so both must outlive it.
    auto uploading = core::spawn(core::background_executor(),
                                 agent_sftp_upload(agent::op::SshPut{"web", old_file, 8 * 262'144}, entry, x.session, ops));
    // The new file stands beside the old one once the ready frame went out.
    bool ready = false;
    // Polls for up to 20 s. A frame that is not Ready leaves the flag false and the search goes
    // on.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !ready && std::chrono::steady_clock::now() < until;) {
        if (auto f = x.frames.second.try_recv(); f.has_value()) ready = std::holds_alternative<agent::frame::Ready>(*f);
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // These checks do not leave the test when they fail. A fatal one before `wait()` would destroy
    // `x` and `entry` while the task still uses them.
    EXPECT_TRUE(ready);
    EXPECT_EQ(part_files(files.path()), 1);
    EXPECT_EQ(sshd.kill_session_processes("sftp-server"), 1);
    // The program is dead before the first byte is offered, so the writes are what fails. Eight
    // pieces of 262,144 bytes make up the 2,097,152 declared, and the Eof rules out a stream that
    // broke off as the cause.
    for (int i = 0; i < 8; ++i) x.client.first.send(agent::client_frame::Data{piece});
    x.client.first.send(agent::client_frame::Eof{});
    auto status = uploading.wait();
    ASSERT_TRUE(status);
    ASSERT_FALSE(status->ok());
    // The message names the path the agent asked for, not that of the new file being written
    // beside it.
    EXPECT_TRUE(status->error().chain().starts_with("Writing " + old_file + " failed: ")) << status->error().chain();
    EXPECT_EQ(kelmo::ssh::test::read_file(old_file), "old");
    EXPECT_EQ(part_files(files.path()), 0);
    EXPECT_EQ(spools(ops), 0);
}

// Each frame's text is decoded in parts straight into the writes that carry
// it (87,380 symbols a part where the server takes 64 KiB writes): frames of
// every size around a part's edge arrive whole and in order, and a fault
// anywhere in a long text fails the upload as the whole text's decoder says.
TEST(AgentSftpUpload, LongFramesArriveWholeAndTheirFaultsReadAsTheDecoderSays) {
    kelmo::ssh::test::TempDir files;
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}, false});
    if (!sshd.ok()) GTEST_SKIP() << sshd.why_not();
    FakeOps ops(sshd.spec({ssh::KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt}}));
    const std::string target = files.path() + "/data.bin";
    // The bytes follow from index and seed alone, so each run sends the same data and a failure
    // can be repeated.
    const auto bytes_of = [](std::size_t n, unsigned seed) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
        return s;
    };

    std::string body;
    std::vector<agent::ClientFrame> frames;
    // A part of 87,380 symbols is 21,845 groups of four, or 65,535 bytes. The sizes sit at that
    // edge and its multiples: 131,070 is exactly two parts, 131,071 one byte more, and 196,607
    // three parts and two bytes. The tiny frames between them shift where the following bytes fall
    // in the writes.
    for (const std::size_t n : {1u, 65'534u, 65'535u, 65'536u, 2u, 131'070u, 131'071u, 3u, 262'144u, 196'607u}) {
        const std::string chunk = bytes_of(n, static_cast<unsigned>(frames.size()));
        body += chunk;
        frames.push_back(agent::client_frame::Data{core::base64_encode(chunk)});
    }
    frames.push_back(agent::client_frame::Eof{});
    agent::Entry entry;
    auto run = upload(ops, agent::op::SshPut{"web", target, body.size()}, frames, entry);
    ASSERT_TRUE(run.status && run.status->ok()) << run.status->error().chain();
    // A plain truth test keeps some 900 KB of binary data out of the failure message.
    EXPECT_TRUE(kelmo::ssh::test::read_file(target) == body) << "the remote file differs";

    const std::string text = core::base64_encode(bytes_of(262'144, 9));  // ends in "=="
    // Overwrites symbols without changing the length. With `B==` the last group holds one byte:
    // its second symbol gives two bits to that byte and leaves four unused, and `B`, value 1, sets
    // the lowest of them.
    const auto bent = [&](std::size_t at, std::string_view with) {
        std::string t = text;
        t.replace(at, with.size(), with);
        return t;
    };
    // The first part covers symbols 0 to 87,379, so `==` at 87,378 closes it with padding that
    // would be valid if the part stood alone. 3 * 87,380 - 1 is likewise the last symbol of the
    // third part. The text has 349,528 symbols, and cutting three leaves a single symbol in the
    // last group.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a stray symbol deep in the text", bent(200'001, "*")},
        {"padding at the end of the first part", bent(87'378, "==")},
        {"padding at the end of a later part", bent(3 * 87'380 - 1, "=")},
        {"a line feed after the padding", text + "\n"},
        {"unused bits set in the last symbol", bent(text.size() - 3, "B==")},
        {"a text cut inside a group", text.substr(0, text.size() - 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kelmo::ssh::test::write_file(target, "old");
        // The expected message is taken from decoding the text in one go. An offset found in a
        // later part therefore has to be reported from the start of the whole text, not of the
        // part.
        const auto verdict = core::base64_decode(c.text);
        ASSERT_FALSE(verdict.ok());
        agent::Entry bad_entry;
        // The faultless text goes first, so there is already data for the new file when the fault
        // turns up, and the offset in the message must not count the earlier frame.
        auto bad = upload(ops, agent::op::SshPut{"web", target, 262'144},
                          {agent::client_frame::Data{text}, agent::client_frame::Data{c.text}, agent::client_frame::Eof{}},
                          bad_entry);
        ASSERT_TRUE(bad.status && !bad.status->ok());
        EXPECT_EQ(bad.status->error().chain(), verdict.error().message());
        EXPECT_EQ(kelmo::ssh::test::read_file(target), "old");
        EXPECT_EQ(part_files(files.path()), 0);
    }
}

}  // namespace
}  // namespace kelmo::app
