#pragma once
// The terminal view: the model wired to the framework. Owners feed it
// program output, subscribe to its TerminalEvents and focus it through
// focus_handle().

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/gui.h"
#include "ui/terminal/credited_output.h"
#include "ui/terminal/terminal_frame.h"
#include "ui/terminal/terminal_model.h"

namespace kelmo::ui::terminal {

// The app's clipboard (the system's, in memory under the test harness).
class AppClipboard final : public TerminalClipboard {
public:
    explicit AppClipboard(gui::App& app) : app_(app) {}
    std::optional<std::string> read_text() override;
    void write_text(const std::string& text) override;

private:
    gui::App& app_;
};

class GhosttyTerminal {
public:
    static constexpr std::string_view type_name = "kelmo_ui::terminal::GhosttyTerminal";
    static constexpr std::string_view key_context = "GhosttyTerminal";
    // At most this much output is parsed per 16 ms interval; the rest
    // waits for the next interval, so a large burst never holds the UI
    // thread for long. Timed on the app's clock rather than by renders, so a
    // terminal that is not drawn (a hidden tab) still keeps up.
    static constexpr std::size_t feed_budget_per_frame = 256 * 1024;
    static constexpr std::chrono::milliseconds frame_interval{16};

    GhosttyTerminal() = default;

    // Program output, parsed in order; what exceeds this frame's budget is
    // parsed over the next animation frames.
    void feed(std::string_view bytes, gui::Context<GhosttyTerminal>& cx);
    // The same, each credit kept until the bytes before its mark are parsed
    // (or dropped by a reset), so the producer's window bounds what waits here.
    void feed(CreditedOutput output, gui::Context<GhosttyTerminal>& cx);
    // Fed but not parsed yet.
    std::size_t pending_bytes() const { return pending_.size() - pending_pos_; }
    // Output fed since the terminal was made, parsed or not.
    std::uint64_t fed_bytes() const { return fed_; }
    // The owner's own text (status lines), straight into the emulator after
    // any program output still waiting; never answered as a program's queries.
    void write_direct(std::string_view bytes, gui::Context<GhosttyTerminal>& cx);
    // Back to the live screen from the scrollback.
    void scroll_to_live(gui::Context<GhosttyTerminal>& cx);
    void reset(gui::Context<GhosttyTerminal>& cx);
    void set_font_px(float px, gui::Context<GhosttyTerminal>& cx);
    void apply_resize(std::uint16_t cols, std::uint16_t rows, std::uint32_t cell_width_px,
                      std::uint32_t cell_height_px, gui::Context<GhosttyTerminal>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<GhosttyTerminal>& cx);

    const gui::FocusHandle& focus_handle() const { return focus_; }
    TerminalModel& model() { return model_; }
    const TerminalModel& model() const { return model_; }
    // Geometry of the last drawn frame.
    const TerminalLayout& layout() const { return *layout_; }

private:
    void flush(gui::Context<GhosttyTerminal>& cx);
    // Parses up to what is left of this interval's budget; returns the bytes taken.
    std::size_t parse_within_budget(std::string_view bytes, gui::App& app);
    void continue_pending(gui::Context<GhosttyTerminal>& cx);
    void schedule_continue(gui::Context<GhosttyTerminal>& cx);
    void release_parsed_credits();

    TerminalModel model_;
    gui::FocusHandle focus_ = gui::FocusHandle::create();
    // Written by the drawing surface each frame, read by the mouse handlers.
    std::shared_ptr<TerminalLayout> layout_ = std::make_shared<TerminalLayout>();
    std::string pending_;
    std::size_t pending_pos_ = 0;
    std::uint64_t fed_ = 0;
    struct HeldCredit {
        std::uint64_t end;  // in fed_'s count
        std::shared_ptr<const void> hold;
    };
    std::deque<HeldCredit> credits_;
    std::size_t parsed_in_interval_ = 0;
    std::optional<std::chrono::nanoseconds> interval_start_;
    bool continue_scheduled_ = false;
};

}  // namespace kelmo::ui::terminal
