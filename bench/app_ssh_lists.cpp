// deps: kelmo_app
// The SSH workspace's two long lists, one frame each (rendered, laid out and
// painted; budget < 4 ms CPU each):
// BM_HostListFrame: the host list with 1,000 hosts in 20 groups.
// BM_SftpListFrame: the SFTP browser listing a folder of 10,000 entries.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/ssh/sftp/sftp_browser.h"
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"
#include "gui/test_app.h"
#include "ui/embedded_assets.h"
#include "ui/init_ui.h"

namespace {

using namespace kelmo;
namespace fs = std::filesystem;

// A workspace in an offscreen test window with a fresh local vault, shared by both benchmarks.
// They fill its state directly and then time frame().
struct SshBench {
    fs::path dir;
    gui::TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    gui::Entity<app::SshWorkspace> ws;
    // Optional because the window can be opened only in the constructor body, once the UI is set
    // up, and so that the destructor can close it early.
    std::optional<gui::TestWindow> w;

    SshBench() {
        std::string pattern = "/tmp/kelmo-bench-ssh-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        ::setenv("KELMO_DATA_DIR", (dir / "data").c_str(), 1);
        // Values inherited from the caller's shell must not change what is measured.
        for (const char* name : {"KELMO_SNAPSHOT", "KELMO_SSH_DEMO", "KELMO_SSH_VIEW"}) ::unsetenv(name);
        ui::init_ui(t.app(), true);
        w.emplace(t.open_window({1440, 900}, [&](gui::Window& window, gui::App& a) {
            ws = a.new_entity<app::SshWorkspace>(
                [&](gui::Context<app::SshWorkspace>& cx) { return app::SshWorkspace::create(window, cx); });
            return gui::AnyView(ws);
        }));
        t.run_until_parked();
        ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>&) {
            // The account is made on the vault itself, so the workspace's copy of the status and
            // its items are brought up to date by hand afterwards. Without an account there would
            // be no vault to hold the hosts, hence the abort.
            if (!s.vault->create_local_account_blocking("Bench", "bench@example.org", "correct-horse-battery"))
                std::abort();
            s.vault_status = s.vault->status();
            s.reload_from_vault();
        });
        t.run_until_parked();
        t.advance(std::chrono::milliseconds(1000));
    }
    ~SshBench() {
        // The window and the workspace handle go first, while the app still exists and before
        // their data folder is deleted. The members would otherwise be destroyed only after this
        // body.
        w.reset();
        ws = {};
        fs::remove_all(dir);
    }
    void frame() {
        // Nothing changes between timed frames, so each one asks for a refresh before it draws.
        w->window().refresh();
        w->draw();
    }
};

void BM_HostListFrame(benchmark::State& state) {
    SshBench b;
    b.ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>& cx) {
        // Relies on the account made in the constructor.
        const vault::Uuid vault_id = *s.target_vault();
        std::vector<vault::Uuid> groups;
        for (int g = 0; g < 20; ++g) {
            vault::HostGroup group;
            group.name = "group " + std::to_string(g);
            groups.push_back(vault::Uuid::random());
            // Items go straight into the workspace's list in memory, so filling it saves nothing
            // to the vault. The group ids are kept for the hosts below.
            s.items.emplace_back(groups.back(), vault::LocalItem{vault_id, vault::ItemKind::Group, 1, {}, group});
        }
        for (int i = 0; i < 1000; ++i) {
            vault::Host h;
            h.label = "host-" + std::to_string(i);
            // Gives each host its own address with the last part below 250: host 999 gets
            // 10.0.3.249.
            h.address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
            h.username = "deploy";
            // Deals the hosts out in turn, 50 to each group.
            h.group = groups[static_cast<std::size_t>(i % 20)];
            h.tags = {"prod", "web"};
            s.items.emplace_back(vault::Uuid::random(), vault::LocalItem{vault_id, vault::ItemKind::Host, 1, {}, h});
        }
        s.show_view(app::SshView::Hosts, cx);
    });
    b.t.run_until_parked();
    b.t.advance(std::chrono::milliseconds(1000));
    b.frame();
    // Guards against timing an empty page. After SkipWithError the loop below runs no iterations.
    if (!b.w->has_text("group 0")) state.SkipWithError("the host list is not drawn");
    for (auto _ : state) b.frame();
}
BENCHMARK(BM_HostListFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SftpListFrame(benchmark::State& state) {
    SshBench b;
    b.ws.update([&](app::SshWorkspace& s, gui::Context<app::SshWorkspace>& cx) {
        // The browser is filled by hand and marked as loaded, so the listing needs no server.
        s.sftp.emplace(1, "bench");
        s.sftp->demo = true;
        s.sftp->loading = false;
        s.sftp->path = "/srv/data";
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        for (int i = 0; i < 10'000; ++i)
            s.sftp->entries.push_back(app::demo_sftp_entry(now, "file-" + std::to_string(i) + ".log", i < 40,
                                                           static_cast<std::uint64_t>(i) * 1037, i, "-rw-r--r--"));
        // Selects file-100.log to file-139.log. Selection goes by name, which works because the
        // index makes each name unique.
        for (int i = 100; i < 140; ++i) s.sftp->selected.insert(s.sftp->entries[static_cast<std::size_t>(i)].name);
        s.show_view(app::SshView::Sftp, cx);
    });
    b.t.run_until_parked();
    b.t.advance(std::chrono::milliseconds(1000));
    b.frame();
    // Looks for the first row and for the bulk element, so both must be on screen before a frame
    // is timed.
    if (!b.w->find("sftp-0") || !b.w->find("sftp-bulk")) state.SkipWithError("the listing is not drawn");
    for (auto _ : state) b.frame();
}
// Counts the CPU time of all the process's threads, not just the one that draws.
BENCHMARK(BM_SftpListFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
