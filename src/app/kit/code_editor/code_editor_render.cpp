// The editor's element: one drawing surface that paints the visible lines,
// the gutter, the bands, the selection and the cursor itself.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/kit/code_editor/code_editor.h"
#include "app/kit/code_editor/line_layout.h"
#include "ui/theme.h"

namespace kelmo::app::code_editor {

namespace {

using Cx = gui::Context<CodeEditor>;

// The state as it stood at render time. Painting runs later from a closure and reads this copy
// rather than the editor.
struct PaintSnapshot {
    std::optional<CodeEditor::Range> selection;
    std::optional<std::size_t> marked_line;
    LineStore lines;
    TextPos cursor;
    float scroll_y = 0, scroll_x = 0;
    float font_size = 11.5f;
    bool focused = false;
    bool colouring = true;
};

// Starts at 1 so that 0 still counts as one digit; 9 gives 1, 10 gives 2 and 1234 gives 4.
std::size_t digit_count(std::size_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

void band(gui::Window& w, gui::Bounds b, float top, float height, gui::Hsla colour) {
    w.scene().add_quad(gui::make_quad(gui::Bounds{{b.origin.x, top}, {b.size.width, height}}, gui::Fill(colour)));
}

// The order of drawing matters, as later items cover earlier ones: bands, line numbers, selection,
// text, cursor. Bands and numbers are drawn before the content mask and without scroll_x, so
// scrolling sideways leaves them in place.
void paint_editor(const PaintSnapshot& s, gui::Bounds b, const EditorMetrics& m, gui::Window& w, gui::App& app) {
    const ui::KelmoTheme& theme = ui::KelmoTheme::global(app);
    const float lh = m.line_height;
    const float text_left = m.origin_x + m.gutter_width;
    auto top_of = [&](std::size_t i) { return m.origin_y + static_cast<float>(i) * lh - s.scroll_y; };
    const std::size_t first = static_cast<std::size_t>(std::max(0.0f, std::floor(s.scroll_y / std::max(lh, 1.0f))));
    // The extra rows cover lines cut off at the top and bottom. With a height of 100, lines of 18
    // and a scroll of 10, rows 0 to 6 are in view, while the rounded-up height alone would stop
    // after row 5.
    const std::size_t end = std::min(first + static_cast<std::size_t>(std::ceil(m.view_height / std::max(lh, 1.0f))) + 2,
                                     s.lines.size());
    auto visible = [&](std::size_t i) { return i >= first && i < end; };

    // The current-line band is left out while there is a selection.
    if (s.focused && !s.selection && visible(s.cursor.line))
        band(w, b, top_of(s.cursor.line), lh, ui::alpha_times(theme.console_text, 0.045f));
    if (s.marked_line && visible(*s.marked_line))
        band(w, b, top_of(*s.marked_line), lh, ui::alpha_times(theme.danger, 0.16f));

    const gui::Font font = editor_font();
    for (std::size_t i = first; i < end; ++i) {
        const std::string number = fmt::format("{}", i + 1);
        gui::TextRun run;
        run.len = number.size();
        run.font = font;
        run.color = i == s.cursor.line ? ui::alpha_times(theme.console_text, 0.7f)
                                       : ui::alpha_times(theme.console_text_muted, 0.55f);
        // Measured so that the numbers can be right-aligned, each ending 14 pixels before the
        // text.
        const float width = app.text_system().measure_width(number, s.font_size, std::span(&run, 1));
        auto shaped = app.text_system().layout(number, s.font_size, lh, std::span(&run, 1));
        if (shaped) w.scene().add_text(std::move(shaped), gui::Point{text_left - 14 - width, top_of(i)});
    }

    // Keeps text scrolled sideways out of the gutter. It starts 2 pixels early because the cursor
    // at column 0 is drawn half a pixel left of the text. The pop at the end must pair with this
    // push, so don't return in between.
    w.push_content_mask(gui::Bounds{{text_left - 2, b.origin.y},
                                    {std::max(m.view_width - m.gutter_width + 2, 0.0f), b.size.height}});
    if (s.selection) {
        const auto [start, stop] = *s.selection;
        const gui::Hsla colour = ui::alpha_times(theme.accent, 0.34f);
        for (std::size_t i = std::max(first, start.line); i <= stop.line && i < end; ++i) {
            const std::string& line = s.lines[i];
            const std::size_t c0 = i == start.line ? display_col(line, start.col) : 0;
            // A line selected through its end gets one more cell for its line break, so an empty
            // line inside the selection still shows. If the selection stops at column 0, the last
            // line has no width and is skipped.
            const std::size_t c1 = i == stop.line ? display_col(line, stop.col) : display_width(line) + 1;
            if (c1 <= c0) continue;
            w.scene().add_quad(gui::make_quad(
                gui::Bounds{{text_left + static_cast<float>(c0) * m.char_width - s.scroll_x, top_of(i)},
                            {static_cast<float>(c1 - c0) * m.char_width, lh}},
                gui::Fill(colour)));
        }
    }
    // Buffers reused from line to line. The painted view may point into either of them, so it
    // holds only until the next round.
    std::string expanded, valid;
    for (std::size_t i = first; i < end; ++i) {
        const std::string& line = s.lines[i];
        if (line.empty()) continue;
        // Tabs are expanded first, then broken bytes replaced. Colour runs are made from the
        // result because their lengths count bytes of the text that is laid out.
        const std::string_view painted = paintable_text(expand_tabs_for_display(line, expanded), valid);
        const auto runs = line_runs(painted, s.colouring, theme);
        auto shaped = app.text_system().layout(painted, s.font_size, lh, runs);
        if (shaped) w.scene().add_text(std::move(shaped), gui::Point{text_left - s.scroll_x, top_of(i)});
    }
    if (s.focused && visible(s.cursor.line)) {
        const float x = text_left + static_cast<float>(display_col(s.lines[s.cursor.line], s.cursor.col)) * m.char_width -
                        s.scroll_x - 0.5f;
        w.scene().add_quad(
            gui::make_quad(gui::Bounds{{x, top_of(s.cursor.line) + 2}, {2, lh - 4}}, gui::Fill(theme.accent)));
    }
    w.pop_content_mask();
}

}  // namespace

void CodeEditor::follow_cursor() {
    const EditorMetrics m = *metrics;
    // Without a measured size there is nothing to scroll against.
    if (m.line_height <= 0 || m.view_height <= 0) return;
    const float top = static_cast<float>(cursor.line) * m.line_height;
    if (scroll_y > top) {
        scroll_y = top;
    } else if (top + m.line_height > scroll_y + m.view_height) {
        scroll_y = top + m.line_height - m.view_height;
    }
    // Sideways it leaves some slack, so that not every keystroke scrolls: four cells on the left,
    // six on the right. With cells of 7, a room of 350 and x at 343, 357 passes the edge and the
    // scroll becomes 35.
    const float x = static_cast<float>(display_col(lines[cursor.line], cursor.col)) * m.char_width;
    if (scroll_x > x) {
        scroll_x = std::max(x - 4 * m.char_width, 0.0f);
    } else {
        const float room = std::max(m.view_width - m.gutter_width, 40.0f);
        if (x + 2 * m.char_width > scroll_x + room) scroll_x = x + 6 * m.char_width - room;
    }
}

// Following the cursor comes before clamp_scroll, and both before the snapshot, which must hold
// the final scroll. They work with the metrics of an earlier measure; the closure below stores the
// new ones.
gui::AnyElement CodeEditor::render(gui::Window& window, Cx& cx) {
    // Kept because the flag is cleared at once, while the measure closure needs to know later
    // whether this frame followed the cursor.
    const bool followed = autoscroll;
    if (autoscroll) {
        autoscroll = false;
        follow_cursor();
    }
    clamp_scroll();

    auto snap = std::make_shared<PaintSnapshot>();
    snap->selection = selection_range();
    snap->marked_line = marked_line;
    snap->lines = lines;
    snap->cursor = cursor;
    snap->scroll_y = scroll_y;
    snap->scroll_x = scroll_x;
    // A root size of 16 gives 11.5.
    snap->font_size = 0.71875f * window.rem_size();
    snap->focused = focus_handle.is_focused(window);
    // Syntax colouring is tied to the tab setting: with expand_tabs off, line_runs just mutes
    // comment lines.
    snap->colouring = expand_tabs;

    auto measure = [cell = metrics, weak = cx.weak_entity(), count = lines.size(), followed,
                    font_size = snap->font_size](gui::Bounds b, gui::Window&, gui::App& app) {
        gui::TextRun m_run;
        m_run.len = 10;
        m_run.font = editor_font();
        // Ten letters are measured and averaged. One width serves for every cell, which relies on
        // a fixed-width font; the floor of 4 keeps later divisions away from zero.
        const float shaped = app.text_system().measure_width("MMMMMMMMMM", font_size, std::span(&m_run, 1));
        EditorMetrics m;
        m.char_width = std::max(shaped / 10, 4.0f);
        m.line_height = std::round(font_size * 1.57f);
        m.gutter_width = static_cast<float>(std::max<std::size_t>(digit_count(count), 3)) * m.char_width + 22;
        m.origin_x = b.origin.x;
        // Ten pixels of space above the first line, taken off the view height as well.
        m.origin_y = b.origin.y + 10;
        m.view_width = b.size.width;
        m.view_height = b.size.height - 10;
        // Copied before the shared metrics are overwritten, for the comparison below.
        const EditorMetrics old = *cell;
        *cell = m;
        // Redraws just on a real change of size. Without this test each frame would ask for
        // another; with it, a second pass with the same size settles.
        if (std::abs(m.view_height - old.view_height) > 0.5f || std::abs(m.char_width - old.char_width) > 0.01f) {
            // Drawn once more so that the next clamp uses these values; a
            // cursor followed with the old size (a banner appeared above the
            // editor in the same frame) is followed again.
            app.defer([weak, followed](gui::App&) {
                // The weak handle lets the deferred call outlive the editor without keeping it
                // alive.
                weak.update([followed](CodeEditor& e, Cx& cx) {
                    if (followed) e.autoscroll = true;
                    cx.notify();
                });
            });
        }
        return m;
    };
    auto paint = [snap](gui::Bounds b, const EditorMetrics& m, gui::Window& w, gui::App& app) {
        paint_editor(*snap, b, m, w, app);
    };

    return gui::div()
        .id("ka-code-editor")
        .key_context(std::string(key_context))
        .track_focus(focus_handle)
        .size_full()
        .cursor(gui::CursorStyle::IBeam)
        .overflow_hidden()
        .on_key_down(cx.listener([](CodeEditor& e, const gui::KeyDownEvent& ev, gui::Window& w, gui::App&, Cx& cx) {
            e.on_key_down(ev, w, cx);
        }))
        .on_mouse_down(gui::MouseButton::Left,
                       cx.listener([](CodeEditor& e, const gui::MouseDownEvent& ev, gui::Window& w, gui::App&, Cx& cx) {
                           e.on_mouse_down(ev, w, cx);
                       }))
        .on_mouse_move(cx.listener([](CodeEditor& e, const gui::MouseMoveEvent& ev, gui::Window& w, gui::App&, Cx& cx) {
            e.on_mouse_move(ev, w, cx);
        }))
        .on_mouse_up(gui::MouseButton::Left,
                     cx.listener([](CodeEditor& e, const gui::MouseUpEvent&, gui::Window&, gui::App&, Cx& cx) {
                         e.dragging = false;
                         cx.notify();
                     }))
        .on_scroll_wheel(cx.listener([](CodeEditor& e, const gui::ScrollWheelEvent& ev, gui::Window& w, gui::App&, Cx& cx) {
            const gui::Point d = ev.pixel_delta(e.metrics->line_height);
            // Subtracted, so a positive delta moves towards the start of the text. The clamp then
            // stops it at the limits.
            e.scroll_y -= d.y;
            e.scroll_x -= d.x;
            e.clamp_scroll();
            w.stop_propagation();
            cx.notify();
        }))
        .child(gui::canvas(std::move(measure), std::move(paint)).size_full());
}

}  // namespace kelmo::app::code_editor
