// deps: kelmo_app kelmo_test_support
// The settings window and the updater.
// BM_SettingsSearchFrame: one frame of the settings window while a search
// filters every section's rows (rows rebuilt, filtered, grouped, laid out and
// painted; budget < 4 ms CPU).
// BM_UpdateFetch: one update check against a loopback TLS feed serving a
// 64 MiB release: fetched, hashed, signature-checked, listed and unpacked
// (budget < 3 s, < 16 MiB peak RSS growth). BM_UpdateToolsBaseline does the
// same with curl, sha256sum and bsdtar -xf for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/updates/update_check.h"
#include "app/updates/update_version.h"
#include "app/workspace/workspace.h"
#include "core/executor.h"
#include "gui/context.h"
#include "gui/test_app.h"
#include "kube/demo/demo_snapshot.h"
#include "support/update_server.h"
#include "ui/init_ui.h"

namespace {

using namespace kelmo;
namespace fs = std::filesystem;

// mkdtemp replaces the six X characters in place and creates the folder, so it needs a writable
// string and the returned path already exists. Failure aborts, because no benchmark here can run
// without its folder. The caller removes it.
fs::path temp_dir(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void BM_SettingsSearchFrame(benchmark::State& state) {
    const fs::path dir = temp_dir("kelmo-bench-settings");
    ::setenv("KELMO_DATA_DIR", (dir / "data").c_str(), 1);
    ::unsetenv("KELMO_SNAPSHOT");
    gui::TestApp t;
    ui::init_ui(t.app(), true);
    app::WorkspaceDeps deps;
    // One demo context is listed and the loader below is an empty function that sends nothing, so
    // no real cluster takes part in the frames.
    deps.list_contexts = [] { return std::vector<kube::ContextInfo>{kube::demo_context(true)}; };
    deps.demo_snapshot = kube::demo::demo_snapshot;
    deps.start_load = [](std::string, bool, kube::SnapshotSender, kube::PreviousRows) {};
    gui::Entity<app::Workspace> ws;
    // The workspace needs the window in order to be created, so the callback builds it there and
    // hands it out through ws for the set-up below.
    auto w = t.open_window({1440, 900}, [&](gui::Window& window, gui::App& a) {
        app::WorkspaceInit init{std::nullopt, std::nullopt, true, deps};
        ws = a.new_entity<app::Workspace>(
            [&](gui::Context<app::Workspace>& cx) { return app::Workspace::create(window, cx, std::move(init)); });
        return gui::AnyView(ws);
    });
    // The search text is set once, outside the loop. It stays in place, so each timed draw is a
    // frame of the filtered settings.
    ws.update([&](app::Workspace& x, gui::Context<app::Workspace>& cx) {
        x.open_settings(w.window(), cx);
        x.on_settings_search_changed(cx, "tab");
    });
    // Lets the work queued by opening the settings and by the search finish before the timing
    // starts.
    t.run_until_parked();
    for (auto _ : state) w.draw();
    fs::remove_all(dir);
}
BENCHMARK(BM_SettingsSearchFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

constexpr std::size_t kReleaseBytes = 64u << 20;

// Builds a release folder, packs it, and serves it with a matching manifest from a loopback
// server. Construction is slow, so the benchmarks do it once, before their timed loops.
struct UpdateSetup {
    fs::path dir = temp_dir("kelmo-bench-update");
    std::unique_ptr<kelmo::test::UpdateServer> feed;
    std::string archive;

    UpdateSetup() {
        const fs::path src = dir / "src";
        fs::create_directories(src / "Kelmo");
        std::ofstream(src / "Kelmo" / "kelmo") << "#!/bin/sh\n";
        // The manifest below announces the same version, so change the two together.
        std::ofstream(src / "Kelmo" / "VERSION") << "999.0.0\n";
        // Noise does not compress: the archive is about as large as its payload.
        std::mt19937_64 random(7);
        std::ofstream blob(src / "Kelmo" / "resources.bin", std::ios::binary);
        std::vector<std::uint64_t> block(1 << 16);
        // Each pass writes 65,536 values of 8 bytes, 512 KiB, so 128 passes give exactly 64 MiB.
        // The fixed seed repeats the same payload on each run.
        for (std::size_t done = 0; done < kReleaseBytes; done += block.size() * 8) {
            for (auto& v : block) v = random();
            blob.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        // Flushes the last buffered bytes; the archive is made from the file on disk and could
        // otherwise miss its end.
        blob.close();
        archive = kelmo::test::make_release_archive(src);
        fs::remove_all(src);
        feed = std::make_unique<kelmo::test::UpdateServer>(dir / "feed");
        feed->serve("/release.tgz", archive);
        feed->set_manifest(feed->manifest_for("999.0.0", "/release.tgz", archive));
        std::ofstream(dir / "release.tgz", std::ios::binary) << archive;
    }
    ~UpdateSetup() { fs::remove_all(dir); }
};

// The resident set now, in KiB (the peak counter would include the set-up).
long rss_kib() {
    // The first two numbers in statm are the total and resident sizes in pages. With 4,096-byte
    // pages the factor is 4, so 2,560 resident pages give 10,240 KiB. If the file can't be read,
    // the result is 0.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Samples the resident set every 2 ms while alive; `peak` is the highest seen.
struct RssSampler {
    // Members are initialised in the order they are declared, so both atomics must stay above the
    // thread that reads them as soon as it starts.
    std::atomic<bool> stop{false};
    std::atomic<long> peak{0};
    std::thread thread{[this] {
        while (!stop) {
            // Only this thread writes peak, so a separate load and store lose no update. A spike
            // that rises and falls between two samples goes unseen.
            peak = std::max(peak.load(), rss_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }};
    // The thread uses this object's members, so it has to end before they do. The join waits for
    // the current sleep, about 2 ms at most.
    ~RssSampler() {
        stop = true;
        thread.join();
    }
};

void BM_UpdateFetch(benchmark::State& state) {
    UpdateSetup setup;
    // Drops this copy of the archive before the baseline is read. Counted in the baseline, its 64
    // MiB could hide growth of the same size during the update.
    setup.archive.clear();
    setup.archive.shrink_to_fit();
    const long before = rss_kib();
    // Starting from the baseline keeps the reported growth from going below zero.
    long peak = before;
    for (auto _ : state) {
        RssSampler sampler;
        const fs::path root = setup.dir / "root";
        // An empty root for each iteration, so no release unpacked by the previous one is left in
        // it.
        fs::remove_all(root);
        fs::create_directories(root);
        app::UpdateCheckOptions o{setup.feed->feed_url(), root, setup.dir / "cache", setup.feed->public_key(),
                                  setup.feed->ca_pem()};
        // The sender moves into the background task, and the receiving loop below ends when no
        // more events can come. That is how this thread waits for the detached task; last then
        // holds the final event.
        auto [tx, rx] = core::channel<app::UpdateEvent>();
        core::spawn(core::background_executor(), app::run_update_check(std::move(o), std::move(tx))).detach();
        std::optional<app::UpdateEvent> last;
        while (auto e = rx.recv_blocking()) last = std::move(*e);
        // Only a final Ready event counts as success. No event at all is a failure too. A range
        // loop needs its own break after SkipWithError.
        if (!last || !std::holds_alternative<app::UpdateEvent::Ready>(last->value)) {
            state.SkipWithError("the check did not end ready");
            break;
        }
        peak = std::max(peak, sampler.peak.load());
    }
    // The highest peak over all iterations, from KiB to MiB: growth of 10,240 KiB is reported as
    // 10.
    state.counters["rss_growth_mib"] = double(peak - before) / 1024.0;
}
// The work happens on other threads while this one waits, so wall-clock time is what counts.
BENCHMARK(BM_UpdateFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reports no memory figure: the tools run as separate processes, which rss_kib does not see.
void BM_UpdateToolsBaseline(benchmark::State& state) {
    UpdateSetup setup;
    const fs::path work = setup.dir / "tools";
    const std::string url = setup.feed->url("/release.tgz");
    const fs::path ca = setup.dir / "ca.pem";
    // The temporary stream closes at the end of this statement, so the certificate is complete on
    // disk before curl reads it.
    std::ofstream(ca) << setup.feed->ca_pem();
    for (auto _ : state) {
        fs::remove_all(work);
        fs::create_directories(work);
        // Each step runs only if the one before it succeeded, so a failing tool gives the whole
        // line a non-zero status. The paths are in single quotes for the shell.
        const std::string line = "curl -s --cacert '" + ca.string() + "' -o '" + (work / "r.tgz").string() + "' '" +
                                 url + "' && sha256sum '" + (work / "r.tgz").string() + "' >/dev/null && bsdtar -xf '" +
                                 (work / "r.tgz").string() + "' -C '" + work.string() + "'";
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("the tools failed");
            break;
        }
    }
}
BENCHMARK(BM_UpdateToolsBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
