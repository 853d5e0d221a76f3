// The platform window's own routing (offscreen Qt, a real QWindow): Qt's
// input method queries and events and its drag and drop events reach the
// focused element's text input and the window's drop targets.
#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>

#include "gui/gui.h"
#include "gui/platform_window.h"
#include "gui/test_app.h"
#include "gui/virtual_clock.h"
#include "text_field.h"

namespace kelmo::gui {
namespace {

using test::Field;

// The tests draw through w.draw() themselves, so the window is created but not shown.
WindowOptions hidden(Size size) {
    WindowOptions o;
    o.size = size;
    o.show = false;
    return o;
}


TEST(PlatformInput, QtEventsReachTheFocusedFieldAndDropTargets) {
    ensure_qt_application();
    // Declared before the App because the options hand it a pointer to this clock and a callback
    // that captures it by reference. Locals are destroyed in reverse order, so the clock outlives
    // the App.
    VirtualClockExecutor clock;
    AppOptions options;
    options.foreground = &clock;
    options.clock = [&] { return std::chrono::nanoseconds(clock.now()); };
    App app(std::move(options));  // not headless: windows get a QWindow
    Entity<Field> field;
    auto id = app.open_window(hidden({300, 100}), [&](Window&, App& a) {
        // The outer handle is filled in by the builder, so it can be read only once open_window
        // has run it.
        field = a.new_entity<Field>(Field{});
        return AnyView(field);
    });
    ASSERT_TRUE(id);
    Window& w = *app.window(*id);
    PlatformWindow* qt = w.platform_window();
    ASSERT_TRUE(qt);
    // Parks before the draw so that work queued by an earlier event or update is finished, and
    // again after it for whatever the draw itself queued.
    auto frame = [&] {
        clock.run_until_parked();
        app.update([&](App&) { w.draw(); });
        clock.run_until_parked();
    };
    auto query = [&](Qt::InputMethodQuery q) {
        QInputMethodQueryEvent e(q);
        QCoreApplication::sendEvent(qt, &e);
        return e.value(q);
    };

    frame();
    // Nothing has taken focus yet, so the window must tell Qt that it accepts no composed text.
    EXPECT_FALSE(query(Qt::ImEnabled).toBool());
    field.update([&](Field& f, Context<Field>&) { f.focus.focus(w); });
    frame();
    EXPECT_TRUE(query(Qt::ImEnabled).toBool());

    // The cursor attribute puts the caret at 2, just after "ni".
    QInputMethodEvent preedit("ni", {{QInputMethodEvent::Cursor, 2, 1, QVariant()}});
    QCoreApplication::sendEvent(qt, &preedit);
    EXPECT_TRUE(preedit.isAccepted());
    EXPECT_EQ(field.read().content, "ni");
    EXPECT_TRUE(field.read().marked);
    QInputMethodEvent commit;
    // The commit replaces the marked "ni" instead of following it, and changes ends at 1, so the
    // preedit alone was not counted as a change.
    commit.setCommitString("你");
    QCoreApplication::sendEvent(qt, &commit);
    frame();
    EXPECT_EQ(field.read().content, "你");
    EXPECT_EQ(field.read().changes, 1);
    EXPECT_EQ(query(Qt::ImSurroundingText).toString(), "你");
    // Qt counts this position in UTF-16 units: the character takes three bytes in UTF-8 but one
    // unit here, so a byte offset would wrongly give 3.
    EXPECT_EQ(query(Qt::ImCursorPosition).toInt(), 1);
    EXPECT_EQ(Qt::InputMethodHints(query(Qt::ImHints).toInt()), Qt::ImhNone);

    field.update([&](Field& f, Context<Field>& cx) {
        f.masked = true;
        cx.notify();
    });
    frame();
    // A masked field must both flag its content as hidden and keep that content out of the
    // surrounding text given to the input method.
    EXPECT_TRUE(Qt::InputMethodHints(query(Qt::ImHints).toInt()).testFlag(Qt::ImhHiddenText));
    EXPECT_EQ(query(Qt::ImSurroundingText).toString(), QString());
}

// The drop area covers only 100 x 100 of a 300 x 300 window, which leaves (250, 250) inside the
// window but off the target.
struct Target {
    FilePaths got;
    AnyElement render(Window&, Context<Target>& cx) {
        return div().size_full().child(
            div().id("target").w(px(100)).h(px(100)).on_file_drop(
                cx.listener([](Target& t, const FilePaths& p, Window&, App&, Context<Target>&) { t.got = p; })));
    }
};

TEST(PlatformInput, QtDragAndDropOfLocalFiles) {
    ensure_qt_application();
    VirtualClockExecutor clock;
    AppOptions options;
    options.foreground = &clock;
    options.clock = [&] { return std::chrono::nanoseconds(clock.now()); };
    App app(std::move(options));
    Entity<Target> target;
    auto id = app.open_window(hidden({300, 300}), [&](Window&, App& a) {
        target = a.new_entity<Target>(Target{});
        return AnyView(target);
    });
    ASSERT_TRUE(id);
    Window& w = *app.window(*id);
    // One draw lays out the tree, so that drag positions can be matched with the target's box.
    app.update([&](App&) { w.draw(); });
    PlatformWindow* qt = w.platform_window();

    QMimeData files;
    // A mixed list: the web address is left out of what the target receives, and the local path
    // arrives with its space intact.
    files.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.com/x")});
    QMimeData text;
    text.setText("not files");
    const Qt::DropActions copy = Qt::CopyAction;

    // The point is over the target, so the refusal comes from the data, which holds no files.
    QDragEnterEvent refused({50, 50}, copy, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qt, &refused);
    EXPECT_FALSE(refused.isAccepted());

    QDragEnterEvent enter({250, 250}, copy, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qt, &enter);
    EXPECT_TRUE(enter.isAccepted());  // files: moves must keep coming
    // Unlike the enter, a move is judged by its position, so the same files are refused here and
    // accepted over the target.
    QDragMoveEvent off({250, 250}, copy, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qt, &off);
    EXPECT_FALSE(off.isAccepted());
    QDragMoveEvent on({50, 50}, copy, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qt, &on);
    EXPECT_TRUE(on.isAccepted());
    QDropEvent drop({50, 50}, copy, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qt, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(target.read().got, FilePaths{"/tmp/a b.txt"});
    clock.run_until_parked();
}

}  // namespace
}  // namespace kelmo::gui
