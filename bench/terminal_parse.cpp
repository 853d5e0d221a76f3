// deps: kelmo_ui kelmo_core
// 50 MB of mixed terminal output (text, SGR colours, cursor moves, wide
// characters, scrolling) in 16,384-byte chunks, the size a pseudo-terminal
// reader hands over. Beside it libvterm's own rate on the same bytes.
// TerminalModel/Frames feeds the view's model and builds one frame's draw
// data (runs, backgrounds, cell texts) per 16 ms slice, as the view does
// while output streams in.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ui/terminal/terminal_frame.h"
#include "ui/terminal/vt_terminal.h"

namespace {

using kelmo::ui::terminal::VtTerminal;
namespace term = kelmo::ui::terminal;

// Clipboard reads find nothing and writes are dropped, so a timed run never touches a real
// clipboard.
struct NoClipboard : term::TerminalClipboard {
    std::optional<std::string> read_text() override { return std::nullopt; }
    void write_text(const std::string&) override {}
};

// A floor rather than an exact size: the generator stops at the first line end at or past it.
constexpr std::size_t kTotal = 50u * 1024 * 1024;
constexpr std::size_t kChunk = 16384;

const std::string& mixed_output() {
    static const std::string out = [] {
        std::string s;
        // The last line starts below kTotal and is far shorter than 4,096 bytes, so the string
        // never reallocates while it grows.
        s.reserve(kTotal + 4096);
        std::uint32_t seed = 12345;
        // The fixed seed gives every run of a build the same bytes. The product wraps modulo 2^32,
        // and the shift drops the low 8 bits, which repeat with short periods in such a generator.
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        static const char* words[] = {"pod", "running", "kube-system", "error:", "10.0.0.1", "ready", "/var/log",
                                      "--namespace", "deployment.apps/api", "0/1"};
        while (s.size() < kTotal) {
            // Out of 100 lines about 50 are plain words, 25 indexed colours, 10 direct colours, 7
            // multibyte text, 5 cursor moves and 3 progress redraws. A kind of 80, for example,
            // fails the first two tests and lands in the direct colours.
            const std::uint32_t kind = next() % 100;
            if (kind < 50) {
                for (int w = 0; w < 8; ++w) {
                    s += words[next() % 10];
                    s += ' ';
                }
            } else if (kind < 75) {
                s += "\x1b[" + std::to_string(31 + next() % 7) + "m" + words[next() % 10] + "\x1b[0m ";
                s += "\x1b[38;5;" + std::to_string(next() % 256) + ";1m" + words[next() % 10] + "\x1b[m ";
            } else if (kind < 85) {
                s += "\x1b[38;2;" + std::to_string(next() % 256) + ";20;200;48;2;10;10;" +
                     std::to_string(next() % 256) + "mtruecolour\x1b[0m";
            } else if (kind < 92) {
                s += "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x99\x82 caf\xc3\xa9 ";
            } else if (kind < 97) {
                // Positions count from 1, so 1 + next() % 24 and 1 + next() % 80 stay within the
                // 24 by 80 screen that the parsers below are given.
                s += "\x1b[" + std::to_string(1 + next() % 24) + ";" + std::to_string(1 + next() % 80) +
                     "H\x1b[K";
            } else {
                s += "\x1b[2K\r progress " + std::to_string(next() % 100) + "%";
            }
            s += "\r\n";
        }
        return s;
    }();
    // Built on the first call and shared afterwards. Each benchmark asks for it before its timed
    // loop, so generating the text is not measured.
    return out;
}

void BM_Libvterm(benchmark::State& state) {
    const std::string& data = mixed_output();
    for (auto _ : state) {
        // libvterm takes rows before columns. A new terminal for each iteration keeps the screen
        // left by one pass from affecting the next.
        VTerm* vt = vterm_new(24, 80);
        // Without this libvterm would not decode the multibyte characters as UTF-8.
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (std::size_t off = 0; off < data.size(); off += kChunk) {
            // The last chunk is whatever remains. A chunk edge can fall inside an escape sequence
            // or a character, so the parser has to carry its state from one write to the next.
            const std::size_t n = std::min(kChunk, data.size() - off);
            vterm_input_write(vt, data.data() + off, n);
        }
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VtTerminal(benchmark::State& state) {
    const std::string& data = mixed_output();
    for (auto _ : state) {
        VtTerminal t(80, 24);
        for (std::size_t off = 0; off < data.size(); off += kChunk) {
            const std::size_t n = std::min(kChunk, data.size() - off);
            t.write(std::string_view(data.data() + off, n));
            benchmark::DoNotOptimize(t.take_requests());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_VtTerminal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TerminalModel_Frames(benchmark::State& state) {
    const std::string& data = mixed_output();
    const term::FrameColors colors{kelmo::gui::rgb(0x111113), kelmo::gui::rgb(0xe8e8ed), kelmo::gui::rgb(0x8b9bff)};
    NoClipboard clipboard;
    // Runs on over all iterations; the counter at the end divides it back to frames per pass.
    std::int64_t frame_count = 0;
    for (auto _ : state) {
        term::TerminalModel model;
        auto last = std::chrono::steady_clock::now();
        for (std::size_t off = 0; off < data.size(); off += kChunk) {
            const std::size_t n = std::min(kChunk, data.size() - off);
            model.feed(std::string_view(data.data() + off, n), clipboard);
            benchmark::DoNotOptimize(model.take_events());
            const auto now = std::chrono::steady_clock::now();
            // The clock is looked at only between chunks, so a slice lasts 16 ms or slightly more.
            // A pass of 800 ms therefore builds at most 50 frames.
            if (now - last < std::chrono::milliseconds(16)) continue;
            // Taken before the frame is built, so the build time counts towards the next slice.
            last = now;
            auto frame = term::build_frame(model, colors, true, 16);
            benchmark::DoNotOptimize(frame);
            // Cleared only after the build, so the marks that later chunks set belong to the next
            // frame.
            model.vt().clear_dirty();
            ++frame_count;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["frames"] = static_cast<double>(frame_count) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TerminalModel_Frames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
