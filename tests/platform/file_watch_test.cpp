/*
 * Drives a FilePoller over real files in a temporary directory, making one change at a time and
 * asking after each whether poll() noticed it. A poll that reports a change also takes the new
 * state as its baseline, so asking again without a change gives false. Modification times are set
 * by hand, so the outcome does not depend on the clock or on timestamp resolution.
 */
#include "platform/file_watch.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kelmo::platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

void set_mtime(const fs::path& p, long sec) {
    timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(FilePoller, SeesEveryKindOfChangeOnce) {
    char pattern[] = "/tmp/kelmo-watch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const auto file = dir / "plugins.yaml";
    const auto folder = dir / "plugins";
    write(file, "a");
    set_mtime(file, 1000);
    // Two of the three paths do not exist yet. Being absent is part of the starting state, so the
    // first poll is quiet.
    FilePoller poller({file, folder, dir / "hotkeys.yaml"});
    EXPECT_FALSE(poller.poll());

    write(file, "ab");  // size
    set_mtime(file, 1000);
    EXPECT_TRUE(poller.poll());
    EXPECT_FALSE(poller.poll());

    set_mtime(file, 2000);  // same size, newer time
    EXPECT_TRUE(poller.poll());

    write(dir / "hotkeys.yaml", "x");  // appears
    EXPECT_TRUE(poller.poll());

    fs::create_directory(folder);  // folder appears, then gains an entry
    EXPECT_TRUE(poller.poll());
    write(folder / "one.yaml", "1");
    set_mtime(folder, 5000);
    EXPECT_TRUE(poller.poll());
    write(folder / "one.yaml", "22");  // an entry changes while the folder's own time stays
    set_mtime(folder, 5000);
    EXPECT_TRUE(poller.poll());

    fs::remove(file);  // vanishes
    EXPECT_TRUE(poller.poll());
    EXPECT_FALSE(poller.poll());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelmo::platform
