// The SFTP browser's path functions.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "app/ssh/sftp/sftp_paths.h"
#include "ssh/sftp/sftp_transfer.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;

// Only the name and the folder flag are set. Every other field keeps its default, so the
// expectations below rest on these two alone.
ssh::SftpEntry entry(std::string name, bool dir = false) {
    ssh::SftpEntry e;
    e.name = std::move(name);
    e.is_dir = dir;
    return e;
}

TEST(SftpPaths, ResolveTypedPaths) {
    struct Case {
        const char* typed;
        const char* want;
    };
    // Each row resolves against folder /srv/app and home /home/deploy. Blank input stays in the
    // folder, and ".." stops at the root. "~" expands only as a whole first component, so "~x" is
    // a plain name, while "~/../root" becomes /home/deploy/../root and then /home/root.
    const Case cases[] = {
        {"", "/srv/app"},         {"  ", "/srv/app"},           {"..", "/srv"},
        {"../../..", "/"},        {"logs/./x/../y", "/srv/app/logs/y"},
        {"~", "/home/deploy"},    {"~/.ssh", "/home/deploy/.ssh"}, {"//etc//", "/etc"},
        {"~x", "/srv/app/~x"},    {"/", "/"},                   {" /var/log/ ", "/var/log"},
        {"a\\b", "/srv/app/a\\b"}, {"/../..", "/"},             {"~/../root", "/home/root"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_sftp_path(c.typed, "/srv/app", "/home/deploy"), c.want) << c.typed;
    // With the root as the current folder, the join must not double the slash.
    EXPECT_EQ(resolve_sftp_path("x", "/", "/"), "/x");
}

TEST(SftpPaths, FreeNamesAndListingLookups) {
    const std::vector<ssh::SftpEntry> listing = {entry("backup"), entry("backup 2"), entry("logs", true),
                                                 entry("Backup 3")};
    // "backup" and "backup 2" are taken, so counting reaches 3. "Backup 3" differs in case and
    // does not block it.
    EXPECT_EQ(unique_entry_name("backup", listing), "backup 3") << "case counts";
    EXPECT_EQ(unique_entry_name("logs", listing), "logs 2") << "a folder takes the name too";
    EXPECT_EQ(unique_entry_name("new", listing), "new");

    // The folder comes first, so a lookup that stopped at the first matching name would return the
    // wrong entry.
    const std::vector<ssh::SftpEntry> twins = {entry("notes", true), entry("other"), entry("notes")};
    auto found = same_remote_entry(twins, "notes");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->is_dir) << "the folder of that name is passed over";
    EXPECT_FALSE(same_remote_entry({entry("notes", true)}, "notes"));
}

TEST(SftpPaths, ImageFormats) {
    struct Case {
        const char* name;
        std::optional<ImageFormat> want;
    };
    // Only the last extension decides, in any letter case: "archive.png.gz" is no image, yet
    // ".png" counts although nothing precedes the dot.
    const Case cases[] = {
        {"Photo.JPG", ImageFormat::Jpeg}, {"a.jpeg", ImageFormat::Jpeg}, {"x.PnG", ImageFormat::Png},
        {"w.webp", ImageFormat::WebP},    {"g.gif", ImageFormat::Gif},   {"i.svg", ImageFormat::Svg},
        {"b.bmp", ImageFormat::Bmp},      {".png", ImageFormat::Png},    {"archive.png.gz", std::nullopt},
        {"png", std::nullopt},            {"name.", std::nullopt},       {"a.tiff", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(image_format_for_name(c.name), c.want) << c.name;
}

TEST(SftpPaths, DownloadTargetsSkipWhatExists) {
    // mkdtemp overwrites the trailing X characters in place, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "kelmo-dl-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    const fs::path d = tmpl;
    // Declared once mkdtemp has succeeded, so remove_all gets the directory just created, however
    // the test body ends.
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup{d};
    // "a (1).txt" exists too, which pushes the number for "a.txt" on to 2.
    for (const char* f : {"a.txt", "a (1).txt", "report.tar.gz", ".bashrc", "plain"}) std::ofstream(d / f) << "x";
    fs::create_directory(d / "folder");
    EXPECT_EQ(local_download_path("a.txt", d), d / "a (2).txt");
    EXPECT_EQ(local_download_path("report.tar.gz", d), d / "report.tar (1).gz");
    // A leading dot starts no extension, so the number goes at the end.
    EXPECT_EQ(local_download_path(".bashrc", d), d / ".bashrc (1)");
    EXPECT_EQ(local_download_path("plain", d), d / "plain (1)");
    EXPECT_EQ(local_download_path("folder", d), d / "folder (1)") << "a folder is taken too";
    EXPECT_EQ(local_download_path("new.txt", d), d / "new.txt");
    EXPECT_EQ(local_download_path("10:30.log", d), d / "10:30.log") << "\":\" is an ordinary character here";
    EXPECT_EQ(local_download_path("a\\b", d), d / "a\\b");
    // A server's name that would reach beyond Downloads names no file there (the download then refuses it).
    for (const char* hostile : {"../.config/autostart/x.desktop", "a/b", "..", "/etc/passwd"}) {
        // Appending an absolute path to an fs::path replaces the left side, so a plain join with
        // "/etc/passwd" would leave d entirely.
        const fs::path got = local_download_path(hostile, d);
        // d / "" ends in a separator, so its filename() is empty, and is_local_item_name must
        // reject that.
        EXPECT_EQ(got, d / "") << hostile;
        EXPECT_FALSE(ssh::is_local_item_name(got.filename().string())) << hostile;
    }

    // The remote path keeps the server's name. Only the local one is numbered.
    const auto jobs = download_jobs_for_entries({entry("a.txt"), entry("src", true)}, "/srv/app", d);
    EXPECT_EQ(jobs, (std::vector<DownloadJob>{{"/srv/app/a.txt", d / "a (2).txt", false},
                                              {"/srv/app/src", d / "src", true}}));
    EXPECT_EQ(download_jobs_for_entries({entry("x")}, "/", d)[0].remote, "/x");
}

TEST(SftpPaths, UploadNames) {
    // One name comes back per path, in order, and repeats are kept. "/", ".." and bytes that are
    // not valid UTF-8 all fall back to "file".
    EXPECT_EQ(upload_file_names({"/home/ada/report.pdf", "/", "/tmp/dir/", "rel/name", "/tmp/\xff\xfe", "/tmp/.."}),
              (std::vector<std::string>{"report.pdf", "file", "dir", "name", "file", "file"}));
}

}  // namespace
}  // namespace kelmo::app::test
