// Snapshot mode of the built program: a PNG of the window at physical size
// and one report line, exit status 0 either way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main/snapshot_driver.h"
#include "app/prefs_fixture.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/context.h"
#include "kelmo_test_paths.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;

// Checks snapshot mode at two levels. The first two tests start the built binary through a shell,
// each in a fresh temporary directory, and judge it by its exit status, its stderr and the files
// it leaves behind. The other two stay in-process: one starts the snapshot driver on a workspace
// and steps the test clock to the exact millisecond of each stage, the other calls the driver's
// configuration and timing functions directly. In the program tests a failed capture shows only in
// the report line, since the status is 0 there as well.
struct ProgramRun {
    int status = -1;
    std::string err;
};

// Runs the program in `dir` with the snapshot switches and an empty home.
ProgramRun run_kelmo(const fs::path& dir, const std::string& shot, const std::string& extra_env = "") {
    const fs::path program = fs::path(KELMO_BINARY_DIR) / "src/app/kelmo";
    // The cd makes a relative snapshot path land in `dir`, while HOME, KELMO_DATA_DIR and the
    // dropped KUBECONFIG keep the user's own settings and clusters out of the run. `extra_env` is
    // left unquoted so that the shell reads it as assignments; the quoted paths must not contain a
    // single quote. The order of the redirections matters: stderr is joined to the pipe first and
    // stdout discarded after, whereas the reverse order would discard both.
    const std::string cmd = "cd '" + dir.string() + "' && env -u KUBECONFIG HOME='" + (dir / "home").string() +
                            "' KELMO_DATA_DIR='" + (dir / "data").string() +
                            "' QT_QPA_PLATFORM=offscreen KELMO_SNAPSHOT='" + shot +
                            "' KELMO_SNAPSHOT_DELAY_MS=0 KELMO_VIEW=pods " + extra_env + " '" + program.string() +
                            "' 2>&1 >/dev/null";
    ProgramRun run;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return run;
    // A line longer than 4095 characters arrives in several pieces, which the appending loop joins
    // again.
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) run.err += buf.data();
    // Closed only after reading to the end of the stream: pclose waits for the child, and closing
    // the pipe earlier could end a child that is still writing.
    const int raw = ::pclose(p);
    // A shell that did not exit normally gives -1, the same value as a failed popen, so a check
    // for status 0 fails in both cases.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

class SnapshotMode : public PrefsDirTest {
protected:
    void SetUp() override {
        PrefsDirTest::SetUp();
        // mkdtemp writes the generated name over the six X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kelmo-snapshot-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        work = pattern;
        // Only the home directory is made here; `data` and any output directory do not exist when
        // the program starts.
        fs::create_directories(work / "home");
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed removal cannot keep the base
        // class's TearDown from running.
        std::error_code ec;
        fs::remove_all(work, ec);
        PrefsDirTest::TearDown();
    }
    fs::path work;
};

TEST_F(SnapshotMode, SavesThePngAtPhysicalSize) {
    // Nothing has created `out`, so this also requires the program to make the parent directory of
    // the picture.
    const ProgramRun run = run_kelmo(work, "out/shot.png", "KELMO_SIZE=1000x700");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("KELMO_SNAPSHOT saved: out/shot.png\n"), std::string::npos) << run.err;
    // QImage is null when the file is missing or cannot be decoded, which is why that is asserted
    // before the size is compared.
    QImage image(QString::fromStdString((work / "out/shot.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1000);
    EXPECT_EQ(image.height(), 700);
    EXPECT_FALSE(fs::exists(work / "data" / "app-prefs.json")) << "snapshot mode never writes the settings";
}

TEST_F(SnapshotMode, UnknownExtensionReportsAndStillQuits) {
    const ProgramRun run = run_kelmo(work, "shot.nope");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("KELMO_SNAPSHOT error: "), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(work / "shot.nope"));
}

// The data is there at the first poll (120 ms); the overrides settle for
// 650 ms, then a frame is forced and the picture follows 180 ms later.
TEST_F(WorkspaceTest, TheSnapshotIsOfAFrameForcedBeforeIt) {
    contexts = {kube::demo_context(true)};
    ScopedEnv delay("KELMO_SNAPSHOT_DELAY_MS", "0");
    // The process id keeps test processes running at the same time from sharing a file, and
    // removing a leftover keeps the later existence checks meaningful.
    const fs::path shot = fs::path(::testing::TempDir()) / ("kelmo-forced-frame-" + std::to_string(::getpid()) + ".png");
    fs::remove(shot);
    auto w = open();
    act([](Workspace& x, auto& cx) { x.set_view(cx, kube::ResourceKind::Pods); });
    act([&](Workspace& x, auto& cx) { x.snapshot_driver = start_snapshot_driver(w.window(), cx, shot.string()); });
    using std::chrono::milliseconds;
    // Stops at 769 ms, one short of the forced frame at 120 + 650 = 770. The count is taken here
    // so that the next millisecond accounts for exactly one frame.
    t->advance(milliseconds(120 + 649));
    const auto before = w.window().frame_count();
    t->advance(milliseconds(1));
    EXPECT_EQ(w.window().frame_count(), before + 1) << "a frame drawn although nothing changed";
    // Now at 770 + 179 = 949 ms; the capture and the quit both come at 950.
    t->advance(milliseconds(179));
    EXPECT_FALSE(fs::exists(shot)) << "the capture waits for the frame to settle";
    EXPECT_FALSE(t->app().quitting());
    t->advance(milliseconds(1));
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(t->app().quitting());
    fs::remove(shot);
}

TEST(SnapshotDriver, DelayAndWait) {
    ScopedEnv loading("KELMO_SNAPSHOT_LOADING", nullptr);
    // Only a whole, non-negative number that fits is accepted, with an optional plus sign.
    // Everything else gives 1400 and is not clamped: -5 does not become 0, and the twenty-digit
    // value, too large for 64 bits, does not become the maximum.
    for (auto [value, delay] : std::vector<std::pair<const char*, std::uint64_t>>{
             {"0", 0}, {"+20000", 20000}, {"-5", 1400}, {"1.5", 1400}, {"abc", 1400}, {"", 1400}, {"+", 1400},
             {"99999999999999999999", 1400}}) {
        ScopedEnv d("KELMO_SNAPSHOT_DELAY_MS", value);
        EXPECT_EQ(snapshot_driver_config("x.png").delay_ms, delay) << value;
    }
    SnapshotDriverConfig c;
    // With true as the second argument the delay alone decides. With false the capture waits for
    // the larger of the delay and 9000 ms: a delay of 0 gives 9000, and a delay of 20000 gives
    // 20000, not the sum.
    c.delay_ms = 20000;
    EXPECT_FALSE(snapshot_capture_due(c, true, 19999));
    EXPECT_TRUE(snapshot_capture_due(c, false, 20000)) << "at most the delay when longer than 9 s";
    c.delay_ms = 0;
    EXPECT_TRUE(snapshot_capture_due(c, true, 120));
    EXPECT_FALSE(snapshot_capture_due(c, false, 8999));
    EXPECT_TRUE(snapshot_capture_due(c, false, 9000));
    c.loading = true;
    EXPECT_TRUE(snapshot_capture_due(c, false, 120)) << "KELMO_SNAPSHOT_LOADING waits for the delay only";
}

}  // namespace
}  // namespace kelmo::app::test
