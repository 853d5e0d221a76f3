#pragma once
#include <optional>
// The QWindow beneath a Window: raster backing store, expose/resize/close
// and update requests; key events go on to the window's dispatch.
#include <QtGui/QBackingStore>
#include <QtGui/QWindow>
#include <memory>

#include "gui/style.h"

namespace kelmo::gui {

class Window;

class PlatformWindow final : public QWindow {
public:
    // (QSurface has an enumerator named Window, hence the qualification.)
    explicit PlatformWindow(gui::Window& window);
    ~PlatformWindow() override;

    // Paints the window's current scene to the screen.
    void present();
    // The Window is going away (it may be closing from inside one of our
    // event handlers): hide, stop forwarding events and delete later.
    void detach();
    void set_cursor(CursorStyle cursor);
    // The focused element's text input changed (focus, cursor, text): the
    // input method asks again for `queries`.
    void update_input_method(Qt::InputMethodQueries queries);
    // Drops the input method's composition (focus moved away from it).
    void reset_input_method();

protected:
    bool event(QEvent* e) override;
    void exposeEvent(QExposeEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    // Files dragged in from outside: on to the window's drop targets.
    bool file_drag_event(QEvent* e);
    gui::Window* window_;
    std::unique_ptr<QBackingStore> backing_;
    int pressed_control_ = 0;  // the caption button pressed, as WindowControl
    // Set while the window follows the pointer itself because the window
    // manager refused a system move: the press point inside the window.
    std::optional<QPointF> manual_move_grab_;
    // Click counting with the platform's double-click interval and distance.
    ulong last_press_ms_ = 0;
    QPointF last_press_at_;
    int last_press_button_ = 0;
    int click_count_ = 0;
};

}  // namespace kelmo::gui
