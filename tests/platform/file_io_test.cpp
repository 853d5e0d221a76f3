#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/private_temp.h"

namespace kelmo::platform {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-io-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

TEST_F(FileIo, AtomicWriteReplacesWholeContentAndLeavesNoSibling) {
    const auto path = dir / "deep" / "er" / "app-prefs.json";
    ASSERT_TRUE(write_file_atomic(path, "first, longer content").ok());
    ASSERT_TRUE(write_file_atomic(path, "second").ok());
    auto read = read_file_if_exists(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->value(), "second");
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(path.parent_path())) entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"app-prefs.json"});
}

TEST_F(FileIo, AtomicWriteKeepsTheModeOfTheReplacedFile) {
    const auto path = dir / "f.json";
    ASSERT_TRUE(write_file_atomic(path, "a").ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(write_file_atomic(path, "b").ok());
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileIo, FailedWriteKeepsOldFileAndReportsTheSystemText) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const auto path = dir / "f.json";
    ASSERT_TRUE(write_file_atomic(path, "old").ok());
    ::chmod(dir.c_str(), 0500);
    auto s = write_file_atomic(path, "new");
    ::chmod(dir.c_str(), 0700);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "Permission denied (os error 13)");
    EXPECT_EQ(read_file_if_exists(path)->value(), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"f.json"});
}

TEST_F(FileIo, FailedReplaceLeavesNoSibling) {
    // Renaming over a non-empty folder fails after the sibling was written.
    fs::create_directories(dir / "taken" / "inner");
    auto s = write_file_atomic(dir / "taken", "bytes");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "Is a directory (os error 21)");
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

TEST_F(FileIo, ParentThatIsAFileFails) {
    ASSERT_TRUE(write_file_atomic(dir / "plain", "x").ok());
    auto s = write_file_atomic(dir / "plain" / "child.json", "y");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message().find("(os error"), std::string::npos) << s.error().message();
}

TEST_F(FileIo, ReadTellsMissingFromUnreadable) {
    auto missing = read_file_if_exists(dir / "nope");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());
    auto is_dir = read_file_if_exists(dir);
    EXPECT_FALSE(is_dir.ok());
}

// A bounded read refuses past its limit without reading on, and a folder or a
// missing file with the system's text.
TEST_F(FileIo, ABoundedReadStopsAtItsLimit) {
    const auto path = dir / "five";
    ASSERT_TRUE(write_file_atomic(path, "12345").ok());
    EXPECT_EQ(*read_file_at_most(path, 5), "12345");
    EXPECT_EQ(read_file_at_most(path, 4).error().message(), "larger than 4 bytes");
    EXPECT_EQ(read_file_at_most("/dev/zero", std::size_t(1) << 20).error().message(), "larger than 1 MiB");
    EXPECT_NE(read_file_at_most(dir, 5).error().message().find("Is a directory"), std::string::npos);
    EXPECT_NE(read_file_at_most(dir / "nope", 5).error().message().find("No such file"), std::string::npos);
}

TEST_F(FileIo, PrivateFilesAreExclusiveAndNeverFollowLinks) {
    auto tmp = private_temp_dir();
    ASSERT_TRUE(tmp.ok()) << tmp.error().message();
    struct stat st {};
    ASSERT_EQ(::lstat(tmp->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(private_temp_dir()->string(), tmp->string());

    auto a = create_private_file("kc-", ".yaml", dir);
    auto b = create_private_file("kc-", ".yaml", dir);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->path(), b->path());
    ASSERT_TRUE(a->write("hello").ok());
    ASSERT_EQ(::stat(a->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 5);

    // A folder planted as a link, or one others may enter, is not ours to use.
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_FALSE(ensure_private_dir(dir / "link").ok());
    fs::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    EXPECT_TRUE(ensure_private_dir(dir / "open").ok());
    ASSERT_EQ(::stat((dir / "open").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace kelmo::platform
