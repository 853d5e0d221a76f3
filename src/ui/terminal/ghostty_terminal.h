#pragma once
// The terminal view: the model wired to the framework. Owners feed it
// program output, subscribe to its TerminalEvents and focus it through
// focus_handle().

#include <memory>
#include <string_view>

#include "gui/gui.h"
#include "ui/terminal/terminal_frame.h"
#include "ui/terminal/terminal_model.h"

namespace kelmo::ui::terminal {

// The system clipboard through Qt.
class SystemClipboard final : public TerminalClipboard {
public:
    std::optional<std::string> read_text() override;
    void write_text(const std::string& text) override;
};

class GhosttyTerminal {
public:
    static constexpr std::string_view key_context = "GhosttyTerminal";

    explicit GhosttyTerminal(std::shared_ptr<TerminalClipboard> clipboard = std::make_shared<SystemClipboard>());

    void feed(std::string_view bytes, gui::Context<GhosttyTerminal>& cx);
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

    TerminalModel model_;
    gui::FocusHandle focus_ = gui::FocusHandle::create();
    std::shared_ptr<TerminalClipboard> clipboard_;
    // Written by the drawing surface each frame, read by the mouse handlers.
    std::shared_ptr<TerminalLayout> layout_ = std::make_shared<TerminalLayout>();
};

}  // namespace kelmo::ui::terminal
