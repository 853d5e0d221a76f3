#pragma once
// The bridge between Qt's input method and the focused element's
// InputHandler: the platform window (and the harness) hand their
// QInputMethodEvents and QInputMethodQueryEvents here.
#include <QtCore/QVariant>
#include <QtCore/qnamespace.h>

class QInputMethodEvent;

namespace kelmo::gui {

class Window;

// Commit (with Qt's replacement range, relative to the cursor: the start of
// the composition while there is one), then the new preedit with its cursor;
// an empty event ends a composition. Returns whether a handler took it.
bool apply_input_method_event(Window& window, const QInputMethodEvent& event);

// The answer to one query. Hidden text is never handed out: surrounding
// text, selection and positions come back empty.
QVariant answer_input_method_query(Window& window, Qt::InputMethodQuery query);

// The queries whose answers follow the cursor.
inline constexpr Qt::InputMethodQueries kCursorQueries =
    Qt::ImCursorRectangle | Qt::ImAnchorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition |
    Qt::ImSurroundingText | Qt::ImCurrentSelection | Qt::ImAbsolutePosition | Qt::ImTextBeforeCursor |
    Qt::ImTextAfterCursor;

}  // namespace kelmo::gui
