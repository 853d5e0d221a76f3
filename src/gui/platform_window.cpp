/*
 * Turns Qt window events into calls on the gui window and shows its scene through a raster backing
 * store. Input handlers convert Qt values and dispatch them, while update requests and exposure
 * lead to drawing. A dispatched event can end in detach(), which nulls window_, so the handlers
 * test that pointer first and the left-button paths test it again after dispatching. A press
 * records the click count, the pressed control and perhaps a manual move, which later moves and
 * the release read back.
 */
#include "gui/platform_window.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QCursor>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/app.h"
#include "gui/file_drop.h"
#include "gui/input_event.h"
#include "gui/input_method.h"
#include "gui/scene_painter.h"
#include "gui/window.h"

namespace kelmo::gui {

PlatformWindow::PlatformWindow(gui::Window& window) : window_(&window) {
    const WindowOptions& o = window.options();
    setSurfaceType(QSurface::RasterSurface);
    setTitle(QString::fromStdString(o.title));
    // Desktop file name belongs to the whole application, so a later window with a non-empty
    // app_id replaces it for the process.
    if (!o.app_id.empty()) QGuiApplication::setDesktopFileName(QString::fromStdString(o.app_id));
    if (o.titlebar && o.titlebar->transparent) setFlag(Qt::FramelessWindowHint, true);
    // Set before show() so that the window can appear without taking the focus; the last line of
    // the constructor clears it again, and the user can focus the window afterwards.
    if (!o.focus) setFlag(Qt::WindowDoesNotAcceptFocus, true);
    QSize size(static_cast<int>(std::lround(o.size.width)), static_cast<int>(std::lround(o.size.height)));
    std::optional<Size> min_size = o.min_size;
    // Stays at (0, 0) when the options give no origin and there is no primary screen.
    QPoint origin;
    if (o.origin) {
        // An explicit origin is taken as it is, cut to whole px; neither centring nor fit_screen
        // applies to it.
        origin = QPoint(static_cast<int>(o.origin->x), static_cast<int>(o.origin->y));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect a = screen->availableGeometry();
        const Bounds area{{static_cast<float>(a.x()), static_cast<float>(a.y())},
                          {static_cast<float>(a.width()), static_cast<float>(a.height())}};
        const Bounds b = initial_window_bounds(o.size, area, o.fit_screen);
        origin = QPoint(static_cast<int>(std::lround(b.origin.x)), static_cast<int>(std::lround(b.origin.y)));
        size = QSize(static_cast<int>(std::lround(b.size.width)), static_cast<int>(std::lround(b.size.height)));
        // The minimum is capped too, or it would force a fitted window past the screen: a minimum
        // width of 1200 on an area 1024 wide becomes 1024.
        if (min_size && o.fit_screen)
            min_size = Size{std::min(min_size->width, area.size.width), std::min(min_size->height, area.size.height)};
    }
    if (min_size)
        setMinimumSize(QSize(static_cast<int>(std::lround(min_size->width)),
                             static_cast<int>(std::lround(min_size->height))));
    setGeometry(QRect(origin, size));
    // Must exist before show(), because exposure can lead to present(), which uses it without a
    // null check.
    backing_ = std::make_unique<QBackingStore>(this);
    if (o.show) {
        show();
        if (o.focus) requestActivate();
    }
    if (!o.focus) setFlag(Qt::WindowDoesNotAcceptFocus, false);
}

PlatformWindow::~PlatformWindow() = default;

// Centres the size in the area, shrinking it first when `fit` is set. In an area of 1920x1040 at
// (0, 0), 800x600 lands at (560, 220).
Bounds initial_window_bounds(Size size, Bounds area, bool fit) {
    if (fit) size = {std::min(size.width, area.size.width), std::min(size.height, area.size.height)};
    Point origin{area.origin.x + std::floor((area.size.width - size.width) / 2),
                 area.origin.y + std::floor((area.size.height - size.height) / 2)};
    // Without `fit` a size larger than the area gives an origin before its start; 2000 in 1920
    // gives x = -40, raised to 0 so the top-left corner stays in view and the excess runs off
    // right or below.
    origin.x = std::max(origin.x, area.origin.x);
    origin.y = std::max(origin.y, area.origin.y);
    return {origin, size};
}

void PlatformWindow::detach() {
    // Cleared before hide(), so events that hiding brings about already find no window to forward
    // to.
    window_ = nullptr;
    hide();
    // Deletion waits for the event loop because a handler of this object may still be on the
    // stack.
    deleteLater();
}

void PlatformWindow::set_cursor(CursorStyle cursor) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (cursor) {
        case CursorStyle::Default: shape = Qt::ArrowCursor; break;
        case CursorStyle::PointingHand: shape = Qt::PointingHandCursor; break;
        case CursorStyle::IBeam: shape = Qt::IBeamCursor; break;
        case CursorStyle::Crosshair: shape = Qt::CrossCursor; break;
        // Column and row dividers get the split cursors; the resize styles below get the plain
        // arrows, with FDiag running from top left to bottom right.
        case CursorStyle::ResizeColumn: shape = Qt::SplitHCursor; break;
        case CursorStyle::ResizeRow: shape = Qt::SplitVCursor; break;
        case CursorStyle::ResizeLeftRight: shape = Qt::SizeHorCursor; break;
        case CursorStyle::ResizeUpDown: shape = Qt::SizeVerCursor; break;
        case CursorStyle::ResizeDiagonalDown: shape = Qt::SizeFDiagCursor; break;
        case CursorStyle::ResizeDiagonalUp: shape = Qt::SizeBDiagCursor; break;
        case CursorStyle::Move: shape = Qt::SizeAllCursor; break;
        case CursorStyle::Grab: shape = Qt::OpenHandCursor; break;
        case CursorStyle::Grabbing: shape = Qt::ClosedHandCursor; break;
        case CursorStyle::NotAllowed: shape = Qt::ForbiddenCursor; break;
    }
    setCursor(QCursor(shape));
}

void PlatformWindow::update_input_method(Qt::InputMethodQueries queries) {
    // The input method object is shared by the application and serves the focused window, so
    // another window must not disturb it.
    if (QGuiApplication::focusWindow() == this) QGuiApplication::inputMethod()->update(queries);
}

void PlatformWindow::reset_input_method() {
    if (QGuiApplication::focusWindow() == this) QGuiApplication::inputMethod()->reset();
}

namespace {

std::optional<MouseButton> button_of(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return MouseButton::Left;
        case Qt::RightButton: return MouseButton::Right;
        case Qt::MiddleButton: return MouseButton::Middle;
        // Other buttons have no MouseButton, so their presses and releases are not dispatched and
        // do not touch the click count.
        default: return std::nullopt;
    }
}

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    Modifiers out;
    out.control = m & Qt::ControlModifier;
    out.alt = m & Qt::AltModifier;
    out.shift = m & Qt::ShiftModifier;
    out.platform = m & Qt::MetaModifier;
    return out;
}

Point to_point(QPointF p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

}  // namespace

void PlatformWindow::mouseMoveEvent(QMouseEvent* e) {
    if (!window_) return;
    if (manual_move_grab_ && (e->buttons() & Qt::LeftButton)) {
        // Global pointer position minus the grab point keeps the same spot under the pointer:
        // grabbed at (40, 10) with the pointer now at (540, 310), the window goes to (500, 300).
        // The move is not dispatched to the window.
        setPosition((e->globalPosition() - *manual_move_grab_).toPoint());
        return;
    }
    // The event carries one held button, so with several down left wins over right, and right over
    // middle.
    std::optional<MouseButton> held;
    if (e->buttons() & Qt::LeftButton) held = MouseButton::Left;
    else if (e->buttons() & Qt::RightButton) held = MouseButton::Right;
    else if (e->buttons() & Qt::MiddleButton) held = MouseButton::Middle;
    (void)window_->dispatch_mouse(MouseMoveEvent{to_point(e->position()), held, modifiers_of(e->modifiers())});
}

void PlatformWindow::wheelEvent(QWheelEvent* e) {
    if (!window_) return;
    // Starts out as precise, for devices that report pixels; the notch branch below turns that off
    // and gives the delta in lines.
    ScrollWheelEvent w{to_point(e->position()), {}, true, modifiers_of(e->modifiers())};
    if (!e->pixelDelta().isNull()) {
        w.delta = to_point(QPointF(e->pixelDelta()));
    } else {
        // 120 units per notch, each notch the platform's number of lines.
        float lines = static_cast<float>(QGuiApplication::styleHints()->wheelScrollLines()) / 120.f;
        // With 3 lines per notch, a full notch of 120 becomes 120 * 3 / 120 = 3 lines, and a
        // partial turn of 40 becomes 1.
        w.delta = to_point(QPointF(e->angleDelta())) * lines;
        w.precise = false;
    }
    (void)window_->dispatch_mouse(w);
}


namespace {
Point logical(QMouseEvent* e) {
    QPointF p = e->position();
    return {static_cast<float>(p.x()), static_cast<float>(p.y())};
}
}  // namespace

void PlatformWindow::mousePressEvent(QMouseEvent* e) {
    if (!window_) return;
    if (auto button = button_of(e->button())) {
        const QStyleHints* hints = QGuiApplication::styleHints();
        QPointF d = e->position() - last_press_at_;
        // Continues the count only for the same button, within the interval and near the previous
        // press. Distance is |dx| + |dy|, so 2 px across and 1 px down counts as 3.
        bool repeat = click_count_ > 0 && static_cast<int>(e->button()) == last_press_button_ &&
                      e->timestamp() - last_press_ms_ <= static_cast<ulong>(hints->mouseDoubleClickInterval()) &&
                      std::abs(d.x()) + std::abs(d.y()) <= hints->mouseDoubleClickDistance();
        // The count is not capped: a third quick press reports 3. The time and place saved below
        // are those of the latest press, so each press is compared with the one before it.
        click_count_ = repeat ? click_count_ + 1 : 1;
        last_press_ms_ = e->timestamp();
        last_press_at_ = e->position();
        last_press_button_ = static_cast<int>(e->button());
        // A press that the window's content takes ends here and never reaches the caption
        // controls.
        if (window_->dispatch_mouse(
                MouseDownEvent{*button, to_point(e->position()), modifiers_of(e->modifiers()), click_count_}))
            return;
    }
    // The dispatch may have detached this object, so window_ is tested again before it is used.
    if (!window_ || e->button() != Qt::LeftButton) return;
    WindowControl c = window_->window_control_at(logical(e));
    pressed_control_ = static_cast<int>(c);
    // The system move is tried only on a Drag area. If it is refused, the window follows the
    // pointer itself, on X11 (xcb) only, where a client can place its own window.
    if (c == WindowControl::Drag && !startSystemMove() && QGuiApplication::platformName() == "xcb")
        manual_move_grab_ = e->position();
}

void PlatformWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (!window_) return;
    if (auto button = button_of(e->button()))
        (void)window_->dispatch_mouse(
            MouseUpEvent{*button, to_point(e->position()), modifiers_of(e->modifiers()), click_count_});
    if (!window_ || e->button() != Qt::LeftButton) return;
    // Ends a manual move whether or not the release was over a control.
    manual_move_grab_.reset();
    // Reads and clears in one step, so one press triggers at most one caption action.
    auto pressed = static_cast<WindowControl>(std::exchange(pressed_control_, 0));
    // A caption button acts when released over the button it was pressed on.
    if (pressed != WindowControl::None && pressed != WindowControl::Drag &&
        window_->window_control_at(logical(e)) == pressed)
        window_->perform_window_control(pressed);
}

void PlatformWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!window_ || e->button() != Qt::LeftButton) return;
    if (window_->window_control_at(logical(e)) == WindowControl::Drag) window_->toggle_maximized();
}

void PlatformWindow::keyPressEvent(QKeyEvent* e) {
    if (!window_) return;
    auto event = key_down_from_qt(*e);
    // An unhandled or unconvertible key is ignored, which tells Qt that it was not consumed.
    if (event && window_->dispatch_key_down(*event)) e->accept();
    else e->ignore();
}

void PlatformWindow::keyReleaseEvent(QKeyEvent* e) {
    if (!window_) return;
    if (auto event = key_up_from_qt(*e)) (void)window_->dispatch_key_up(*event);
}

void PlatformWindow::present() {
    // An unexposed window has nothing to show; exposeEvent presents once it is exposed.
    if (!window_ || !isExposed()) return;
    QRect rect(QPoint(), size());
    backing_->resize(size());
    backing_->beginPaint(rect);
    QPaintDevice* device = backing_->paintDevice();
    {
        // The painter lives in its own block because it must be finished before endPaint() and
        // flush().
        QPainter painter(device);
        // Source mode overwrites the old pixels with transparency. Under SourceOver, filling with
        // transparent would change nothing and the previous frame would show through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_scene(window_->scene(), painter, static_cast<float>(devicePixelRatio()));
    }
    backing_->endPaint();
    backing_->flush(rect);
}

namespace {

FilePaths dragged_paths(const QDropEvent& e) {
    std::vector<std::string> urls;
    // Keeps the URLs percent-encoded, so a space reaches local_paths_of_urls as %20.
    if (const QMimeData* data = e.mimeData())
        for (const QUrl& url : data->urls()) urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    return local_paths_of_urls(urls);
}

}  // namespace

bool PlatformWindow::file_drag_event(QEvent* e) {
    using Kind = FileDragEvent::Kind;
    // Handled before the cast below, since a leave event is not a QDropEvent and has no position
    // or data.
    if (e->type() == QEvent::DragLeave) {
        (void)window_->dispatch_file_drag(FileDragEvent{Kind::Leave, {}, {}});
        return true;
    }
    auto* d = static_cast<QDropEvent*>(e);
    FileDragEvent fe;
    fe.kind = e->type() == QEvent::DragEnter ? Kind::Enter : e->type() == QEvent::Drop ? Kind::Drop : Kind::Move;
    fe.position = to_point(d->position());
    // Moves carry no paths; receivers get them with the enter and again with the drop.
    if (fe.kind != Kind::Move) {
        fe.paths = dragged_paths(*d);
        // Only files from outside; without an accepted enter no moves come.
        if (fe.paths.empty()) {
            d->ignore();
            return true;
        }
    }
    // An enter with files is accepted even if no target takes it yet, since the pointer may reach
    // one later. Moves and drops are accepted only when the dispatch says so.
    bool takes = window_->dispatch_file_drag(fe);
    if (takes || fe.kind == Kind::Enter)
        d->acceptProposedAction();
    else
        d->ignore();
    return true;
}

bool PlatformWindow::event(QEvent* e) {
    // After detach() only Qt's own handling remains until the deferred deletion.
    if (!window_) return QWindow::event(e);
    switch (e->type()) {
        case QEvent::UpdateRequest:
            window_->draw_if_needed();
            return true;
        case QEvent::InputMethodQuery: {
            auto* q = static_cast<QInputMethodQueryEvent*>(e);
            // One event can ask several questions, one per bit; each set bit gets its own answer.
            for (int bit = 0; bit < 32; ++bit) {
                auto query = static_cast<Qt::InputMethodQuery>(1u << bit);
                if (q->queries() & query) q->setValue(query, answer_input_method_query(*window_, query));
            }
            q->accept();
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            return file_drag_event(e);
        case QEvent::InputMethod:
            if (apply_input_method_event(*window_, *static_cast<QInputMethodEvent*>(e))) {
                e->accept();
                return true;
            }
            break;
        // Closing is left to the app, and returning here skips QWindow's own close handling.
        case QEvent::Close:
            (void)window_->app().close_window(window_->id());
            return true;
        // Activation and focus events may both arrive for one change, so set_active can be called
        // twice with the same value.
        case QEvent::WindowActivate:
        case QEvent::FocusIn:
            window_->set_active(true);
            break;
        case QEvent::WindowDeactivate:
        case QEvent::FocusOut:
            window_->set_active(false);
            break;
        case QEvent::ApplicationPaletteChange:
        case QEvent::ThemeChange:
            window_->set_appearance(system_appearance());
            break;
        case QEvent::WindowStateChange:
            window_->refresh();
            break;
        default:
            break;
    }
    // Also leads to the typed handlers, such as mousePressEvent and exposeEvent, for event types
    // not returned above.
    return QWindow::event(e);
}

void PlatformWindow::exposeEvent(QExposeEvent*) {
    if (!window_ || !isExposed()) return;
    // Moving to another screen may change the ratio; exposure follows it.
    window_->set_scale_factor(static_cast<float>(devicePixelRatio()));
    // When no new frame was needed, the existing scene is presented again so that the exposed area
    // gets its pixels.
    if (!window_->draw_if_needed()) present();
}

void PlatformWindow::resizeEvent(QResizeEvent* e) {
    if (!window_) return;
    window_->resize(Size{static_cast<float>(e->size().width()), static_cast<float>(e->size().height())});
}

}  // namespace kelmo::gui
