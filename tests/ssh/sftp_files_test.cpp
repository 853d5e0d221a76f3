/*
 * Drives the remote file operations (make, rename, delete, read, save, extract, run a command)
 * through a real sshd on this machine, and checks both the returned result and what is left on
 * disk. The server works on local temporary folders, so a test can prepare a tree and inspect it
 * with std::filesystem while the operation itself goes over SFTP or a remote command. In the
 * server tests the sshd is started and required first, connect() then gives a pair whose first
 * member is the session, and run() blocks until one task ends. Error texts are compared through
 * chain(), which joins the failed action and its cause. Only the archive-name and quoting test
 * needs no server.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "core/shell_word.h"
#include "ssh/sftp/remote_command.h"
#include "ssh/sftp/remote_file.h"
#include "ssh/sftp/sftp_file_ops.h"
#include "ssh/sftp_fixture.h"

namespace kelmo::ssh::test {
namespace {

namespace fs = std::filesystem;

// The requests sftp-server logged that change or list things, in order.
std::vector<std::string> requests_in(const std::string& log, const std::string& under) {
    // Turns each matching log line into a verb plus the path below `under`. With `under` = /tmp/a,
    // the line remove name "/tmp/a/x" becomes "remove /x", and opendir "/tmp/a" becomes "opendir "
    // with a trailing blank, because nothing is left of the path. Mkdir and rename requests don't
    // match the pattern, so setup steps stay out of the result.
    std::vector<std::string> out;
    std::istringstream in(log);
    static const std::regex line(R"re((opendir|remove name|rmdir name) "([^"]*)")re");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        // For "opendir" find() gives npos and the whole word is kept; "remove name" and "rmdir
        // name" are cut at the blank.
        if (std::regex_search(l, m, line) && m[2].str().starts_with(under))
            out.push_back(m[1].str().substr(0, m[1].str().find(' ')) + " " + m[2].str().substr(under.size()));
    }
    return out;
}

TEST(SftpFileOps, MkdirRenameAndDeleteOrder) {
    SftpSshd s;
    KELMO_REQUIRE_SSHD(s.sshd);
    TempDir t;
    const fs::path a = fs::path(t.path()) / "a";
    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto session = pair->first;

    ASSERT_TRUE(run(create_remote_dir(session, a.string())).ok());
    // The folder now exists, so the second call must fail. SFTP version 3 has no status for
    // "already exists", which is why the expected cause is the general "Failure".
    auto again = run(create_remote_dir(session, a.string()));
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().chain().starts_with("Cannot create directory " + a.string() + ": Failure")) << again.error().chain();

    // x, b/y, z, c/w, plus a link to a folder outside that must survive.
    TempDir outside;
    write_file(fs::path(outside.path()) / "keep", "k");
    fs::create_directories(a / "b");
    fs::create_directories(a / "c");
    for (const char* f : {"x", "b/y", "z", "c/w"}) write_file(a / f, f);
    // The link is a trap for a delete that follows links: it must be removed as a plain name, and
    // the folder it points to must keep its file.
    fs::create_symlink(outside.path(), a / "l");

    ASSERT_TRUE(run(rename_remote_path(session, (a / "z").string(), (a / "z2").string())).ok());
    EXPECT_TRUE(fs::exists(a / "z2"));
    auto bad = run(rename_remote_path(session, (a / "none").string(), (a / "n2").string()));
    ASSERT_FALSE(bad.ok());
    // A failed rename names both paths, since either of them could be the cause.
    EXPECT_EQ(bad.error().chain(),
              "Cannot rename " + (a / "none").string() + " to " + (a / "n2").string() + ": No such file");

    // The flag in DeleteItem tells a folder, which is deleted with its whole tree, from a single
    // file.
    auto st = run(delete_remote_paths(session, {DeleteItem{a.string(), true}}));
    ASSERT_TRUE(st.ok()) << st.error().chain();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(fs::path(outside.path()) / "keep"));

    // The server log holds the order: files at once, subfolders in reverse listing order, each folder after its tree.
    auto reqs = requests_in(s.files.log(), a.string());
    // front() and back() below need at least one request, so an empty log has to end the test
    // here.
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.front(), "opendir ");
    EXPECT_EQ(reqs.back(), "rmdir ");
    // Whatever order the listing came in, every subfolder's tree is removed before its own rmdir and before a's.
    auto pos = [&](const std::string& r) { return std::find(reqs.begin(), reqs.end(), r) - reqs.begin(); };
    // An absent request gets the position reqs.size(), which is less than no other position, so a
    // missing left-hand request fails its comparison.
    EXPECT_LT(pos("remove /b/y"), pos("rmdir /b"));
    EXPECT_LT(pos("remove /c/w"), pos("rmdir /c"));
    EXPECT_LT(pos("opendir /b"), pos("remove /b/y"));
    // Files directly in a folder go before any subfolder is opened. The link counts as such a
    // file, which the next check shows.
    EXPECT_LT(pos("remove /x"), pos("opendir /b"));
    EXPECT_LT(pos("remove /l"), pos("opendir /c"));
    // Three opendir (a, b, c), five remove (x, z2, l, b/y, c/w) and three rmdir make 11. An
    // opendir through the link would add a twelfth.
    EXPECT_EQ(reqs.size(), 11u) << ::testing::PrintToString(reqs);
}

TEST(SftpFileOps, RefusedRemoveStopsTheDelete) {
    // The argument reaches sftp-server through the wrapper script. -P makes it refuse the named
    // request, here remove, while opendir and rmdir still work.
    SftpSshd s("-P remove");
    KELMO_REQUIRE_SSHD(s.sshd);
    TempDir t;
    const fs::path a = fs::path(t.path()) / "a";
    fs::create_directories(a / "sub");
    write_file(a / "x", "x");
    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto st = run(delete_remote_paths(pair->first, {DeleteItem{(a / "x").string(), false}, DeleteItem{(a / "sub").string(), true}}));
    ASSERT_FALSE(st.ok());
    // The status name, then the server's own words, even where they repeat it.
    EXPECT_EQ(st.error().chain(), "Cannot delete " + (a / "x").string() + ": Permission denied");
    // The server would have allowed this folder's rmdir, so its survival shows that the list is
    // worked through in order and ends at the first refusal.
    EXPECT_TRUE(fs::exists(a / "sub"));
}

TEST(SftpRemoteFile, ReadLimitsAndSaves) {
    SftpSshd s;
    KELMO_REQUIRE_SSHD(s.sshd);
    TempDir t;
    const fs::path dir = t.path();
    // The two sizes sit on either side of the limit: one file just fits, the other is a single
    // byte too long.
    write_file(dir / "exact", std::string(kTextPreviewLimit, 'a'));
    write_file(dir / "over", std::string(kTextPreviewLimit + 1, 'b'));
    write_file(dir / "empty", "");
    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto session = pair->first;

    auto exact = run(read_remote_file(session, (dir / "exact").string(), kTextPreviewLimit));
    ASSERT_TRUE(exact.ok()) << exact.error().chain();
    // At exactly the limit the whole file comes back and nothing marks it as longer.
    EXPECT_EQ(exact->bytes.size(), kTextPreviewLimit);
    EXPECT_EQ(exact->size, kTextPreviewLimit);
    // One byte past the limit tells a longer file, whatever its size says.
    auto over = run(read_remote_file(session, (dir / "over").string(), kTextPreviewLimit));
    ASSERT_TRUE(over.ok());
    // A caller can tell a file that is too long by bytes.size() > limit, so the extra byte must
    // not be trimmed away.
    EXPECT_EQ(over->bytes.size(), kTextPreviewLimit + 1);
    EXPECT_EQ(over->size, kTextPreviewLimit + 1);
    auto empty = run(read_remote_file(session, (dir / "empty").string(), kTextPreviewLimit));
    // An empty file is a success with no bytes, distinct from the missing file below, which is an
    // error.
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->bytes.empty());
    auto missing = run(read_remote_file(session, (dir / "none").string(), kTextPreviewLimit));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain(), "Cannot open " + (dir / "none").string() + ": No such file");

    // A save keeps CR LF and the file's mode, and leaves no sibling behind.
    write_file(dir / "conf", "old\n");
    ::chmod((dir / "conf").c_str(), 0640);
    const std::string text = "a: 1\r\nb: 2\r\n";
    auto saved = run(write_remote_file(session, (dir / "conf").string(), text));
    ASSERT_TRUE(saved.ok()) << saved.error().chain();
    EXPECT_EQ(read_file(dir / "conf"), text);
    struct stat st {};
    ::stat((dir / "conf").c_str(), &st);
    // The mask drops the file-type bits of st_mode but keeps setuid, setgid and sticky next to the
    // nine permission bits, so a save that added one of those would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Counts names that begin with ".conf". The saved file is "conf" without the dot and isn't
    // counted, so any hit is a leftover of the save.
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string().starts_with(".conf") ? 1 : 0;
    EXPECT_EQ(entries, 0);
    // Beyond one piece.
    const std::string big(700 * 1024 + 3, 'z');
    // The content is 716803 bytes. The odd 3 bytes mean that any piece size that is a multiple of
    // 1024 ends with a partial piece, which must be written as well.
    ASSERT_TRUE(run(write_remote_file(session, (dir / "big").string(), big)).ok());
    EXPECT_EQ(read_file(dir / "big"), big);

    // A folder that does not exist: "Cannot write".
    auto nowhere = run(write_remote_file(session, (dir / "no/such").string(), "x"));
    ASSERT_FALSE(nowhere.ok());
    EXPECT_TRUE(nowhere.error().chain().starts_with("Cannot write " + (dir / "no/such").string() + ": No such file"))
        << nowhere.error().chain();
}

TEST(SftpRemoteFile, ReadOnlyServerLeavesTheFileUnchanged) {
    // -R puts sftp-server in read-only mode, so the refusal comes from the server and not from the
    // file's permissions.
    SftpSshd s("-R");
    KELMO_REQUIRE_SSHD(s.sshd);
    TempDir t;
    const fs::path file = fs::path(t.path()) / "f";
    write_file(file, "unchanged");
    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto st = run(write_remote_file(pair->first, file.string(), "new"));
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().chain().starts_with("Cannot write " + file.string() + ": Permission denied")) << st.error().chain();
    // Read from the local disk: a refused save must not have emptied or shortened the file on its
    // way to the error.
    EXPECT_EQ(read_file(file), "unchanged");
}

// A file whose mode refuses the write: the server's refusal is said once. The sftp-server runs as
// "nobody" when the tests run as root, so that the mode bits count.
TEST(SftpRemoteFile, AReadOnlyFileIsRefusedWithItsCauseOnce) {
    // Declared before the sshd, so it is destroyed after it and the script exists for as long as
    // the server may start it.
    TempDir bin;
    const std::string script = bin.path() + "/sftp-as-user";
    const std::string server = "/usr/lib/openssh/sftp-server";
    // For root, setpriv switches user and group and clears the extra groups, so that none of
    // root's rights remain. The cd comes first because the unprivileged user may be unable to use
    // the folder the command starts in. With exec the server replaces the shell and talks to the
    // channel directly.
    write_file(script, ::geteuid() == 0 ? "#!/bin/sh\ncd /tmp && exec setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                              server + "\n"
                                        : "#!/bin/sh\nexec " + server + "\n");
    ::chmod(script.c_str(), 0755);
    // Sshd is used directly because SftpSshd would install its own wrapper script as the
    // subsystem.
    Sshd sshd(Sshd::Options{{"Subsystem sftp " + script}, false});
    KELMO_REQUIRE_SSHD(sshd);
    TempDir t;
    const fs::path file = fs::path(t.path()) / "readonly.txt";
    write_file(file, "keep me\n");
    ::chmod(file.c_str(), 0444);
    // The ids match those given to setpriv. As the server's user then owns the file, its owner
    // bits decide, and 0444 leaves them without write.
    if (::geteuid() == 0) {
        (void)::chown(t.path().c_str(), 65534, 65534);
        (void)::chown(file.c_str(), 65534, 65534);
    }
    auto pair = connect(sshd.spec({user_key(sshd)}));
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto st = run(write_remote_file(pair->first, file.string(), "z"));
    ASSERT_FALSE(st.ok());
    // The whole text is compared, not just its start, so a cause said twice would fail here.
    EXPECT_EQ(st.error().chain(), "Cannot write " + file.string() + ": Permission denied");
    EXPECT_EQ(read_file(file), "keep me\n");
}

TEST(SftpArchives, KindsAndQuoting) {
    struct Case {
        const char* name;
        std::optional<ArchiveKind> kind;
        const char* stem;
    };
    // Suffixes match in any letter case, the longest usable one wins, and something must remain as
    // the stem. ".tar.gz" has no stem as a tar archive, so it falls back to gzip with the stem
    // ".tar", while ".tgz" has no shorter suffix to fall back to. Plain .bz2 and .xz files are not
    // recognised.
    const Case cases[] = {
        {"Release.TAR.GZ", ArchiveKind::Tar, "Release"}, {".tar.gz", ArchiveKind::Gzip, ".tar"},
        {".tgz", std::nullopt, ""},                      {".tar", std::nullopt, ""},
        {"logs.tgz", ArchiveKind::Tar, "logs"},          {"logs.gz", ArchiveKind::Gzip, "logs"},
        {"data.tar", ArchiveKind::Tar, "data"},          {"photos.ZIP", ArchiveKind::Zip, "photos"},
        {"notes.bz2", std::nullopt, ""},                 {"image.xz", std::nullopt, ""},
        {".zip", std::nullopt, ""},                      {".gz", std::nullopt, ""},
        {"a.tar.zst", ArchiveKind::Tar, "a"},            {"b.tbz", ArchiveKind::Tar, "b"},
    };
    for (const auto& c : cases) {
        auto k = archive_kind(c.name);
        ASSERT_EQ(k.has_value(), c.kind.has_value()) << c.name;
        // The empty stem in the nullopt rows is a filler and is never compared.
        if (!k) continue;
        EXPECT_EQ(k->first, *c.kind) << c.name;
        EXPECT_EQ(k->second, c.stem) << c.name;
    }
    // An apostrophe can't stand inside single quotes, so the quotes are closed, an escaped one is
    // added and they are opened again.
    EXPECT_EQ(core::shell_quote("it's"), "'it'\\''s'");
    // The byte FF never occurs in UTF-8 and becomes U+FFFD (EF BF BD). The literals are split
    // before "b" because b is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(SftpArchives, ExtractOnTheServer) {
    SftpSshd s;
    KELMO_REQUIRE_SSHD(s.sshd);
    TempDir t;
    const fs::path dir = t.path();
    // Sources with apostrophes in their names.
    fs::create_directories(dir / "src");
    write_file(dir / "src/it's.txt", "payload");
    ASSERT_EQ(run_program({"tar", "-czf", (dir / "o'neil.tar.gz").string(), "-C", (dir / "src").string(), "it's.txt"}).status, 0);
    // With -a bsdtar picks the format from the file name's suffix, so this makes a real zip.
    ASSERT_EQ(run_program({"bsdtar", "-a", "-cf", (dir / "bob's.zip").string(), "-C", (dir / "src").string(), "it's.txt"}).status, 0);
    write_file(dir / "note's", "gz payload");
    ASSERT_EQ(run_program({"gzip", "-k", (dir / "note's").string()}).status, 0);
    // Extraction writes this same name again. If the original stayed, the content check would pass
    // without any extraction.
    fs::remove(dir / "note's");
    write_file(dir / "broken.zip", "not a zip");

    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto session = pair->first;
    // For tar and zip `dest` is a folder that receives the entries; for gzip it is the extracted
    // file itself, so `dest` and `check` are equal there.
    struct Job {
        const char* archive;
        const char* dest;
        const char* check;
        const char* content;
    };
    const Job jobs[] = {{"o'neil.tar.gz", "o'neil", "o'neil/it's.txt", "payload"},
                        {"bob's.zip", "bob's", "bob's/it's.txt", "payload"},
                        {"note's.gz", "note's", "note's", "gz payload"}};
    for (const auto& j : jobs) {
        auto kind = archive_kind(j.archive);
        ASSERT_TRUE(kind) << j.archive;
        // Both paths hold apostrophes and pass through the remote shell, so a path that isn't
        // quoted properly breaks the command.
        auto out = run(run_remote_command(session, extract_command(kind->first, (dir / j.archive).string(), (dir / j.dest).string())));
        ASSERT_TRUE(out.ok()) << out.error().chain();
        EXPECT_EQ(out->exit_status, 0u) << j.archive << ": " << out->stderr_text;
        EXPECT_EQ(read_file(dir / j.check), j.content) << j.archive;
    }
    auto out = run(run_remote_command(session, extract_command(ArchiveKind::Zip, (dir / "broken.zip").string(), (dir / "broken").string())));
    // The result is ok because the command ran; that the extraction failed shows only in its exit
    // status. The target folder must not be left behind either.
    ASSERT_TRUE(out.ok());
    EXPECT_NE(out->exit_status, 0u);
    EXPECT_FALSE(fs::exists(dir / "broken"));
}

// A command ended by a signal has no status, and standard error holds only what the command wrote.
TEST(SftpArchives, ASignalledCommandHasNoStatus) {
    SftpSshd s;
    KELMO_REQUIRE_SSHD(s.sshd);
    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    // $$ is the shell running the command, so it ends itself by SIGTERM after both lines are
    // written.
    auto out = run(run_remote_command(pair->first, "echo unpacking >&2; echo 'disk full' >&2; kill -TERM $$"));
    ASSERT_TRUE(out.ok()) << out.error().chain();
    EXPECT_EQ(out->exit_status, std::nullopt);
    EXPECT_EQ(out->stderr_text, "unpacking\ndisk full\n");
    // Runs on the same session, which must survive the signalled command. A nonzero exit is still
    // an ok result that carries the number.
    auto plain = run(run_remote_command(pair->first, "exit 3"));
    ASSERT_TRUE(plain.ok()) << plain.error().chain();
    EXPECT_EQ(plain->exit_status, 3u);
}

}  // namespace
}  // namespace kelmo::ssh::test
