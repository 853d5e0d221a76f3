/*
 * Checks how SFTP replies become error texts and listing entries, and then how sessions are opened
 * and folders listed against a real sshd. The first tests call the conversion, sorting and path
 * functions directly with tables of input and expected output, so they need no server. The later
 * ones connect, list a prepared local tree, and provoke failures before and after the session
 * exists. The last test opens SFTP on a terminal session's connection instead of making its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "ssh/sftp/sftp_entry.h"
#include "ssh/sftp_fixture.h"
#include "ssh/sftp/sftp_replies.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/wire.h"

namespace kelmo::ssh::test {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the entries, so comparing the names also checks the sorting.
std::vector<std::string> names_of(const std::vector<SftpEntry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.name);
    return out;
}

// A status reply's text names its cause once: the server's words follow the
// status name only when they add to it.
TEST(SftpReplies, StatusTextSaysTheCauseOnce) {
    struct Case {
        uint32_t code;
        const char* message;
        const char* text;
    };
    // The comparison with the status name ignores letter case and outer blanks: "no such file "
    // adds nothing to "No such file". A message that merely begins with the status name does add
    // something, so the last row keeps it in full.
    for (const auto& c : {Case{3, "Permission denied", "Permission denied"},
                          Case{2, "no such file ", "No such file"},
                          Case{3, "", "Permission denied"},
                          Case{4, "disk quota exceeded", "Failure: disk quota exceeded"},
                          Case{3, "Permission denied (read-only)", "Permission denied: Permission denied (read-only)"}}) {
        // The fields follow the order of a status reply: code, message, language tag. The payload
        // starts at the code; no request id is written before it.
        WireWriter w;
        w.u32(c.code);
        w.string(c.message);
        w.string("en");
        const detail::SftpReply reply{static_cast<uint8_t>(sftp::kStatus), w.take()};
        EXPECT_EQ(sftp_replies::status_error(reply).chain(), c.text) << c.message;
    }
}

TEST(SftpEntries, PermissionAndTimeTable) {
    struct Case {
        std::optional<uint32_t> mode;
        const char* text;
        bool dir, link;
    };
    // Modes are octal with the file type in the top digits. 0104755 is a regular file with setuid,
    // and since the owner may execute, the x becomes s; in 0104644 the owner may not, so it is a
    // capital S. The sticky bit works likewise with t and T in the last place. Types without a
    // letter of their own, 030000 and 0170000, show "-", and an absent mode shows ten dashes.
    const Case cases[] = {
        {0100644, "-rw-r--r--", false, false}, {040755, "drwxr-xr-x", true, false},
        {0120777, "lrwxrwxrwx", false, true},  {0104755, "-rwsr-xr-x", false, false},
        {0104644, "-rwSr--r--", false, false}, {0102654, "-rw-r-sr--", false, false},
        {041777, "drwxrwxrwt", true, false},   {041776, "drwxrwxrwT", true, false},
        {010600, "prw-------", false, false},  {020620, "crw--w----", false, false},
        {060660, "brw-rw----", false, false},  {0140755, "srwxr-xr-x", false, false},
        {030644, "-rw-r--r--", false, false},  {0170777, "-rwxrwxrwx", false, false},
        {std::nullopt, "----------", false, false},
    };
    for (const auto& c : cases) {
        sftp::Attrs a;
        a.permissions = c.mode;
        auto e = sftp_entry_from_attrs("x", a);
        EXPECT_EQ(e.permissions, c.text) << std::oct << c.mode.value_or(0);
        EXPECT_EQ(e.is_dir, c.dir) << c.text;
        EXPECT_EQ(e.is_symlink, c.link) << c.text;
        // Attributes the server left out must not look like real ones: the size falls back to 0
        // and the time stays unset.
        EXPECT_EQ(e.size, 0u);
        EXPECT_FALSE(e.modified);
    }
    using namespace std::chrono;
    struct TimeCase {
        uint32_t t;
        int y;
        unsigned mo, d;
        long secs_of_day;
    };
    // The largest value, 4294967295, must give 2106-02-07 06:28:15. Read as a signed number it
    // would be -1, one second before 1970. The value 86399 is the last second of the first day.
    const TimeCase times[] = {{0, 1970, 1, 1, 0}, {86399, 1970, 1, 1, 86399}, {4294967295u, 2106, 2, 7, 6 * 3600 + 28 * 60 + 15}};
    for (const auto& c : times) {
        sftp::Attrs a;
        a.mtime = c.t;
        // In SFTP version 3 the access and modification times are sent together, so both are set
        // here.
        a.atime = 0;
        a.size = 42;
        auto e = sftp_entry_from_attrs("x", a);
        ASSERT_TRUE(e.modified);
        // Splits the time into a calendar day and the seconds since its midnight, which are then
        // checked separately.
        auto day = floor<days>(*e.modified);
        year_month_day ymd(day);
        EXPECT_EQ(ymd, year_month_day(year(c.y), month(c.mo), std::chrono::day(c.d))) << c.t;
        EXPECT_EQ((*e.modified - day).count(), c.secs_of_day) << c.t;
        EXPECT_EQ(e.size, 42u);
    }
}

TEST(SftpEntries, OrderAndPaths) {
    auto entry = [](const char* name, bool dir) {
        SftpEntry e;
        e.name = name;
        e.is_dir = dir;
        return e;
    };
    std::vector<SftpEntry> es = {entry("b", false),     entry("A", false),      entry("a", false),
                                 entry("Docs", true),   entry("file2", false),  entry("file10", false),
                                 entry("abcd", false),  entry("abc", false),    entry("ΣΑΣ", false),
                                 entry("σας", false),   entry("link", true),    entry("Ärger", false)};
    sort_entries(es);
    // Folders come first, then names compared in lower case. "A" and "a" are equal that way and
    // keep their input order, as do "ΣΑΣ" and "σας". Digits are compared as characters, so
    // "file10" comes before "file2", and "Ärger" follows the ASCII names.
    EXPECT_EQ(names_of(es), (std::vector<std::string>{"Docs", "link", "A", "a", "abc", "abcd", "b", "file10", "file2",
                                                      "Ärger", "ΣΑΣ", "σας"}));
    // Final sigma: the whole-string mapping lowers a closing capital sigma to ς.
    EXPECT_EQ(unicode_lower("ΣΑΣ"), "σας");
    // This one letter lowers to two code points, i and a combining dot, so the result can be
    // longer than the input: three bytes of UTF-8 from two.
    EXPECT_EQ(unicode_lower("İ"), "i̇");

    // Exactly one slash stands between folder and name, and an empty folder counts as the root.
    EXPECT_EQ(join_remote_path("/", "x"), "/x");
    EXPECT_EQ(join_remote_path("", "x"), "/x");
    EXPECT_EQ(join_remote_path("/a", "x"), "/a/x");
    // A trailing slash is dropped before the last part is cut off, so "/home/deploy/" gives
    // "/home". The root is its own parent, a name without a slash has the parent "/", and in
    // "/a//b" only the last slash goes, which leaves "/a/".
    const std::pair<const char*, const char*> parents[] = {{"/home/deploy/", "/home"}, {"/home", "/"}, {"/", "/"},
                                                           {"logs", "/"},              {"a/b", "a"},   {"/a//b", "/a/"},
                                                           {"", "/"}};
    for (auto [in, out] : parents) EXPECT_EQ(remote_parent_dir(in), out) << in;
}

TEST(Sftp, ConnectListsWithExtensionsAndLimits) {
    SftpSshd s;
    KELMO_REQUIRE_SSHD(s.sshd);
    TempDir tree;
    const fs::path root = tree.path();
    // Each file holds its own name, so "b" is one byte long, which the size check below relies on.
    for (const char* f : {"b", "A", "a", "file2", "file10", ".hidden"}) write_file(root / f, f);
    fs::create_directory(root / "Docs");
    fs::create_symlink(root / "Docs", root / "link");
    fs::create_symlink(root / "b", root / "filelink");
    // The target is never created. Such a link must appear in the listing and not make it fail.
    fs::create_symlink(root / "missing", root / "dangling");

    auto pair = connect(s.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto session = pair->first;
    EXPECT_TRUE(session->extensions().posix_rename);
    EXPECT_TRUE(session->extensions().statvfs);
    EXPECT_TRUE(session->extensions().fsync);
    EXPECT_TRUE(session->extensions().limits);
    EXPECT_GT(session->limits().max_read, 0u);

    auto home = run(session->realpath("."));
    ASSERT_TRUE(home.ok()) << home.error().chain();
    EXPECT_FALSE(home->empty());

    auto listed = run(list_remote_dir(session, root.string()));
    ASSERT_TRUE(listed.ok()) << listed.error().chain();
    auto names = names_of(*listed);
    // A and a keep the server's order between them.
    auto cap = std::find(names.begin(), names.end(), "A") - names.begin();
    auto low = std::find(names.begin(), names.end(), "a") - names.begin();
    ASSERT_EQ(std::abs(cap - low), 1);
    // The two names tie in the sort, and the order in which the server reads them from disk is not
    // fixed. The lower position gets a joint name and the higher one is erased: with "a" at 3 and
    // "A" at 4, names[3] becomes "A|a" and index 4 goes.
    names[std::min(cap, low)] = "A|a";
    names.erase(names.begin() + std::max(cap, low));
    // "link" stands among the folders because it leads to one, while the other two links sort with
    // the files. The entries "." and ".." don't appear.
    EXPECT_EQ(names, (std::vector<std::string>{"Docs", "link", ".hidden", "A|a", "b", "dangling", "file10", "file2",
                                               "filelink"}));
    for (const auto& e : *listed) {
        // A link to a folder carries both flags, so it can be opened like a folder and still be
        // known as a link. The other links keep only the link flag and the "l" in their
        // permissions.
        const bool link_ok = e.is_dir && e.is_symlink;
        const bool plain_link_ok = !e.is_dir && e.is_symlink && e.permissions[0] == 'l';
        if (e.name == "link") {
            EXPECT_TRUE(link_ok);
        }
        if (e.name == "dangling" || e.name == "filelink") {
            EXPECT_TRUE(plain_link_ok) << e.name;
        }
        if (e.name == "b") {
            EXPECT_EQ(e.size, 1u);
        }
        if (e.name == "Docs") {
            EXPECT_EQ(e.permissions[0], 'd');
        }
    }

    auto empty = run(list_remote_dir(session, (root / "Docs").string()));
    // An empty folder is a success with no entries; only the missing folder below is an error.
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    auto missing = run(list_remote_dir(session, "/no/such/folder"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain(), "Cannot list /no/such/folder: No such file");
}

TEST(Sftp, FailuresBeforeTheSession) {
    // No subsystem configured.
    Sshd plain;
    KELMO_REQUIRE_SSHD(plain);
    // The key is accepted by this server, so the failure comes from the request for the subsystem
    // and not from the login.
    auto none = connect(plain.spec({user_key(plain)}));
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.error().chain().starts_with("SFTP is not available on this server: ")) << none.error().chain();

    // An unknown host key is refused without asking anybody.
    SftpSshd s;
    KELMO_REQUIRE_SSHD(s.sshd);
    auto spec = s.spec();
    // The same spec would connect with its host keys in place; without them the server's key is
    // unknown.
    spec.known_host_keys.clear();
    auto untrusted = connect(spec);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_NE(untrusted.error().chain().find("doesn't trust"), std::string::npos) << untrusted.error().chain();

    // A denied opendir is the listing's failure; the session stays usable.
    SftpSshd denied("-P opendir");
    KELMO_REQUIRE_SSHD(denied.sshd);
    auto pair = connect(denied.spec());
    ASSERT_TRUE(pair.ok()) << pair.error().chain();
    auto listed = run(list_remote_dir(pair->first, "/"));
    ASSERT_FALSE(listed.ok());
    EXPECT_TRUE(listed.error().chain().starts_with("Cannot list /: Permission denied")) << listed.error().chain();
    // Only opendir is refused by this server, so a stat on the same session shows that the earlier
    // error didn't end it.
    EXPECT_TRUE(run(pair->first->stat("/")).ok());
}

}  // namespace
}  // namespace kelmo::ssh::test

#include "ssh/session.h"
#include "ssh/sftp/sftp_on_session.h"

namespace kelmo::ssh::test {
namespace {

TEST(SftpOnSession, WaitsForTheTerminalSessionThenListsHome) {
    SftpSshd s;
    KELMO_REQUIRE_SSHD(s.sshd);
    // Started while the session is still connecting and authenticating.
    auto h = start_terminal_session(s.spec());
    // Must wait until the connection is ready. It returns the SFTP session together with the home
    // folder's path, which is listed next.
    auto opened = core::block_on(open_sftp_on_session(h.connection));
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    EXPECT_FALSE(opened->second.empty());
    auto listed = core::block_on(list_remote_dir(opened->first, opened->second));
    EXPECT_TRUE(listed.ok()) << listed.error().chain();
    // Sent only after the listing, because the SFTP session runs on this connection.
    h.close.send(true);

    // A session that ends before it connects.
    auto spec = s.spec();
    // With no credentials the login can't succeed. The waiting open must then end with an error
    // and not wait for a connection that never becomes ready.
    spec.credentials.clear();
    auto failed = start_terminal_session(spec);
    auto closed = core::block_on(open_sftp_on_session(failed.connection));
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().chain(), "The SSH session is closed");
}

}  // namespace
}  // namespace kelmo::ssh::test
