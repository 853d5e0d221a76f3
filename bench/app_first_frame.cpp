// deps: kelmo_app
// First frame of the main window on the demo cluster, from process start:
// each iteration starts this program again as a child that runs the window
// mode's start-up step (toolkit, settings, globals, the Workspace) on the
// offscreen platform and exits once the first frame is drawn. Wall time of
// the whole child, so loading, Qt start-up and fonts count. Budget: < 300 ms.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main/window_mode.h"
#include "gui/app.h"
#include "gui/window.h"
#include "ui/embedded_assets.h"

extern char** environ;

namespace {

constexpr const char* kChildFlag = "--first-frame-child";

int child_main(int argc, char** argv) {
    using namespace kelmo;
    const auto options = app::StartupOptions::from_env();
    gui::AppOptions app_options;
    app_options.assets = std::make_shared<ui::EmbeddedAssets>();
    return gui::App::run_application(argc, argv, std::move(app_options), [options](gui::App& a) {
        app::startup_step(a, options, app::default_workspace_deps());
        // Runs after the opener that startup_step posted.
        a.post([](gui::App& b) {
            for (auto id : b.windows())
                if (auto* w = b.window(id)) w->on_next_frame([](gui::Window&, gui::App& c) { c.quit(); });
        });
    });
}

void BM_FirstFrame(benchmark::State& state, const char* view) {
    char dir[] = "/tmp/kelmo-first-frame-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::create_directories(std::filesystem::path(dir) / "home");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", (std::string(dir) + "/home").c_str(), 1);
    ::setenv("KELMO_DATA_DIR", (std::string(dir) + "/data").c_str(), 1);
    ::unsetenv("KUBECONFIG");
    ::unsetenv("KELMO_SNAPSHOT");
    if (*view) ::setenv("KELMO_VIEW", view, 1);
    else ::unsetenv("KELMO_VIEW");

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> args{const_cast<char*>(self.c_str()), const_cast<char*>(kChildFlag), nullptr};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) {
            state.SkipWithError("spawn failed");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const auto took = std::chrono::steady_clock::now() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child did not draw its first frame");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(BM_FirstFrame, overview, "")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_FirstFrame, pods, "pods")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kChildFlag) == 0) return child_main(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
