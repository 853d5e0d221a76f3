// Opens a real window on an X server (Xvfb) and captures what it shows.
// Runs itself under xvfb-run in a child process, so the rest of the suite
// stays on the offscreen platform.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "gui/gui.h"
#include "gui/platform_window.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

struct Swatch {
    AnyElement render(Window&, Context<Swatch>&) {
        return div()
            .id("root")
            .size_full()
            .bg(rgb(0x202020))
            .child(div().absolute().left(px(20)).top(px(20)).size(px(40)).rounded(px(6)).bg(rgb(0x00c000)));
    }
};

bool have_program(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;  // NOLINT: fixed command line
}

// The child: the program's entry path with a real window on the xcb platform.
int run_child(const std::string& out_path) {
    static int argc = 1;
    static char name[] = "kelmo-smoke";
    static char* argv[] = {name, nullptr};
    int rc = 3;
    int exit = App::run_application(argc, argv, AppOptions{}, [&](App& app) {
        WindowOptions options;
        options.title = "Kelmo smoke";
        options.size = {120, 80};
        options.min_size = Size{100, 60};
        auto id = app.open_window(options, [](Window&, App& a) { return AnyView(a.new_entity<Swatch>(Swatch{})); });
        if (!id) {
            app.quit();
            return;
        }
        // Capture once the window has been shown and painted.
        app.post_after(std::chrono::milliseconds(300), [&rc, &out_path, id = *id](App& a) {
            Window* w = a.window(id);
            PlatformWindow* p = w ? w->platform_window() : nullptr;
            if (!p || !p->isVisible()) {
                rc = 4;
            } else if (p->title() != "Kelmo smoke" || p->minimumSize() != QSize(100, 60)) {
                rc = 6;
            } else {
                w->draw();
                rc = w->save_capture(out_path) ? 0 : 5;
            }
            a.quit();
        });
    });
    return exit == 0 ? rc : 7;
}

TEST(CaptureSmokeTest, RealWindowUnderXvfbPaintsAndCaptures) {
    if (const char* out = std::getenv("KELMO_SMOKE_CHILD_OUT")) {
        std::exit(run_child(out));
    }
    if (!have_program("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed; no X server for the smoke test";
    auto dir = std::filesystem::temp_directory_path() / ("kelmo-smoke-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto png = dir / "capture.png";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The X platform pulls in libdbus, whose one-time allocations are not ours.
    std::string cmd = "env QT_QPA_PLATFORM=xcb ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" KELMO_SMOKE_CHILD_OUT='" + png.string() + "' xvfb-run -a '" + self +
                      "' --gtest_filter=CaptureSmokeTest.* >'" + (dir / "log.txt").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());  // NOLINT: paths we made ourselves
    ASSERT_EQ(rc, 0) << "the window child failed; see " << (dir / "log.txt");
    QImage image(QString::fromStdString(png.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 120);
    EXPECT_EQ(QColor(image.pixel(40, 40)).name().toStdString(), "#00c000");
    EXPECT_EQ(QColor(image.pixel(5, 5)).name().toStdString(), "#202020");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelmo::gui
