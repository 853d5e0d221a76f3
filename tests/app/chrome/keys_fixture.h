#pragma once
// A workspace on the demo cluster in a headless window with the program's
// keymap, its own focus on the workspace, so keystrokes run the actions.
#include <string>

#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/dispatch.h"

namespace kelmo::app::test {

class KeysTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        contexts = {kube::demo_context(true)};
    }
    gui::TestWindow open_keyed() {
        auto w = open({1440, 900});
        register_workspace_actions(gui::action_registry(t->app()));
        rebuild_keymap(t->app(), {});
        focus();
        w.draw();
        return w;
    }
    // As after a click on the bare workspace.
    void focus() {
        act([&](Workspace& x, auto&) {
            if (gui::Window* win = t->app().window(x.window_id)) x.focus_handle.focus(*win);
        });
    }
    std::string last_toast() { return read().toasts.toasts().empty() ? "" : read().toasts.toasts().back().title; }
};

}  // namespace kelmo::app::test
