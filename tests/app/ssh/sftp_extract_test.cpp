// Unpacking archives of the SFTP listing on the server: target names, the
// error line shown, the demo browser, and real tar, gzip and failing runs
// over a loopback sshd.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/ssh/sftp/sftp_extract.h"
#include "ssh/sftp_fixture.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;

// Fills in just the name and the folder flag, all that the target names depend on here. An entry
// counts as a file unless the caller says otherwise.
ssh::SftpEntry named(std::string name, bool dir = false) {
    ssh::SftpEntry e;
    e.name = std::move(name);
    e.is_dir = dir;
    return e;
}

TEST(SftpExtract, TargetNamesAndFailureLines) {
    // In `two` a folder holds "backup" and a plain file holds "backup 2". Both kinds block a name,
    // so backup.tgz moves on to "backup 3".
    const std::vector<ssh::SftpEntry> none, one{named("backup", true)}, two{named("backup", true), named("backup 2")};
    const struct {
        const char* name;
        const std::vector<ssh::SftpEntry>* listing;
        // Empty when there is nothing to extract to: readme.txt has no archive suffix, and ".gz"
        // and ".tar" leave no name once theirs is cut off.
        std::optional<std::string> target;
    } targets[] = {
        {"backup.TAR.GZ", &none, "backup"}, {"backup.tar.gz", &one, "backup 2"}, {"backup.tgz", &two, "backup 3"},
        {"notes.gz", &none, "notes"},       {".gz", &none, std::nullopt},        {".tar", &none, std::nullopt},
        {"site.zip", &none, "site"},        {"readme.txt", &none, std::nullopt},
    };
    for (const auto& c : targets) EXPECT_EQ(extraction_target(named(c.name), *c.listing), c.target) << c.name;

    // The last line with visible text is shown, trimmed: the first case skips two blank lines at
    // the end and drops the spaces around "tar: bad header". Text of nothing but white space gets
    // the fixed sentence instead.
    const struct {
        const char* err;
        const char* shown;
    } lines[] = {{"first\n  tar: bad header  \n\n \n", "tar: bad header"},
                 {"", "it exited with an error"},
                 {" \n\t\n", "it exited with an error"},
                 {"only line", "only line"}};
    for (const auto& l : lines) EXPECT_EQ(extract_failure_text(l.err), l.shown) << l.err;
}

class SftpExtractTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1000, 700});
        subscription = t->app().subscribe_raw(ws.id(), typeid(SshNotice), [this](const void* e) {
            // The cast relies on the subscription being for typeid(SshNotice), as the event
            // arrives as an untyped pointer.
            notices.push_back(static_cast<const SshNotice*>(e)->text);
        });
    }
    // Passes an entry built from the name alone, not one looked up in the listing, so each test
    // must list the archive and its neighbours itself.
    void extract(const std::string& name) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            extract_sftp_archive(s, named(name), cx);
            return 0;
        });
    }
    // Looks at the newest notice only, so wait for the last one a run raises; an earlier one may
    // already be followed by another. Returns false after 30 seconds.
    bool wait_notice(const std::string& text) {
        return t->run_until([&] { return !notices.empty() && notices.back() == text; }, 30s);
    }
    std::vector<std::string> notices;
    // Declared after `notices` so that it is destroyed first: the callback writes into that
    // vector.
    Subscription subscription;
};

TEST_F(SftpExtractTest, DemoBrowserShowsTheNewEntryOnly) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(1, "demo");
        s.sftp->demo = true;
        s.sftp->path = "/home/deploy";
        // "release" is taken, so its archive goes to "release 2", while "notes" is still free for
        // notes.gz.
        s.sftp->entries = {named("release"), named("release.tar.gz"), named("notes.gz")};
        return 0;
    });
    extract("release.tar.gz");
    // The demo browser reports within the call, so the notice is read without waiting.
    EXPECT_EQ(notices.back(), "Extracted to release 2");
    extract("notes.gz");
    EXPECT_EQ(notices.back(), "Extracted to notes");
    const auto& entries = read().sftp->entries;
    // Three entries at the start and one from each of the two runs. The later run's entry stands
    // in front of the earlier one's.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "notes");
    EXPECT_FALSE(entries[0].is_dir) << "gzip unpacks into a file";
    EXPECT_EQ(entries[1].name, "release 2");
    EXPECT_TRUE(entries[1].is_dir);
    EXPECT_EQ(entries[1].permissions, "drwxr-xr-x");
    // Each run replaces the selection: "release 2" is no longer selected.
    EXPECT_EQ(read().sftp->selected, (std::unordered_set<std::string>{"notes"}));

    // A real browser without a session runs nothing.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp->demo = false;
        return 0;
    });
    extract("release.tar.gz");
    EXPECT_EQ(notices.back(), "Extract failed: SFTP isn't connected");
}

TEST_F(SftpExtractTest, UnpacksOnTheServerBesideTheArchive) {
    ssh::test::SftpSshd server;
    KELMO_REQUIRE_SSHD(server.sshd);
    auto pair = ssh::test::connect(server.spec());
    ASSERT_TRUE(pair) << pair.error().chain();
    // The server is this machine: a folder with a quote in its name, an archive, a gzip file and a broken archive.
    ssh::test::TempDir root;
    const std::filesystem::path dir = std::filesystem::path(root.path()) / "it's here";
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "pack");
    std::ofstream(dir / "src" / "a.txt") << "alpha\n";
    std::ofstream(dir / "plain.txt") << "gamma\n";
    // The folder name contains a single quote, so the command wraps it in double quotes. `gzip -k`
    // keeps plain.txt, which leaves that name taken for the later run.
    ASSERT_EQ(std::system(("cd \"" + dir.string() + "\" && tar -czf pack.tar.gz -C src a.txt && gzip -k plain.txt && "
                           "printf 'not a tar' > broken.tar")
                              .c_str()),
              0);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(1, "loop");
        s.sftp->session = pair->first;
        s.sftp->path = dir.string();
        // Set by hand, as no folder has been listed yet. "pack" and "plain.txt" must be in it for
        // the runs below to choose "pack 2" and "plain.txt 2".
        s.sftp->entries = {named("pack", true), named("pack.tar.gz"), named("plain.txt"), named("plain.txt.gz"),
                           named("broken.tar")};
        return 0;
    });

    extract("pack.tar.gz");
    // The progress notice is raised within the call; the outcome follows once the server's command
    // has ended.
    EXPECT_EQ(notices.back(), "Extracting pack.tar.gz\u2026");
    ASSERT_TRUE(wait_notice("Extracted to pack 2")) << notices.back();
    std::ifstream a(dir / "pack 2" / "a.txt");
    std::string text;
    std::getline(a, text);
    EXPECT_EQ(text, "alpha");
    EXPECT_EQ(read().sftp->selected, (std::unordered_set<std::string>{"pack 2"}));

    extract("plain.txt.gz");
    ASSERT_TRUE(wait_notice("Extracted to plain.txt 2")) << notices.back();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "plain.txt 2"));

    // A failed run shows the server's last error line and leaves no empty folder behind.
    extract("broken.tar");
    // Matches the start only, since the rest is the wording of the server's tar.
    ASSERT_TRUE(t->run_until([&] { return notices.back().rfind("Extract failed: ", 0) == 0; }, 30s)) << notices.back();
    // The fixed sentence would mean that tar's error output never reached the notice.
    EXPECT_NE(notices.back(), "Extract failed: it exited with an error");
    EXPECT_FALSE(std::filesystem::exists(dir / "broken"));
}

// A server without unzip unpacks a zip with python3, else with bsdtar, else says so and leaves no folder.
TEST_F(SftpExtractTest, ZipFallsBackToPythonThenBsdtar) {
    namespace fs = std::filesystem;
    ssh::test::TempDir root;
    const fs::path bin = fs::path(root.path()) / "bin", dir = fs::path(root.path()) / "files";
    fs::create_directories(bin);
    fs::create_directories(dir / "src");
    std::ofstream(dir / "src" / "a.txt") << "alpha\n";
    // Run inside src so that the archive holds a.txt without a folder before it.
    ASSERT_EQ(std::system(("cd '" + dir.string() + "/src' && zip -q ../z.zip a.txt").c_str()), 0) << "zip is needed";
    ssh::test::SftpServerFiles files;
    // The session's PATH holds only the tools each case links in; its HOME has no shell start-up files (sshd
    // keeps the first SetEnv line only).
    fs::create_directories(fs::path(root.path()) / "home");
    ssh::test::Sshd sshd(ssh::test::Sshd::Options{
        {files.subsystem_line(), "SetEnv PATH=" + bin.string() + " HOME=" + root.path() + "/home"}, false});
    KELMO_REQUIRE_SSHD(sshd);
    auto pair = ssh::test::connect(sshd.spec({ssh::test::user_key(sshd)}));
    ASSERT_TRUE(pair) << pair.error().chain();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(1, "loop");
        s.sftp->session = pair->first;
        s.sftp->path = dir.string();
        s.sftp->entries = {named("z.zip")};
        return 0;
    });
    // `command -v` belongs to the shell, hence `sh -c`. A tool that isn't installed gives an empty
    // path, which the loop below reports by name.
    const auto which = [](const char* tool) {
        const auto found = ssh::test::run_program({"sh", "-c", std::string("command -v ") + tool});
        std::string path = found.output;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
        return fs::path(path);
    };
    const fs::path python = fs::exists("/usr/bin/python3") ? fs::path("/usr/bin/python3") : which("python3");
    const struct {
        const char* name;
        // Link name and target of each tool added to the session's PATH for this case.
        std::vector<std::pair<const char*, fs::path>> tools;
        const char* shown;
        bool unpacked;
    } cases[] = {
        {"python3", {{"python3", python}}, "Extracted to z", true},
        {"bsdtar", {{"bsdtar", which("bsdtar")}}, "Extracted to z", true},
        {"none", {}, "Extract failed: No unzip, python3 or bsdtar on the server", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the links, not the programs they point to. One session serves all cases: its
        // PATH stays the same and only the folder's content changes.
        fs::remove_all(bin);
        fs::create_directories(bin);
        // Linked in for every case. unzip is left out so that the fallbacks are reached.
        for (const char* tool : {"sh", "mkdir", "rmdir"}) fs::create_symlink(which(tool), bin / tool);
        for (const auto& [tool, path] : c.tools) {
            ASSERT_FALSE(path.empty()) << tool << " is needed";
            fs::create_symlink(path, bin / tool);
        }
        // Left in place, the folder unpacked by the bsdtar case would fail the "none" case, which
        // expects no "z" on disk.
        fs::remove_all(dir / "z");
        // Each case starts from the archive alone: the last case's listing again, if still on its way, is dropped.
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            ++s.sftp->generation;
            // With "z" still listed, the next run would go to "z 2".
            s.sftp->entries = {named("z.zip")};
            return 0;
        });
        // Cleared before the run, as the first notice comes within the call. The count of two
        // below is then this case's progress notice and its outcome.
        notices.clear();
        extract("z.zip");
        ASSERT_TRUE(t->run_until([&] { return notices.size() == 2; }, 30s));
        EXPECT_EQ(notices.back(), c.shown);
        std::ifstream a(dir / "z" / "a.txt");
        std::string text;
        std::getline(a, text);
        // If nothing was unpacked the file doesn't open and the text stays empty.
        EXPECT_EQ(text, c.unpacked ? "alpha" : "");
        EXPECT_EQ(fs::exists(dir / "z"), c.unpacked) << "a failed run leaves no empty folder";
    }
}

}  // namespace
}  // namespace kelmo::app::test
