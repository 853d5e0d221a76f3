/*
 * Carries text input between Qt's input method and the focused element's InputHandler.
 * apply_input_method_event turns commits, replacements and preedit into handler calls and then
 * asks for a frame; answer_input_method_query reads the handler's present state. Handlers
 * registered through handle_input wait in the next_ members until update_input_method swaps them
 * in and tells the platform what changed. Offsets are UTF-16 units on both sides, so only the text
 * itself is converted.
 */
#include "gui/input_method.h"

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QInputMethodEvent>
#include <algorithm>
#include <limits>
#include <utility>

#include "gui/app.h"
#include "gui/input_handler.h"
#include "gui/platform_window.h"
#include "gui/window.h"

namespace kelmo::gui {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

// Sums of Qt's signed offsets can fall below zero; they become 0 here instead of wrapping to a
// huge size_t.
std::size_t unsigned_or_zero(long long v) { return v < 0 ? 0 : static_cast<std::size_t>(v); }

// The preedit's cursor, in UTF-16 units from its start.
std::size_t preedit_cursor(const QInputMethodEvent& e) {
    // A cursor past the preedit is clamped: start 9 in a 4-unit preedit gives 4. Without a Cursor
    // attribute it goes to the end.
    for (const auto& a : e.attributes())
        if (a.type == QInputMethodEvent::Cursor)
            return std::clamp<std::size_t>(unsigned_or_zero(a.start), 0, static_cast<std::size_t>(e.preeditString().size()));
    return static_cast<std::size_t>(e.preeditString().size());
}

// What Qt calls surrounding text: a stretch of the text around the cursor
// with the composition left out (Qt keeps preedit apart from the text).
struct Surrounding {
    QString text;
    std::size_t offset = 0;  // where `text` starts in the element's text
    std::size_t cursor = 0;  // relative to `text`
    std::size_t anchor = 0;
};

// UTF-16 units requested on either side of the selection or composition, so a query doesn't fetch
// the whole of a long text. The selection itself is not cut.
constexpr std::size_t kSurroundingReach = 512;

std::optional<Surrounding> surrounding(InputHandler& h, Window& w, App& app) {
    auto sel = h.selected_text_range(w, app);
    if (!sel) return std::nullopt;
    auto marked = h.marked_text_range(w, app);
    // While composing, cursor and anchor both collapse to the composition's start, which is where
    // the cursor stands once the marked text is taken out.
    std::size_t cursor = marked ? marked->start : sel->cursor();
    std::size_t anchor = marked ? marked->start : sel->anchor();
    std::size_t lo = std::min(cursor, anchor), hi = std::max(cursor, anchor);
    if (marked) hi = std::max(hi, marked->end);
    // Both ends saturate instead of wrapping: a cursor at 100 asks for 0 to 612, and the handler
    // clamps the end to its text.
    Utf16Range want{lo > kSurroundingReach ? lo - kSurroundingReach : 0,
                    hi > std::numeric_limits<std::size_t>::max() - kSurroundingReach ? hi : hi + kSurroundingReach};
    Utf16Range got = want;
    auto text = h.text_for_range(want, got, w, app);
    if (!text) return std::nullopt;
    Surrounding out;
    out.text = QString::fromStdString(*text);
    out.offset = got.start;
    // Converts an element offset to one within the fetched text, clamped to that text's current
    // length.
    auto rel = [&](std::size_t p) {
        return std::clamp<std::size_t>(p < got.start ? 0 : p - got.start, 0, static_cast<std::size_t>(out.text.size()));
    };
    if (marked) {
        // Both ends are computed before the removal shortens the text. With text from 100 and a
        // composition at 110 to 114, four units go at 10 and the cursor lands on 10.
        std::size_t ms = rel(marked->start), me = rel(marked->end);
        out.text.remove(static_cast<qsizetype>(ms), static_cast<qsizetype>(me - ms));
    }
    out.cursor = rel(cursor);
    out.anchor = rel(anchor);
    out.cursor = std::min<std::size_t>(out.cursor, static_cast<std::size_t>(out.text.size()));
    out.anchor = std::min<std::size_t>(out.anchor, static_cast<std::size_t>(out.text.size()));
    return out;
}

// An empty range asks for the cursor's place at `offset`. An invalid QVariant means that the
// handler has no bounds to give.
QVariant rect_at(InputHandler& h, std::size_t offset, Window& w, App& app) {
    auto b = h.bounds_for_range({offset, offset}, w, app);
    if (!b) return {};
    return QRectF(b->origin.x, b->origin.y, b->size.width, b->size.height);
}

}  // namespace

// Applies replacement and commit first, then the new preedit. Returns false, with nothing changed,
// when no handler has the focus.
bool apply_input_method_event(Window& w, const QInputMethodEvent& e) {
    // Held: a call may redraw, which registers a new handler.
    std::shared_ptr<InputHandler> handler = w.input_handler();
    InputHandler* h = handler.get();
    if (!h) return false;
    App& app = w.app();
    App::UpdateScope scope(app);
    const QString commit = e.commitString();
    const QString preedit = e.preeditString();
    const long long rs = e.replacementStart();
    const long long rl = e.replacementLength();
    // A replacement may come with an empty commit string and is then a deletion: start -1 with
    // length 1 removes the unit before the cursor.
    const bool replaces = rl > 0 || rs != 0;
    auto marked = h->marked_text_range(w, app);

    if (!commit.isEmpty() || replaces) {
        std::optional<Utf16Range> range;
        if (replaces) {
            // Qt counts from the cursor with the composition taken out.
            if (marked) h->replace_and_mark_text_in_range(std::nullopt, {}, std::nullopt, w, app);
            // Read after the composition is removed, since that can move the cursor. With the
            // cursor at 10, a start of -3 and length 2 give the range 7 to 9.
            auto sel = h->selected_text_range(w, app);
            long long base = sel ? static_cast<long long>(sel->cursor()) : 0;
            std::size_t start = unsigned_or_zero(base + rs);
            range = Utf16Range{start, start + unsigned_or_zero(rl)};
        }
        // Without a range the handler replaces the marked text, or else the selection.
        h->replace_text_in_range(range, utf8(commit), w, app);
    }
    // Runs after the commit, which clears the marked range, so an event carrying both starts a new
    // composition instead of overwriting the committed text.
    if (!preedit.isEmpty()) {
        std::size_t c = preedit_cursor(e);
        h->replace_and_mark_text_in_range(std::nullopt, utf8(preedit), Utf16Range{c, c}, w, app);
    } else if (commit.isEmpty() && !replaces && marked) {
        // An empty event: the composition was cancelled.
        h->replace_and_mark_text_in_range(std::nullopt, {}, std::nullopt, w, app);
    }
    w.mark_dirty();
    w.schedule_frame();
    return true;
}

QVariant answer_input_method_query(Window& w, Qt::InputMethodQuery query) {
    std::shared_ptr<InputHandler> handler = w.input_handler();
    InputHandler* h = handler.get();
    // Answered before the null check, so Qt gets a definite false rather than an invalid value
    // when nothing takes text.
    if (query == Qt::ImEnabled) return h != nullptr;
    if (!h) return {};
    App& app = w.app();
    App::UpdateScope scope(app);
    InputHints hints = h->hints(w, app);
    const bool hidden = hints.hidden_text;
    switch (query) {
        case Qt::ImHints: {
            Qt::InputMethodHints f = Qt::ImhNone;
            if (hidden) f |= Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
            if (hints.no_prediction) f |= Qt::ImhNoPredictiveText;
            if (hints.multi_line) f |= Qt::ImhMultiLine;
            return static_cast<int>(f);
        }
        case Qt::ImReadOnly: return false;
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle: {
            auto sel = h->selected_text_range(w, app);
            if (!sel) return {};
            auto marked = h->marked_text_range(w, app);
            // While composing, the input method places its window at the
            // composition's cursor.
            std::size_t at = query == Qt::ImCursorRectangle || marked ? sel->cursor() : sel->anchor();
            return rect_at(*h, at, w, app);
        }
        case Qt::ImInputItemClipRectangle: {
            Bounds b = w.bounds();
            return QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height);
        }
        case Qt::ImSurroundingText:
        case Qt::ImCurrentSelection:
        case Qt::ImTextBeforeCursor:
        case Qt::ImTextAfterCursor:
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
        case Qt::ImAbsolutePosition: {
            const bool positional =
                query == Qt::ImCursorPosition || query == Qt::ImAnchorPosition || query == Qt::ImAbsolutePosition;
            // Positions are 0 as well, so the cursor doesn't give away a password's length, and
            // text_for_range is not reached for hidden text.
            if (hidden) return positional ? QVariant(0) : QVariant(QString());
            auto s = surrounding(*h, w, app);
            if (!s) return positional ? QVariant(0) : QVariant(QString());
            auto at = [](std::size_t v) { return static_cast<qsizetype>(v); };
            switch (query) {
                case Qt::ImSurroundingText: return s->text;
                case Qt::ImCurrentSelection: {
                    std::size_t lo = std::min(s->cursor, s->anchor), hi = std::max(s->cursor, s->anchor);
                    return s->text.mid(at(lo), at(hi - lo));
                }
                case Qt::ImTextBeforeCursor: return s->text.left(at(s->cursor));
                case Qt::ImTextAfterCursor: return s->text.mid(at(s->cursor));
                case Qt::ImCursorPosition: return static_cast<int>(s->cursor);
                case Qt::ImAnchorPosition: return static_cast<int>(s->anchor);
                // Adds back where the fetched text starts: a cursor at 600 has offset 88 and
                // relative cursor 512.
                default: return static_cast<int>(s->offset + s->cursor);
            }
        }
        default: return {};
    }
}

}  // namespace kelmo::gui

// --- the window's side ----------------------------------------------------------

namespace kelmo::gui {

// Registrations for a handle that isn't focused are dropped. An accepted one waits in the next_
// members, so the current handler keeps answering until the swap; a later one replaces it.
void Window::handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler) {
    if (!focus || !(focus == focused_)) return;
    next_input_focus_ = focus;
    next_input_handler_ = std::move(handler);
}

// Focus can move after a handler was registered. The old handler is withheld from then on, so
// input can't reach an element that lost the focus.
std::shared_ptr<InputHandler> Window::input_handler() const {
    if (!input_handler_ || !focused_ || !(input_focus_ == focused_)) return nullptr;
    return input_handler_;
}

// Must run after the frame's elements have registered. The exchange empties the next_ members, so
// an element that doesn't register again loses its handler.
void Window::update_input_method() {
    // Both comparisons need the old values and so come before the exchange.
    bool had = static_cast<bool>(input_handler_);
    bool moved = !(input_focus_ == next_input_focus_);
    input_handler_ = std::exchange(next_input_handler_, nullptr);
    input_focus_ = std::exchange(next_input_focus_, FocusHandle());
    if (!platform_) return;
    std::optional<Bounds> rect;
    if (input_handler_) {
        // The query goes through input_handler(), so it sees the handler just swapped in.
        QVariant r = answer_input_method_query(*this, Qt::ImCursorRectangle);
        if (r.isValid()) {
            QRectF q = r.toRectF();
            rect = Bounds{{static_cast<float>(q.x()), static_cast<float>(q.y())},
                          {static_cast<float>(q.width()), static_cast<float>(q.height())}};
        }
    }
    // Handler objects may be new each frame, so presence and focus are compared, not pointers. A
    // change there makes Qt ask everything again; a moved cursor rectangle sends only
    // kCursorQueries, and an unchanged one sends nothing.
    if (had != static_cast<bool>(input_handler_) || moved)
        platform_->update_input_method(Qt::ImQueryAll);
    else if (input_handler_ && rect != input_cursor_rect_)
        platform_->update_input_method(kCursorQueries);
    input_cursor_rect_ = rect;
}

}  // namespace kelmo::gui
