/*
 * Builds a test window whose root view is a code editor and keeps a copy of the editor events in a
 * vector. The constructor's order matters: UI setup, window and editor creation, subscription,
 * text and focus, then two draws. `place` later goes through the same `update` call and lets
 * pending work finish.
 */
#pragma once
// An editor as a window's root, focused, with its events recorded.
#include <optional>
#include <string>
#include <vector>

#include "app/kit/code_editor/code_editor.h"
#include "gui/test_app.h"
#include "ui/init_ui.h"

namespace kelmo::app::code_editor::test {

struct EditorWindow {
    gui::TestApp t;
    gui::Entity<CodeEditor> editor;
    std::optional<gui::TestWindow> w;
    std::vector<CodeEditorEvent> events;
    gui::Subscription sub;

    template <class F>
    auto update(F f) -> decltype(std::declval<gui::Entity<CodeEditor>&>().update(f)) {
        return editor.update(f);
    }

    explicit EditorWindow(std::string_view text = "", gui::Size size = {640, 400}) {
        ui::init_ui(t.app(), true);
        // `editor` is filled in by this callback, so the window must open before `editor.id()` is
        // used.
        w.emplace(t.open_window(size, [this](gui::Window&, gui::App& app) {
            editor = CodeEditor::create(app);
            return gui::AnyView(editor);
        }));
        // The lambda captures `this`, so the fixture must stay at one address.
        sub = t.app().subscribe_raw(editor.id(), typeid(CodeEditorEvent), [this](const void* e) {
            events.push_back(*static_cast<const CodeEditorEvent*>(e));
        });
        update([&](CodeEditor& e, gui::Context<CodeEditor>& cx) {
            e.set_text(text, cx);
            e.focus_handle.focus(w->window());
        });
        w->draw();
        w->draw();
    }

    const CodeEditor& ed() const { return editor.read(); }
    void place(TextPos cursor, std::optional<TextPos> anchor = std::nullopt) {
        update([&](CodeEditor& e, gui::Context<CodeEditor>& cx) {
            e.cursor = cursor;
            e.anchor = anchor;
            e.typing_run = false;
            cx.notify();
        });
        t.run_until_parked();
    }
};

}  // namespace kelmo::app::code_editor::test
