// deps: kelmo_app kelmo_ssh kelmo_platform kelmo_core
// 50 MB of mixed terminal output (text, colours, cursor moves, wide
// characters) from a throw-away loopback sshd through a terminal tab of the
// SSH workspace in a headless window, until its last line shows: time and
// growth of peak resident memory. Beside it, in the same run, the OpenSSH
// client reading the same bytes into /dev/null, and the terminal model alone
// parsing them in 16 KiB chunks with a frame built every 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../tests/ssh/sshd_fixture.cpp"  // the test fixture's sshd, shared with the bench
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"
#include "gui/test_app.h"
#include "ui/embedded_assets.h"
#include "ui/init_ui.h"
#include "ui/terminal/terminal_frame.h"

namespace {

using namespace std::chrono;
using kelmo::ssh::test::Sshd;
namespace term = kelmo::ui::terminal;
namespace app = kelmo::app;

// The size write_mixed_output cuts the file to exactly, and the bytes per iteration that the tab
// and ssh benchmarks report.
constexpr std::size_t kTotal = 50'000'000;
// The remote shell works out the 42. The echo of the typed command still shows $((6*7)), so it
// can't be taken for the end line.
const std::string kEndCommand = "echo kelmo-bench-$((6*7))";
const std::string kEndLine = "kelmo-bench-42";

Sshd* server = nullptr;
std::string output_file;
// Filled by the benchmarks and read by main's closing summary. The tab run also leaves its grid
// size here for the model run, which therefore has to come after it; a zero means no value was
// taken.
struct Figures {
    double tab_seconds = 0, openssh_seconds = 0, parse_seconds = 0;
    long rss_growth_kib = 0;
    int cols = 0, rows = 0;
} figures;

// Written in pieces so the bench itself never holds the 50 MB.
void write_mixed_output(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // A fixed seed, so each run sends the same bytes and times stay comparable.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator like this repeat in short cycles, so they are dropped before
        // remainders are taken.
        return seed >> 8;
    };
    static const char* words[] = {"pod", "running", "kube-system", "error:", "10.0.0.1", "ready", "/var/log",
                                  "--namespace", "deployment.apps/api", "0/1"};
    std::size_t written = 0;
    std::string s;
    while (written < kTotal) {
        s.clear();
        // Out of 100 lines about 55 are plain words, 25 use palette colours, 10 true colour, 6
        // multi-byte characters and 4 erase and rewrite their line.
        const std::uint32_t kind = next() % 100;
        if (kind < 55) {
            for (int w = 0; w < 8; ++w) s += std::string(words[next() % 10]) + ' ';
        } else if (kind < 80) {
            s += "\x1b[" + std::to_string(31 + next() % 7) + "m" + words[next() % 10] + "\x1b[0m ";
            s += "\x1b[38;5;" + std::to_string(next() % 256) + ";1m" + words[next() % 10] + "\x1b[m ";
        } else if (kind < 90) {
            s += "\x1b[38;2;" + std::to_string(next() % 256) + ";20;200mtruecolour\x1b[0m";
        } else if (kind < 96) {
            s += "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x99\x82 caf\xc3\xa9 ";
        } else {
            s += "\x1b[2K\r progress " + std::to_string(next() % 100) + "%";
        }
        s += "\r\n";
        // The last line is cut to land on kTotal, even in the middle of an escape sequence or a
        // character.
        if (written + s.size() > kTotal) s.resize(kTotal - written);
        out << s;
        written += s.size();
    }
}

// The kernel's high-water mark in KiB, or 0 if the line isn't found. It doesn't fall when memory
// is freed, so a later reading minus an earlier one is the growth of the peak, not of current use.
long peak_rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The window's root view: it does nothing but show the workspace, whose handle the benchmark keeps
// as well.
struct Harness {
    kelmo::gui::Entity<app::SshWorkspace> ws;
    kelmo::gui::AnyElement render(kelmo::gui::Window&, kelmo::gui::Context<Harness>&) { return kelmo::gui::AnyElement(ws); }
};

// Each row ends with a newline, so a search for a newline plus some text finds that text only at
// the start of a row, and never in the first one.
std::string screen(const app::TerminalTab& tab) {
    const auto& vt = tab.terminal.read().model().vt();
    std::string out;
    for (std::uint16_t r = 0; r < vt.rows(); ++r) out += vt.row_text(r) + "\n";
    return out;
}

// The virtual clock follows the real one, so the terminal's per-frame parse budget is the app's.
template <class Done>
bool pump(kelmo::gui::TestApp& t, kelmo::gui::TestWindow& w, Done done, seconds limit) {
    // Runs the app on this thread until done() holds, or gives up with false after limit. done()
    // is asked before each turn, so it has to be cheap.
    const auto start = steady_clock::now();
    auto last = start;
    while (!done()) {
        if (steady_clock::now() - start > limit) return false;
        t.clock().wait_for_ready(milliseconds(1));
        const auto now = steady_clock::now();
        // Elapsed time is cut to whole milliseconds, so a turn of 0.4 ms would move the clock by
        // nothing; it moves by at least 1 ms.
        t.advance(std::max(milliseconds(1), duration_cast<milliseconds>(now - last)));
        last = now;
        w.draw_if_needed();
    }
    return true;
}

void BM_TabOutputUntilLastLine(benchmark::State& state) {
    for (auto _ : state) {
        kelmo::gui::TestApp t(std::make_shared<kelmo::ui::EmbeddedAssets>());
        kelmo::ui::init_ui(t.app(), true);
        kelmo::gui::Entity<app::SshWorkspace> ws;
        auto w = t.open_window({1200, 800}, [&](kelmo::gui::Window& window, kelmo::gui::App& a) {
            ws = a.new_entity<app::SshWorkspace>(
                [&](kelmo::gui::Context<app::SshWorkspace>& cx) { return app::SshWorkspace::create(window, cx); });
            return kelmo::gui::AnyView(a.new_entity<Harness>(Harness{ws}));
        });
        t.run_until_parked();
        w.draw();
        // Runs f inside an update of the workspace, then lets the tasks it started settle before
        // handing back the result.
        auto in_ws = [&](auto f) {
            auto r = ws.update([&](app::SshWorkspace& s, kelmo::gui::Context<app::SshWorkspace>& cx) { return f(s, w.window(), cx); });
            t.run_until_parked();
            return r;
        };
        // Builds in the vault what a user would have saved, then connects to it and returns the
        // new tab's id. The key is stored before the host because the host refers to it by id, and
        // the server's host key is stored before the connection is made.
        const std::optional<std::uint64_t> tab = in_ws([&](app::SshWorkspace& s, kelmo::gui::Window& window, auto& cx) -> std::optional<std::uint64_t> {
            if (!s.vault || !s.vault->create_local_account_blocking("Bench", "bench@example.org", "correct-horse-battery"))
                return std::nullopt;
            s.vault_status = s.vault->status();
            const auto target = *s.target_vault();
            kelmo::vault::SshKey key;
            key.label = "bench key";
            key.private_key = server->private_key("ed25519");
            const auto key_id = s.vault->save_item_blocking(std::nullopt, target, key);
            const auto kh = server->known_host();
            (void)s.vault->save_item_blocking(std::nullopt, target,
                                              kelmo::vault::KnownHost{kelmo::ssh::target_label("127.0.0.1", server->port()),
                                                                      kh.key_type, kh.public_key, "", std::nullopt});
            kelmo::vault::Host h;
            h.label = "bench";
            h.address = "127.0.0.1";
            h.port = server->port();
            h.username = server->user();
            h.key = *key_id;
            const auto host = s.vault->save_item_blocking(std::nullopt, target, h);
            // The items went straight into the vault, so the workspace has to load them before
            // connect_host is given the host's id.
            s.reload_from_vault();
            return s.connect_host(*host, true, std::nullopt, window, cx).second;
        });
        if (!tab) {
            state.SkipWithError("no vault");
            return;
        }
        // Looks the tab up by id each time instead of keeping a pointer, which a change to
        // terminal_tabs could leave dangling.
        auto find = [&]() -> const app::TerminalTab* {
            for (const auto& x : ws.read().terminal_tabs)
                if (x.id == *tab) return &x;
            return nullptr;
        };
        if (!pump(t, w, [&] { return find() && find()->status.kind == app::TabStatus::Kind::Connected; }, seconds(60))) {
            state.SkipWithError("not connected");
            return;
        }
        // Taken once the tab is connected, so start-up, vault and login are not counted as growth.
        const long rss_before = peak_rss_kib();
        const auto start = steady_clock::now();
        // The carriage return stands for the Enter key. The bare echo between cat and the end
        // command finishes the file's last, possibly cut line, so the end line starts a row of its
        // own.
        in_ws([&](app::SshWorkspace& s, kelmo::gui::Window&, auto&) {
            for (auto& x : s.terminal_tabs)
                if (x.id == *tab && x.session) x.session->send_input("cat " + output_file + "; echo; " + kEndCommand + "\r");
            // in_ws stores what f returns, so f can't return void.
            return 0;
        });
        // The grid is read only once the terminal has parsed all it got, at most every 20 ms.
        auto looked = steady_clock::now();
        const bool shown = pump(t, w, [&] {
            const auto* x = find();
            if (!x || x->terminal.read().pending_bytes() != 0 || steady_clock::now() - looked < milliseconds(20))
                return false;
            looked = steady_clock::now();
            // The leading newline asks for the text at the start of a row, where the command's
            // output stands.
            return screen(*x).find("\n" + kEndLine) != std::string::npos;
        }, seconds(600));
        const double secs = duration<double>(steady_clock::now() - start).count();
        if (!shown) state.SkipWithError("the last line never showed");
        // Manual time keeps the set-up out of the result: only the span from sending the command
        // to seeing the end line counts.
        state.SetIterationTime(secs);
        figures.tab_seconds = secs;
        if (const auto* x = find()) {
            figures.cols = x->terminal.read().model().vt().cols();
            figures.rows = x->terminal.read().model().vt().rows();
        }
        // Growth shows only where this run passes the earlier peak: from 200000 to 230720 KiB is
        // 30720 KiB, reported as 30 MiB.
        figures.rss_growth_kib = peak_rss_kib() - rss_before;
        state.counters["rss_growth_MiB"] = static_cast<double>(figures.rss_growth_kib) / 1024.0;
        // Locals are destroyed in reverse order, which would leave this handle alive after the
        // window; it is dropped first.
        ws = {};
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_TabOutputUntilLastLine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_OpenSshClientToDevNull(benchmark::State& state) {
    // The redirection stands outside the quotes, so the local shell does it and all the bytes
    // still cross the connection. With a command given, ssh asks for no pseudo-terminal, and its
    // login is part of the time.
    const std::string cmd = "ssh -F /dev/null -i " + server->key_path("ed25519") + " -p " + std::to_string(server->port()) +
                            " -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR " +
                            server->user() + "@127.0.0.1 'cat " + output_file + "' > /dev/null";
    for (auto _ : state) {
        const auto start = steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ssh failed");
        figures.openssh_seconds = duration<double>(steady_clock::now() - start).count();
        state.SetIterationTime(figures.openssh_seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_OpenSshClientToDevNull)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Feeding the model takes a clipboard; this one is empty and drops what is written, so the output
// can't touch the real one.
struct NoClipboard : term::TerminalClipboard {
    std::optional<std::string> read_text() override { return std::nullopt; }
    void write_text(const std::string&) override {}
};

// The same bytes through the terminal model alone, as bench_terminal_parse does:
// at its 80x24 grid, and at the tab's grid.
double model_seconds(const std::string& data, int cols, int rows) {
    const term::FrameColors colors{kelmo::gui::rgb(0x111113), kelmo::gui::rgb(0xe8e8ed), kelmo::gui::rgb(0x8b9bff)};
    NoClipboard clipboard;
    const auto start = steady_clock::now();
    term::TerminalModel model;
    // Zero for either side keeps the grid a new model starts with.
    if (cols > 0 && rows > 0) model.apply_resize(static_cast<std::uint16_t>(cols), static_cast<std::uint16_t>(rows), 8, 16);
    auto last = start;
    for (std::size_t off = 0; off < data.size(); off += 16384) {
        // substr stops at the end of the data: 50,000,000 bytes make 3052 chunks, the last of
        // 12416 bytes.
        model.feed(std::string_view(data).substr(off, 16384), clipboard);
        // Events are taken after each chunk so that they don't pile up over the run.
        benchmark::DoNotOptimize(model.take_events());
        const auto now = steady_clock::now();
        // Most of the work is parsing; a frame is built only when 16 ms have passed since the last
        // one began, and its cost is part of the time.
        if (now - last < milliseconds(16)) continue;
        last = now;
        auto frame = term::build_frame(model, colors, true, 16);
        benchmark::DoNotOptimize(frame);
        // Cleared only after the frame is built, so the next one starts from the changes made
        // since.
        model.vt().clear_dirty();
    }
    return duration<double>(steady_clock::now() - start).count();
}

// Stays 0 until the model benchmark has run, which main checks before dividing by it.
double model_at_tab_grid = 0;

void BM_TerminalModelSameBytes(benchmark::State& state) {
    std::string data;
    {
        std::ifstream in(output_file, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        data = ss.str();
    }
    for (auto _ : state) {
        figures.parse_seconds = model_seconds(data, 0, 0);
        state.SetIterationTime(figures.parse_seconds);
        // Reported as a counter only; the benchmark's own time is the first pass. If the tab
        // benchmark was filtered out, the grid is 0 by 0 and both passes use the default one.
        model_at_tab_grid = model_seconds(data, figures.cols, figures.rows);
        state.counters["at_tab_grid_s"] = model_at_tab_grid;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
// Benchmarks run in the order they are registered, which puts this one after the tab run whose
// grid it needs. Its 50 MB buffer also comes too late to raise the peak measured there.
BENCHMARK(BM_TerminalModelSameBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    Sshd sshd;
    if (!sshd.ok()) {
        std::printf("skipped: no usable OpenSSH sshd: %s\n", sshd.why_not().c_str());
        return 0;
    }
    server = &sshd;
    // The folder has to outlive the benchmarks: both the app's data directory and the output file
    // are placed in it, and the variable naming the former is set before the first workspace
    // exists.
    kelmo::ssh::test::TempDir data;
    ::setenv("KELMO_DATA_DIR", (data.path() + "/data").c_str(), 1);
    ::unsetenv("KELMO_SSH_DEMO");
    output_file = data.path() + "/output.txt";
    write_mixed_output(output_file);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The summary needs both the tab and the model figures. A filter that leaves one out, or a run
    // that ended before its time was stored, prints none.
    if (figures.tab_seconds > 0 && figures.parse_seconds > 0) {
        std::printf("tab (%dx%d grid) %.2f s, ssh to /dev/null %.2f s, model alone %.2f s (80x24) and %.2f s (tab's grid): "
                    "tab / model %.2f and %.2f (budget under 2), peak RSS growth %.1f MiB (budget under 64)\n",
                    figures.cols, figures.rows, figures.tab_seconds, figures.openssh_seconds, figures.parse_seconds,
                    model_at_tab_grid, figures.tab_seconds / figures.parse_seconds,
                    model_at_tab_grid > 0 ? figures.tab_seconds / model_at_tab_grid : 0.0,
                    static_cast<double>(figures.rss_growth_kib) / 1024.0);
    }
    std::remove(output_file.c_str());
    return 0;
}
