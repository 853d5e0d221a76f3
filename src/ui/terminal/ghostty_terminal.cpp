/*
 * Feeds program output to a terminal model at a limited rate and draws the model's grid. feed()
 * parses what the current interval's budget allows and queues the rest in pending_, which a timer
 * works off through continue_pending in the order received. Methods that change the model mostly
 * end in flush(), which releases the credits of parsed bytes, emits the model's events and asks
 * for a repaint if one is due. render() takes a snapshot of the model that prepaint and paint
 * share; prepaint also records the cell layout that the mouse handlers need to place the pointer
 * in the grid.
 */
#include "ui/terminal/ghostty_terminal.h"

#include <algorithm>
#include <cmath>

#include "gui/clipboard.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::ui::terminal {

namespace {

using Cx = gui::Context<GhosttyTerminal>;

gui::Font terminal_font(bool bold, bool italic) { return gui::Font{"Consolas", bold ? 700 : 400, italic}; }

// Paints in layers, each over the one before: cell backgrounds, selection, text, cursor. The
// selection goes below the glyphs so that it does not tint them.
void paint_frame(const TerminalFrame& frame, const GridMeasure& g, gui::Window& w, gui::App& app) {
    const float cw = g.cell_width, ch = g.cell_height;
    for (std::size_t i = 0; i < frame.rows.size(); ++i) {
        const float y = g.origin_y + static_cast<float>(i) * ch;
        for (const auto& bg : frame.rows[i].backgrounds) {
            w.scene().add_quad(gui::make_quad(
                gui::Bounds{{g.origin_x + bg.start * cw, y}, {bg.count * cw, ch}}, gui::Fill(bg.color)));
        }
    }
    if (frame.selection_present) {
        const std::size_t last = frame.rows.empty() ? 0 : frame.rows.size() - 1;
        // Both ends of the selection are inclusive. In an 80-column grid, from row 1 column 5 to
        // row 3 column 2 gives columns 5 to 79, 0 to 79 and 0 to 2. Rows are clamped to the last
        // one in the frame.
        const std::size_t r0 = std::min<std::size_t>(frame.selection_start.row, last);
        const std::size_t r1 = std::min<std::size_t>(frame.selection_end.row, last);
        const std::size_t last_col = frame.grid_cols == 0 ? 0 : frame.grid_cols - 1u;
        for (std::size_t r = r0; r <= r1; ++r) {
            const std::size_t c0 = r == r0 ? frame.selection_start.col : 0;
            const std::size_t c1 = r == r1 ? frame.selection_end.col : last_col;
            // The columns are unsigned, so c1 - c0 below would wrap to a huge width if the end lay
            // before the start.
            if (c1 < c0) continue;
            w.scene().add_quad(gui::make_quad(
                gui::Bounds{{g.origin_x + static_cast<float>(c0) * cw, g.origin_y + static_cast<float>(r) * ch},
                            {static_cast<float>(c1 - c0 + 1) * cw, ch}},
                gui::Fill(frame.selection_color)));
        }
    }
    for (std::size_t i = 0; i < frame.rows.size(); ++i) {
        const TerminalRow& row = frame.rows[i];
        if (row.text.empty() || row.runs.empty()) continue;
        std::vector<gui::TextRun> runs;
        runs.reserve(row.runs.size());
        for (const auto& r : row.runs) {
            gui::TextRun run;
            run.len = r.len;
            run.font = terminal_font(r.bold, r.italic);
            run.color = r.color;
            run.underline = r.underline;
            run.strikethrough = r.strikethrough;
            runs.push_back(run);
        }
        auto shaped = app.text_system().layout(row.text, frame.font_size, ch, runs, std::nullopt,
                                               gui::TextOverflow::Clip);
        if (shaped) w.scene().add_text(std::move(shaped), gui::Point{g.origin_x, g.origin_y + static_cast<float>(i) * ch});
    }
    if (frame.cursor) {
        const float x = g.origin_x + frame.cursor_col * cw;
        const float y = g.origin_y + frame.cursor_row * ch;
        const gui::Hsla c = frame.cursor_color;
        switch (*frame.cursor) {
        case FrameCursor::Bar:
            w.scene().add_quad(gui::make_quad(gui::Bounds{{x, y + 1}, {2, ch - 2}}, gui::Fill(c)));
            break;
        case FrameCursor::Block:
            // Drawn over the text, so its alpha is cut to 0.42 of the cursor colour's to let the
            // character show through.
            w.scene().add_quad(
                gui::make_quad(gui::Bounds{{x, y}, {cw, ch}}, gui::Fill(gui::Hsla{c.h, c.s, c.l, std::clamp(c.a * 0.42f, 0.0f, 1.0f)})));
            break;
        case FrameCursor::Underline:
            // With a cell height of 20 the bar runs from 17.5 to 19.5, half a pixel above the
            // cell's bottom edge.
            w.scene().add_quad(gui::make_quad(gui::Bounds{{x, y + ch - 2.5f}, {cw, 2}}, gui::Fill(c)));
            break;
        case FrameCursor::BlockHollow:
            w.scene().add_quad(gui::make_quad(gui::Bounds{{x, y}, {cw, ch}}, std::nullopt, {},
                                              gui::Edges<float>{1, 1, 1, 1}, gui::Hsla{c.h, c.s, c.l, std::clamp(c.a * 0.75f, 0.0f, 1.0f)}));
            break;
        }
    }
}

}  // namespace

// Lets the model reach the app's clipboard. Objects of this class are made on the stack for a
// single model call.
std::optional<std::string> AppClipboard::read_text() { return gui::read_clipboard_text(app_); }

void AppClipboard::write_text(const std::string& text) { gui::write_clipboard_text(app_, text); }

void GhosttyTerminal::write_direct(std::string_view bytes, Cx& cx) {
    if (bytes.empty()) return;
    // Program output still waiting goes first, parsed as the program's (its
    // queries answered); queued behind it, our text would be parsed the same way.
    if (pending_bytes() > 0) {
        gui::App& app = cx;
        AppClipboard clipboard(app);
        // This parses the whole queue at once, outside the per-interval budget. A timer already
        // set then finds nothing pending and returns.
        model_.feed(std::string_view(pending_).substr(pending_pos_), clipboard);
        pending_.clear();
        pending_pos_ = 0;
    }
    model_.write_own(bytes);
    flush(cx);
}

void GhosttyTerminal::scroll_to_live(Cx& cx) {
    model_.jump_to_live();
    cx.notify();
}

// fed_ counts all bytes accepted so far, so taking away the waiting ones gives the bytes dealt
// with. With fed_ at 100 and 30 pending that is 70: a credit ending at 60 is dropped and one
// ending at 80 stays. Credits are stored in stream order, so looking at the front is enough.
void GhosttyTerminal::release_parsed_credits() {
    const std::uint64_t parsed = fed_ - pending_bytes();
    while (!credits_.empty() && credits_.front().end <= parsed) credits_.pop_front();
}

void GhosttyTerminal::flush(Cx& cx) {
    // Every change to what is pending ends here.
    release_parsed_credits();
    for (auto& e : model_.take_events()) cx.emit(std::move(e));
    if (model_.take_redraw()) cx.notify();
}

// Parses a prefix of `bytes` and returns its length, which may be 0; the caller must keep the
// rest. The budget is shared by all calls within one interval, and the first call after the
// interval has run out opens a new one.
std::size_t GhosttyTerminal::parse_within_budget(std::string_view bytes, gui::App& app) {
    const std::chrono::nanoseconds now = app.now();
    if (!interval_start_ || now - *interval_start_ >= frame_interval) {
        interval_start_ = now;
        parsed_in_interval_ = 0;
    }
    // The inner min keeps the unsigned subtraction from wrapping below zero.
    const std::size_t room = feed_budget_per_frame - std::min(parsed_in_interval_, feed_budget_per_frame);
    const std::size_t n = std::min(room, bytes.size());
    if (n > 0) {
        AppClipboard clipboard(app);
        model_.feed(bytes.substr(0, n), clipboard);
    }
    parsed_in_interval_ += n;
    return n;
}

void GhosttyTerminal::schedule_continue(Cx& cx) {
    // One timer at a time: output that arrives while one is set just joins the queue.
    if (continue_scheduled_) return;
    continue_scheduled_ = true;
    gui::App& app = cx;
    // At the start of the next interval, when the budget is new again.
    const auto elapsed = interval_start_ ? app.now() - *interval_start_ : std::chrono::nanoseconds(0);
    // Rounded up so that the timer does not fire before the interval is over: were 5.6 ms left, it
    // would wait 6 ms. If the interval has already passed the difference is not positive, and the
    // wait becomes 1 ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(frame_interval - elapsed);
    // The weak handle keeps a waiting timer from holding the terminal alive.
    app.post_after(std::max(wait, std::chrono::milliseconds(1)), [weak = cx.weak_entity()](gui::App&) {
        weak.update([](GhosttyTerminal& t, Cx& cx) { t.continue_pending(cx); });
    });
}

void GhosttyTerminal::continue_pending(Cx& cx) {
    // Cleared first, or the schedule_continue call below would return without setting the next
    // timer.
    continue_scheduled_ = false;
    if (pending_bytes() == 0) return;
    gui::App& app = cx;
    pending_pos_ += parse_within_budget(std::string_view(pending_).substr(pending_pos_), app);
    // Waiting for half keeps copying low, since an erase moves no more bytes than were parsed: at
    // 40 of 100 nothing happens, at 60 the last 40 move to the front. A fully parsed queue also
    // passes this test and is emptied.
    if (pending_pos_ * 2 >= pending_.size()) {  // drop what was parsed once it is the larger part
        pending_.erase(0, pending_pos_);
        pending_pos_ = 0;
    }
    if (pending_bytes() > 0) schedule_continue(cx);
    flush(cx);
}

void GhosttyTerminal::feed(CreditedOutput output, Cx& cx) {
    // Must run before the bytes are fed. Credit ends count from the start of this output, and fed_
    // still holds the total before it: with fed_ at 1000, an end of 200 becomes 1200.
    for (auto& c : output.credits) credits_.push_back({fed_ + c.end, std::move(c.hold)});
    feed(output.bytes, cx);
    release_parsed_credits();  // feed() of no bytes does not get that far
}

void GhosttyTerminal::feed(std::string_view bytes, Cx& cx) {
    if (bytes.empty()) return;
    // Counted before anything is queued or flushed, because release_parsed_credits subtracts the
    // pending bytes from this total.
    fed_ += bytes.size();
    gui::App& app = cx;
    // Parsed at once just when nothing is waiting; otherwise these bytes would overtake earlier
    // output.
    if (pending_bytes() == 0) bytes.remove_prefix(parse_within_budget(bytes, app));
    if (!bytes.empty()) {
        // Behind earlier output: kept in order for the next interval.
        pending_.append(bytes);
        schedule_continue(cx);
    }
    flush(cx);
}

void GhosttyTerminal::reset(Cx& cx) {
    // Output from before the reset is not shown after it.
    pending_.clear();
    // fed_ is left as it is. With nothing pending, the flush below counts all bytes fed so far as
    // dealt with and releases every credit, so a producer waiting for room can go on.
    pending_pos_ = 0;
    model_.reset();
    flush(cx);
}

void GhosttyTerminal::set_font_px(float px, Cx& cx) {
    model_.set_font_px(px);
    flush(cx);
}

void GhosttyTerminal::apply_resize(std::uint16_t cols, std::uint16_t rows, std::uint32_t cell_width_px,
                                   std::uint32_t cell_height_px, Cx& cx) {
    model_.apply_resize(cols, rows, cell_width_px, cell_height_px);
    flush(cx);
}

gui::AnyElement GhosttyTerminal::render(gui::Window& window, Cx& cx) {
    const KelmoTheme& theme = KelmoTheme::global(cx);
    const bool focused = focus_.is_focused(window);
    // Set before the snapshot is built, so that the frame reflects the current focus.
    model_.set_focused(focused);
    auto frame = std::make_shared<TerminalFrame>(
        build_frame(model_, FrameColors{theme.console_bg, theme.console_text, theme.accent}, focused,
                    window.rem_size()));
    model_.vt().clear_dirty();

    // The layout is held through a shared pointer: prepaint writes the cell geometry and the mouse
    // handlers read it later.
    auto layout = layout_;
    auto weak = cx.weak_entity();
    auto prepaint = [frame, layout, weak](gui::Bounds b, gui::Window&, gui::App& app) {
        const gui::TextRun m_run{10, terminal_font(false, false)};
        // Ten characters are measured in one go, and measure_grid derives the cell width from
        // their total together with the font size.
        const float shaped = app.text_system().measure_width("MMMMMMMMMM", frame->font_size, std::span(&m_run, 1));
        const GridMeasure g = measure_grid(b.origin.x, b.origin.y, b.size.width, b.size.height, shaped, frame->font_size);
        *layout = TerminalLayout{g.origin_x, g.origin_y, g.cell_width, g.cell_height, frame->grid_cols, frame->grid_rows};
        if (g.cols != frame->grid_cols || g.rows != frame->grid_rows) {
            const std::uint32_t cw = whole_cell_px(g.cell_width), ch = whole_cell_px(g.cell_height);
            // Resize after this frame; the frame itself is drawn with the old grid.
            app.defer([weak, g, cw, ch](gui::App&) {
                // The grid and cell sizes are captured by value, since prepaint has returned by
                // the time this runs. Once the model has the new size, the next frame's grid
                // matches and no further resize is queued.
                weak.update([&](GhosttyTerminal& t, Cx& cx) { t.apply_resize(g.cols, g.rows, cw, ch, cx); });
            });
        }
        return g;
    };
    auto paint = [frame](gui::Bounds, const GridMeasure& g, gui::Window& w, gui::App& app) {
        paint_frame(*frame, g, w, app);
    };

    return gui::div()
        .id("ghostty-terminal-surface")
        .key_context(std::string(key_context))
        .track_focus(focus_)
        .size_full()
        .cursor(gui::CursorStyle::IBeam)
        .overflow_hidden()
        .on_key_down(cx.listener([](GhosttyTerminal& t, const gui::KeyDownEvent& e, gui::Window& w, gui::App& app, Cx& cx) {
            TerminalKeyDown key;
            key.name = e.keystroke.key;
            if (!e.text.empty()) key.text = e.text;
            key.control = e.keystroke.modifiers.control;
            key.alt = e.keystroke.modifiers.alt;
            key.shift = e.keystroke.modifiers.shift;
            key.platform = e.keystroke.modifiers.platform;
            AppClipboard clipboard(app);
            // Keys the model does not take travel on, so other handlers can still use them.
            if (t.model_.on_key_down(key, clipboard)) w.stop_propagation();
            t.flush(cx);
        }))
        .on_mouse_down(gui::MouseButton::Left,
                       cx.listener([](GhosttyTerminal& t, const gui::MouseDownEvent& e, gui::Window& w, gui::App& app, Cx& cx) {
                           // One selection at a time: a press here ends the one in the window's text.
                           clear_text_selection_if_present(app);
                           t.focus_.focus(w);
                           // Copied before the position is passed on, so the model converts it
                           // with the geometry of the latest prepaint.
                           t.model_.layout() = *t.layout_;
                           t.model_.on_mouse_down(e.position.x, e.position.y, e.click_count);
                           w.stop_propagation();
                           t.flush(cx);
                       }))
        .on_mouse_move(cx.listener([](GhosttyTerminal& t, const gui::MouseMoveEvent& e, gui::Window&, gui::App&, Cx& cx) {
            t.model_.layout() = *t.layout_;
            t.model_.on_mouse_move(e.position.x, e.position.y, e.pressed_button == gui::MouseButton::Left);
            t.flush(cx);
        }))
        .on_mouse_up(gui::MouseButton::Left,
                     cx.listener([](GhosttyTerminal& t, const gui::MouseUpEvent&, gui::Window&, gui::App&, Cx& cx) {
                         t.model_.on_mouse_up();
                         t.flush(cx);
                     }))
        .on_scroll_wheel(cx.listener([](GhosttyTerminal& t, const gui::ScrollWheelEvent& e, gui::Window& w, gui::App&, Cx& cx) {
            t.model_.layout() = *t.layout_;
            // The framework's positive y scrolls towards the top: back into the scrollback.
            t.model_.on_scroll_wheel(e.delta.y, !e.precise);
            w.stop_propagation();
            t.flush(cx);
        }))
        .child(gui::canvas(std::move(prepaint), std::move(paint)).size_full());
}

}  // namespace kelmo::ui::terminal
