// The inline YAML edit: begin, fetch of the live object into the editor,
// apply to the context the edit began in, Reload, Cancel and the editor's events.
#include <fmt/format.h>

#include "kube/actions/yaml_edit.h"
#include "app/workspace/workspace.h"
#include "core/task.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

namespace {

using code_editor::CodeEditor;
using code_editor::CodeEditorEvent;
using EditorCx = gui::Context<CodeEditor>;

}  // namespace

// Has to run before begin_yaml_edit, which updates yaml_editor. The callback keeps the window's id
// and looks the window up for each event, so the handler takes a pointer and tests it.
void Workspace::init_yaml_edit(gui::Window& window, WorkspaceCx& cx) {
    yaml_editor = CodeEditor::create(cx);
    subscriptions.push_back(cx.subscribe<CodeEditorEvent>(
        yaml_editor, [id = window.id()](Workspace& w, const gui::Entity<CodeEditor>&, const CodeEditorEvent& e,
                                        WorkspaceCx& c) { w.handle_yaml_editor_event(c.app().window(id), c, e); }));
}

void Workspace::begin_yaml_edit(const kube::ResourceRow& row, gui::Window&, WorkspaceCx& cx) {
    gui::App& app = cx;
    // A mesh row is edited and applied on its own cluster.
    const std::string context = row_context_name(row.id);
    const bool demo = row_context_is_demo(row.id);
    // Both refusals come before any state changes, so a refused edit leaves the selection, the tab
    // and an edit already open as they were.
    if (is_read_only(app, context)) {
        show_error_toast(cx, "Read-only");
        return;
    }
    if (!kube::kind_can_be_edited(row.kind)) {
        show_error_toast(cx, fmt::format("{} can't be edited", kube::view_title(row.kind)));
        return;
    }
    const kube::ResourceRow edited = row;  // select_resource may replace the caller's row
    if (!selected_key || *selected_key != edited.id) select_resource(cx, edited.id);
    inspector_tab = kTabYaml;
    stop_logs();  // the Logs tab's stream ends with the tab (a new selection may have started one)
    stop_exec_session();

    YamlEditSession s;
    s.key = edited.id;
    s.name = edited.name;
    s.ns = edited.ns;
    s.kind = edited.kind;
    s.fetching = true;
    s.context = context;
    s.demo = demo;
    yaml_edit = std::move(s);
    // The editor starts empty, so a cancelled edit of another object never shows here.
    yaml_editor.update([](CodeEditor& e, EditorCx& ecx) { e.set_text("", ecx); });
    fetch_edit_source(cx, edited.object);
    cx.notify();
}

// Serves the first load and Reload. The request copies what it needs from the session, the fetch
// runs on the background executor, and the answer comes back through self.update with the key it
// was asked for.
void Workspace::fetch_edit_source(WorkspaceCx& cx, nlohmann::ordered_json row_object) {
    if (!yaml_edit) return;
    yaml_edit->fetching = true;
    EditFetchRequest req{yaml_edit->context, yaml_edit->demo, yaml_edit->kind, yaml_edit->name, yaml_edit->ns,
                         std::move(row_object)};
    auto task = fetch_edit_text(std::move(req));
    auto running = std::make_shared<core::JoinHandle<Result<std::string>>>(
        core::spawn(core::background_executor(), std::move(task)));
    cx.spawn([running, key = yaml_edit->key](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto result = co_await *running;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              // The outer result says whether the task ended with an outcome, the inner one
              // whether the fetch worked; finish_edit_fetch handles the inner.
              if (result) return w.finish_edit_fetch(c, key, std::move(*result));
              // Ended without an outcome: no longer fetching, and nothing is said.
              if (w.yaml_edit && w.yaml_edit->key == key) w.yaml_edit->fetching = false;
              c.notify();
          });
      }).detach();
}

void Workspace::finish_edit_fetch(WorkspaceCx& cx, const std::string& key, Result<std::string> result) {
    // An answer that arrives after Cancel, or when another object's session is open, is dropped.
    if (!yaml_edit || yaml_edit->key != key) return;
    auto& s = *yaml_edit;
    s.fetching = false;
    if (!result) {
        // The editor and loaded_revision stay untouched: after a failed first fetch the revision
        // is still 0, which keeps apply_yaml_edit from sending anything.
        s.load_error = result.error().chain();
        cx.notify();
        return;
    }
    // No identity is expected here, as this text supplies the one later applies are checked
    // against. Text that doesn't validate is still shown, with fetched_target cleared.
    auto target = read_edit_target(*result, std::nullopt);
    if (auto* t = std::get_if<EditTarget>(&target)) {
        s.fetched_target = std::move(*t);
    } else {
        s.fetched_target.reset();
    }
    s.error.reset();
    s.load_error.reset();
    // The revision is read after set_text in the same update, so it is that of the loaded text;
    // apply_yaml_edit takes a non-zero value as the sign that a load finished.
    s.loaded_revision = yaml_editor.update([&](CodeEditor& e, EditorCx& ecx) {
        e.set_text(*result, ecx);
        return e.revision;
    });
    s.focus_pending = true;
    cx.notify();
}

void Workspace::apply_yaml_edit(WorkspaceCx& cx) {
    if (!yaml_edit) return;
    auto& s = *yaml_edit;
    // Nothing applies before the live text has loaded: Ctrl+S may not send the
    // empty editor of a failed fetch that the disabled Apply button refuses.
    if (s.fetching || s.applying || s.loaded_revision == 0) return;
    gui::App& app = cx;
    // Checked again for the session's own context, because the answer may have changed since the
    // edit began.
    if (is_read_only(app, s.context)) return;
    // Set before the task starts, so a second Ctrl+S returns early instead of sending the text
    // twice.
    s.applying = true;
    s.error.reset();
    // The text is taken now; typing during the apply isn't part of it.
    EditApplyRequest req{yaml_editor.read().text(), s.fetched_target, s.context, s.demo, s.kind};
    auto task = apply_edit_text(std::move(req));
    auto running = std::make_shared<core::JoinHandle<EditApplyResult>>(
        core::spawn(core::background_executor(), std::move(task)));
    cx.spawn([running, key = s.key, name = s.name](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto result = co_await *running;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              if (result) return w.finish_edit_apply(c, key, name, std::move(*result));
              // Ended without an outcome: no longer applying, and nothing is said.
              if (w.yaml_edit && w.yaml_edit->key == key) w.yaml_edit->applying = false;
              c.notify();
          });
      }).detach();
    cx.notify();
}

void Workspace::finish_edit_apply(WorkspaceCx& cx, const std::string& key, const std::string& name,
                                  EditApplyResult result) {
    if (!yaml_edit || yaml_edit->key != key) return;
    yaml_edit->applying = false;
    if (auto* outcome = std::get_if<EditApplyOutcome>(&result)) {
        // key and name are the task's own copies, so the toast can still use name once the session
        // is gone.
        yaml_edit.reset();
        switch (*outcome) {
        case EditApplyOutcome::Applied: show_toast(cx, fmt::format("Applied `{}`", name)); break;
        case EditApplyOutcome::Unchanged: show_toast(cx, "No changes"); break;
        case EditApplyOutcome::DemoOnly: show_toast(cx, "Valid YAML. The demo cluster doesn't change"); break;
        }
        load_snapshot(cx);
        cx.notify();
        return;
    }
    EditError error = std::move(std::get<EditError>(result));
    std::optional<std::size_t> line;
    if (error.kind == EditErrorKind::Invalid)
        if (auto n = error_line_index(error.message)) line = static_cast<std::size_t>(*n);
    yaml_editor.update([&](CodeEditor& e, EditorCx& ecx) { e.mark_line(line, ecx); });
    yaml_edit->error = std::move(error);
    cx.notify();
}

// Looks the object up in the current snapshot, not in the row the edit began with. With no
// matching row the object stays null, which asks for a read from the cluster.
void Workspace::reload_edit_source(WorkspaceCx& cx) {
    if (!yaml_edit) return;
    nlohmann::ordered_json object;
    for (const auto& row : snapshot.rows(yaml_edit->kind))
        if (row.id == yaml_edit->key) object = row.object;
    fetch_edit_source(cx, std::move(object));
    cx.notify();
}

void Workspace::cancel_yaml_edit(gui::Window& window, WorkspaceCx& cx) {
    yaml_edit.reset();
    focus_handle.focus(window);
    cx.notify();
}

void Workspace::handle_yaml_editor_event(gui::Window* window, WorkspaceCx& cx, CodeEditorEvent e) {
    switch (e) {
    case CodeEditorEvent::Changed:
        // The apply error speaks of the text before this change, so it goes; load_error stays.
        if (yaml_edit) yaml_edit->error.reset();
        cx.notify();
        break;
    case CodeEditorEvent::Submit: apply_yaml_edit(cx); break;
    // Only the focus moves here: the session and its text stay, unlike in cancel_yaml_edit.
    case CodeEditorEvent::Cancel:
        if (window) focus_handle.focus(*window);
        cx.notify();
        break;
    }
}

}  // namespace kelmo::app
