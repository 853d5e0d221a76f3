#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "core/channel.h"
#include "core/sleep.h"
#include "ssh/canned_sftp.h"
#include "ssh/sftp/sftp_entry.h"
#include "ssh/sftp/sftp_transfer.h"
#include "ssh/sftp/upload_plan.h"
#include "ssh/sftp_fixture.h"

namespace kelmo::ssh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Progress = std::pair<uint64_t, uint64_t>;

// The same n and seed give the same bytes on every run, because the output of mt19937 is fixed by
// the standard. A failing comparison can therefore be repeated.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Every file below `root` as relative path -> content (folders as "/").
std::map<std::string, std::string> tree_of(const fs::path& root) {
    // The map sorts by path, so two trees compare equal whatever order the file system lists them
    // in. A link to a file appears with the content of its target, since both is_directory and
    // read_file follow links.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        out[rel] = it->is_directory() ? "/" : read_file(it->path());
    }
    return out;
}

// Takes what is queued at the moment and returns, which lets the cancel test call it repeatedly
// while a transfer is still running.
std::vector<Progress> drain(core::Receiver<Progress>& rx) {
    std::vector<Progress> out;
    while (auto p = rx.try_recv()) {
        if (!p.has_value()) break;
        out.push_back(*p);
    }
    return out;
}

TEST(UploadPlan, Cases) {
    TempDir t;
    const fs::path root = t.path();
    fs::create_directories(root / "logs/old");
    write_file(root / "logs/a.txt", "aa");
    write_file(root / "logs/old/b.txt", "bbb");
    // This link must be absent from the plan checked below: logs yields a.txt and old/b.txt and no
    // third file.
    fs::create_symlink(root / "logs/a.txt", root / "logs/link");
    write_file(root / "report.txt", "r");
    fs::create_directory(root / "empty");

    auto plan = plan_upload({}, "/srv");
    ASSERT_TRUE(plan.ok());
    EXPECT_TRUE(plan->files.empty() && plan->folders.empty());

    // Both spellings of the remote folder must give one slash before the name, so neither
    // "/home/user//report.txt" nor "/home/userreport.txt" can pass.
    for (const char* folder : {"/home/user/", "/home/user"}) {
        plan = plan_upload({root / "report.txt"}, folder);
        ASSERT_TRUE(plan.ok());
        ASSERT_EQ(plan->files.size(), 1u);
        EXPECT_EQ(plan->files[0].remote, "/home/user/report.txt");
        EXPECT_EQ(plan->files[0].size, 1u);
        EXPECT_TRUE(plan->folders.empty());
    }
    plan = plan_upload({root / "report.txt"}, "");
    EXPECT_EQ(plan->files[0].remote, "/report.txt");

    // A folder named with a trailing slash is that folder.
    plan = plan_upload({root / "logs/", root / "empty"}, "/srv");
    ASSERT_TRUE(plan.ok()) << plan.error().chain();
    // The order matters as well as the content: /srv/logs must come before /srv/logs/old, because
    // a remote folder can be made only once its parent exists. The empty folder is listed too,
    // although no file would lead to it.
    EXPECT_EQ(plan->folders, (std::vector<std::string>{"/srv/logs", "/srv/logs/old", "/srv/empty"}));
    std::vector<std::string> remotes;
    for (const auto& f : plan->files) remotes.push_back(f.remote);
    EXPECT_EQ(remotes, (std::vector<std::string>{"/srv/logs/a.txt", "/srv/logs/old/b.txt"}));

    // The root has no last path component to use as a remote name, so planning fails before any
    // file is looked at.
    auto root_fail = plan_upload({"/"}, "/srv");
    ASSERT_FALSE(root_fail.ok());
    EXPECT_EQ(root_fail.error().message(), "/ has no usable name");
    auto missing = plan_upload({root / "nothere"}, "/srv");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain(), "Cannot read " + (root / "nothere").string() + ": No such file or directory");
}

TEST(SftpTransfer, NamesAndNumbering) {
    // Entry names are held to a stricter rule than names the user picked: "c:d" and "b\s" fail
    // here, while the same characters pass is_local_item_name below. Three dots are an ordinary
    // name; one or two are not.
    for (const char* bad : {"", ".", "..", "a/b", "../evil", "c:d", "b\\s"}) EXPECT_FALSE(is_plain_entry_name(bad)) << bad;
    for (const char* good : {"a", ".hidden", "...", "a b"}) EXPECT_TRUE(is_plain_entry_name(good)) << good;
    // What the user picks keeps the names this system allows.
    for (const char* good : {"a", ".hidden", "...", "10:30.log", "b\\s"}) EXPECT_TRUE(is_local_item_name(good)) << good;
    // The explicit length 3 keeps the embedded NUL. Built from the bare literal, the string would
    // end at the NUL and become "a", which is a valid name.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/", std::string("a\0b", 3)})
        EXPECT_FALSE(is_local_item_name(bad)) << bad;
    // The number goes before the extension, so report.txt stays a .txt file; a name without an
    // extension gets it at the end.
    EXPECT_EQ(numbered_name("/d/report.txt", 2), fs::path("/d/report (2).txt"));
    EXPECT_EQ(numbered_name("/d/folder", 1), fs::path("/d/folder (1)"));
}

// At most four copies at once; the fifth starts only after one ended.
std::atomic<int> g_running{0}, g_peak{0}, g_started{0};
// The copy size serves twice, as the milliseconds to sleep and as the bytes reported, so a test
// sets the timing of a copy through its size. The remote name "fail" selects the failing result.
// The session is not used, which is why the callers can pass nullptr.
core::Task<Status> slow_copy(std::shared_ptr<SftpSession>, std::shared_ptr<TransferProgress> progress, FileCopy copy) {
    const int now = ++g_running;
    ++g_started;
    int peak = g_peak.load();
    // Raises g_peak to now unless another copy has already stored a higher value. A failed
    // exchange reloads peak, so the loop ends either with the store done or with peak at least as
    // large as now.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    co_await core::sleep_for(std::chrono::milliseconds(copy.size));
    progress->add(copy.size);
    // Counted down before the result is chosen, so a failing copy leaves the running count as
    // well.
    --g_running;
    if (copy.remote == "fail") co_return Error("copy failed");
    co_return Status{};
}

TEST(SftpTransfer, RunTransfersBoundsAndFirstFailure) {
    g_running = 0;
    g_peak = 0;
    g_started = 0;
    auto channel = core::channel<Progress>();
    auto progress = std::make_shared<TransferProgress>(channel.first, 0);
    std::vector<FileCopy> copies;
    // Nine copies of 20 to 28 ms overlap enough to fill the slots. A peak below 4 would mean they
    // are not run side by side, and one above 4 that the bound is broken.
    for (int i = 0; i < 9; ++i) copies.push_back(FileCopy{"l", "r", uint64_t(20 + i)});
    auto st = core::block_on(run_transfers(nullptr, progress, copies, &slow_copy));
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(g_peak.load(), 4);
    EXPECT_EQ(g_started.load(), 9);

    // Four long copies hold the slots: the fifth cannot start before one ends.
    g_started = 0;
    copies.clear();
    for (int i = 0; i < 4; ++i) copies.push_back(FileCopy{"l", "r", 300});
    copies.push_back(FileCopy{"l", "r", 1});
    // Spawned instead of block_on, because the count has to be read while the copies run. At 100
    // ms the four 300 ms copies are still asleep, so 4 must have started; after wait the 1 ms copy
    // makes it 5.
    auto handle = core::spawn(core::background_executor(), run_transfers(nullptr, progress, copies, &slow_copy));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_started.load(), 4);
    handle.wait();
    EXPECT_EQ(g_started.load(), 5);

    // The first failure ends it; copies not yet started never start.
    g_started = 0;
    copies.clear();
    copies.push_back(FileCopy{"l", "fail", 5});
    // The failing copy ends after 5 ms while three 200 ms copies still hold their slots. The freed
    // slot must not be given to a fifth copy, so the started count stays at 4 out of 9.
    for (int i = 0; i < 8; ++i) copies.push_back(FileCopy{"l", "r", 200});
    st = core::block_on(run_transfers(nullptr, progress, copies, &slow_copy));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "copy failed");
    EXPECT_EQ(g_started.load(), 4);
}

TEST(SftpTransfer, TreesBothWaysByteExact) {
    SftpSshd s;
    // The macro skips by returning from the enclosing function, so it has to stand in the test
    // body itself and before the first use of the server.
    KELMO_REQUIRE_SSHD(s.sshd);
    TempDir local, remote, back;
    const fs::path src = fs::path(local.path()) / "tree";
    fs::create_directories(src / "sub/deeper");
    fs::create_directories(src / "emptydir");
    // The sizes cover a file that ends 17 bytes past a whole number of MiB, one of exactly 256
    // KiB, a tiny one with a CR LF that must survive unchanged, and an empty one that must still
    // be created.
    write_file(src / "big.bin", random_bytes(3 * 1024 * 1024 + 17, 1));
    write_file(src / "sub/small.txt", "small\r\n");
    write_file(src / "sub/deeper/zero", "");
    write_file(src / "one.bin", random_bytes(256 * 1024, 2));
    fs::create_symlink(src / "one.bin", src / "link");

    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto session = pair->first;

    auto up = core::channel<Progress>();
    auto st = core::block_on(upload_local_paths(session, {src}, remote.path() + "/", up.first));
    ASSERT_TRUE(st.ok()) << st.error().chain();
    auto expected = tree_of(src);
    // The upload leaves links out, while tree_of reads through them, so the entry has to go before
    // the trees are compared.
    expected.erase("link");
    EXPECT_EQ(tree_of(fs::path(remote.path()) / "tree"), expected);
    auto ups = drain(up.second);
    ASSERT_FALSE(ups.empty());
    // 3145745 bytes for big.bin, 7 for small.txt and 262144 for one.bin make 3407896. The empty
    // file adds nothing, and following the link would add another 262144.
    const uint64_t total = 3 * 1024 * 1024 + 17 + 7 + 256 * 1024;
    EXPECT_EQ(ups.front(), Progress(0, total));
    EXPECT_EQ(ups.back().first, total);

    // Uploading again reuses the folders.
    st = core::block_on(upload_local_paths(session, {src}, remote.path(), up.first));
    EXPECT_TRUE(st.ok()) << st.error().chain();

    // Down again, a folder job and a file job; a taken name gets the next free one.
    write_file(fs::path(back.path()) / "one.bin", "mine");
    auto down = core::channel<Progress>();
    std::vector<TransferJob> jobs{TransferJob{remote.path() + "/tree/", fs::path(back.path()) / "tree", true},
                                  TransferJob{remote.path() + "/tree/one.bin", fs::path(back.path()) / "one.bin", false}};
    st = core::block_on(download_remote_dir(session, jobs, down.first));
    ASSERT_TRUE(st.ok()) << st.error().chain();
    // The folder job finds no "tree" in back and keeps its name, whereas one.bin is already taken
    // there: the old file must keep "mine" and the download must land in "one (1).bin".
    EXPECT_EQ(tree_of(fs::path(back.path()) / "tree"), expected);
    EXPECT_EQ(read_file(fs::path(back.path()) / "one.bin"), "mine");
    EXPECT_EQ(read_file(fs::path(back.path()) / "one (1).bin"), expected["one.bin"]);

    // A picked file whose name holds ":" or "\" comes down under that name.
    for (const char* odd : {"10:30.log", "back\\slash"}) {
        // The name doubles as the content, so reading it back shows that the right remote file
        // arrived.
        write_file(fs::path(remote.path()) / odd, odd);
        st = core::block_on(download_remote_dir(
            session, {TransferJob{remote.path() + "/" + odd, fs::path(back.path()) / odd, false}}, down.first));
        ASSERT_TRUE(st.ok()) << st.error().chain();
        EXPECT_EQ(read_file(fs::path(back.path()) / odd), odd);
    }

    // An upload onto a file where a folder should go fails with the folder's text.
    TempDir clash;
    write_file(fs::path(clash.path()) / "tree", "a file");
    st = core::block_on(upload_local_paths(session, {src}, clash.path(), up.first));
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().chain().starts_with("Cannot create directory " + clash.path() + "/tree: ")) << st.error().chain();

    // A download whose remote file cannot be opened leaves nothing behind; a top-level ".." is refused.
    TempDir none;
    st = core::block_on(download_remote_dir(session, {TransferJob{"/no/such", fs::path(none.path()) / "x", false}},
                                            down.first));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().chain(), "Cannot open /no/such: No such file");
    EXPECT_TRUE(fs::is_empty(none.path()));
    st = core::block_on(download_remote_dir(session, {TransferJob{remote.path(), fs::path(none.path()) / "..", true}},
                                            down.first));
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(fs::is_empty(none.path()));
}

TEST(SftpTransfer, CancelledDownloadLeavesNoTarget) {
    SftpSshd s;
    KELMO_REQUIRE_SSHD(s.sshd);
    TempDir remote, local;
    fs::create_directories(fs::path(remote.path()) / "tree/sub");
    // Six files of 8 MiB make 48 MiB, enough that the download is still under way when its first
    // bytes are noticed.
    for (int i = 0; i < 6; ++i)
        write_file(fs::path(remote.path()) / "tree/sub" / ("f" + std::to_string(i)), random_bytes(8 * 1024 * 1024, i));
    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto progress = core::channel<Progress>();
    auto rx = std::move(progress.second);
    auto handle = core::spawn(core::background_executor(),
                              download_remote_dir(pair->first, {TransferJob{remote.path() + "/tree",
                                                                            fs::path(local.path()) / "tree", true}},
                                                  progress.first));
    // Wait for bytes to move, then cancel.
    bool moved = false;
    // Polls for at most 400 times 5 ms of sleep, about two seconds. The cancel must come after
    // data has moved, otherwise an empty folder would prove nothing about clean-up.
    for (int i = 0; i < 400 && !moved; ++i) {
        std::this_thread::sleep_for(5ms);
        for (auto p : drain(rx)) moved = moved || p.first > 0;
    }
    ASSERT_TRUE(moved);
    handle.abort();
    // The pause gives the cancelled work time to remove what it had written. After it, neither the
    // target nor a partial copy under another name may remain in local.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(fs::is_empty(local.path())) << tree_of(local.path()).size();
}

TEST(SftpTransfer, HostileNamesStayInsideTheTarget) {
    TempDir files;
    write_file(files.path() + "/canned.py", canned_sftp_script());
    // The extra line goes to the top of the server's configuration, so an sftp request starts the
    // script.
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/bin/python3 " + files.path() + "/canned.py"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    auto pair = connect(sshd.spec({user_key(sshd)}));
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    TempDir outer;
    // The target lies two levels below outer, so a name that climbs one or two folders still lands
    // where tree_of(outer) sees it and adds a key the expected map lacks.
    const fs::path target = fs::path(outer.path()) / "inside" / "target";
    fs::create_directories(target.parent_path());
    auto progress = core::channel<Progress>();
    auto st = core::block_on(download_remote_dir(pair->first, {TransferJob{"/x", target, true}}, progress.first));
    ASSERT_TRUE(st.ok()) << st.error().chain();
    auto tree = tree_of(outer.path());
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"inside", "/"},
                                                        {"inside/target", "/"},
                                                        {"inside/target/ok.txt", "hello"},
                                                        {"inside/target/sub", "/"},
                                                        {"inside/target/sub/inner.txt", "hello"}}));
    // A top-level "../evil" never gets written.
    st = core::block_on(download_remote_dir(pair->first, {TransferJob{"/x/../evil", target / ".." / "..", false}},
                                            progress.first));
    EXPECT_FALSE(st.ok());
}

// Replies split at any byte (their heads too), long and short, some shorter
// than asked, before and after the client reuses reply buffers: the file still
// arrives whole and in order.
TEST(SftpTransfer, FragmentedAndShortRepliesArriveByteExact) {
    TempDir files, local;
    write_file(files.path() + "/fragmented.py", fragmented_sftp_script());
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/bin/python3 " + files.path() + "/fragmented.py"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    auto pair = connect(sshd.spec({user_key(sshd)}));
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    std::string expected;
    // Each 4-byte group holds its own index, high byte first: k = 258 gives 00 00 01 02. A block
    // that is lost, repeated or moved therefore changes the bytes. The loop gives 1310721 groups,
    // and the extra byte makes 5242885, so the length is not a multiple of 4.
    for (uint32_t k = 0; k < 5 * 262144 + 1; ++k) {
        for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<char>(k >> shift));
    }
    expected.push_back('\x01');
    auto progress = core::channel<Progress>();
    const fs::path target = fs::path(local.path()) / "f";
    auto st = core::block_on(download_remote_dir(pair->first, {TransferJob{"/f", target, false}}, progress.first));
    ASSERT_TRUE(st.ok()) << st.error().chain();
    const std::string got = read_file(target);
    // The sizes must match before std::mismatch runs, since it is given no end for expected.
    // Comparing with == inside EXPECT_TRUE makes a failure print an offset instead of two 5 MiB
    // strings.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "first difference at "
                                 << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
    auto seen = drain(progress.second);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, expected.size());
}

}  // namespace
}  // namespace kelmo::ssh::test
