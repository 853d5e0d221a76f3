#include "app/workspace/external_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/workspace/workspace.h"
#include "core/blocking.h"
#include "core/sleep.h"
#include "core/utf8.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"
#include "platform/file_io.h"
#include "platform/file_watch.h"
#include "platform/private_temp.h"
#include "platform/process.h"

namespace kelmo::app {

namespace fs = std::filesystem;
using code_editor::CodeEditor;

EditFile& EditFile::operator=(EditFile&& o) noexcept {
    if (this != &o) {
        remove();
        path_ = std::exchange(o.path_, {});
    }
    return *this;
}

void EditFile::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    path_.clear();
}

std::string file_name_part(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else if ((c & 0xC0) != 0x80) {
            out.push_back('_');  // one per character: continuation bytes add nothing
        }
    }
    return out;
}

Result<fs::path> external_edit_path(kube::ResourceKind kind, const std::optional<std::string>& ns, std::string_view name) {
    auto temp = platform::private_temp_dir();
    if (!temp) return temp.error();
    const std::string id = file_name_part(kube::view_id(kind));
    const std::string file = ns ? fmt::format("{}-{}-{}.yaml", id, file_name_part(*ns), file_name_part(name))
                                : fmt::format("{}-{}.yaml", id, file_name_part(name));
    return *temp / "kelmo-edit" / file;
}

Status write_edit_file(const fs::path& path, std::string_view text) {
    if (auto made = platform::ensure_private_dir(path.parent_path()); !made) return made.error();
    // A stale file or a link planted under the name goes; the link's target stays untouched.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Error(std::strerror(errno));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error(std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return Error(why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return Error(std::strerror(errno));
    return {};
}

Status open_in_external_editor(const fs::path& path) {
    auto opened = platform::open_with_default_wait(path.string(), kOpenEditorLimit);
    if (!opened) return opened.error();
    // Still running after the limit: a fallback that holds on while the editor runs.
    if (*opened && !(*opened)->success()) return Error("couldn't open an editor");
    return {};
}

namespace {

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

core::Task<> watch_external_edit(gui::WeakEntity<Workspace> self, fs::path path, std::string key) {
    platform::FilePoller poller({path});
    for (;;) {
        co_await core::sleep_for(kExternalPoll);
        if (!poller.poll()) continue;
        auto read = platform::read_file_if_exists(path);
        if (!read || !*read || !core::valid_utf8(**read)) continue;
        const bool go_on = self.update([&](Workspace& w, WorkspaceCx& c) {
                                   return on_external_file_saved(w, c, key, std::move(**read));
                               }).value_or(false);
        if (!go_on) co_return;
    }
}

core::Task<ExternalApplyResult> run_external_apply(EditApplyRequest apply, EditFetchRequest fetch, std::string key,
                                                   fs::path path) {
    ExternalApplyResult out{std::move(key), std::move(path), EditApplyOutcome::Unchanged, std::nullopt, apply.text};
    out.result = co_await apply_edit_text(std::move(apply));
    if (auto* outcome = std::get_if<EditApplyOutcome>(&out.result); outcome && *outcome == EditApplyOutcome::Applied) {
        auto text = co_await fetch_edit_text(std::move(fetch));
        if (text) out.new_text = std::move(*text);
    }
    co_return out;
}

void start_external_apply(Workspace& ws, WorkspaceCx& cx, std::string text) {
    ExternalEdit& e = *ws.external_edit;
    e.applying = true;
    EditApplyRequest apply{std::move(text), e.fetched_target, e.context, e.demo, e.kind};
    EditFetchRequest fetch{e.context, e.demo, e.kind, e.name, e.ns, nullptr};
    auto running = std::make_shared<core::JoinHandle<ExternalApplyResult>>(core::spawn(
        core::background_executor(), run_external_apply(std::move(apply), std::move(fetch), e.key, e.file.path())));
    cx.spawn([running, key = e.key, path = e.file.path()](gui::WeakEntity<Workspace> self,
                                                          gui::AsyncApp) -> core::Task<> {
          auto done = co_await *running;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              if (done) return finish_external_apply(w, c, std::move(*done));
              // Ended without an outcome: the edit is no longer applying, and nothing is said.
              if (ExternalEdit* e = w.external_edit.get(); e && e->key == key && e->file.path() == path) e->applying = false;
              c.notify();
          });
      }).detach();
    cx.notify();
}

// The watch begins once the program is open; the edit's fields come from the inline session.
void begin_external_watch(Workspace& ws, WorkspaceCx& cx, YamlEditSession s, EditFile file) {
    auto e = std::make_shared<ExternalEdit>();
    e->key = s.key;
    e->name = s.name;
    e->ns = s.ns;
    e->fetched_target = std::move(s.fetched_target);
    e->kind = s.kind;
    e->context = s.context;
    e->demo = s.demo;
    e->watcher = cx.spawn([path = file.path(), key = s.key](gui::WeakEntity<Workspace> self, gui::AsyncApp) {
        return watch_external_edit(std::move(self), path, key);
    });
    e->file = std::move(file);
    // An earlier edit ends here (its watcher with it) and its file stays: it
    // may even be this edit's own file, written anew for the same object.
    if (ws.external_edit) ws.external_edit->file.keep_on_disk();
    ws.external_edit = std::move(e);
}

}  // namespace

void edit_in_external_editor(Workspace& ws, gui::Window& window, WorkspaceCx& cx) {
    if (!ws.yaml_edit) return;
    YamlEditSession session = std::move(*ws.yaml_edit);
    ws.yaml_edit.reset();
    const auto& editor = ws.yaml_editor.read();
    const std::string text = editor.text();
    const std::uint64_t revision = editor.revision;
    auto path = external_edit_path(session.kind, session.ns, session.name);
    Status written = path ? write_edit_file(*path, text) : Status(path.error());
    if (!written) {
        ws.yaml_edit = std::move(session);
        ws.show_error_toast(cx, "Couldn't open an editor: " + written.error().chain());
        cx.notify();
        return;
    }
    const auto window_id = window.id();
    cx.spawn([file = std::make_shared<EditFile>(*path), session = std::move(session), revision,
              window_id](gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
          // Some openers block for a while; the UI thread never waits on one.
          // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
          fs::path target = file->path();
          auto opening = core::spawn_blocking([target] { return open_in_external_editor(target); });
          Status opened = co_await opening;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              if (!opened) {
                  file->remove();
                  // Back as it was, unless another edit began meanwhile.
                  if (!w.yaml_edit && w.yaml_editor.read().revision == revision) w.yaml_edit = std::move(session);
                  w.show_error_toast(c, "Couldn't open an editor: " + opened.error().chain());
              } else {
                  begin_external_watch(w, c, std::move(session), std::move(*file));
                  if (auto* win = c.app().window(window_id)) w.focus_handle.focus(*win);
              }
              c.notify();
          });
          // A workspace gone meanwhile leaves the file to `file`, which deletes it.
      }).detach();
    cx.notify();
}

bool on_external_file_saved(Workspace& ws, WorkspaceCx& cx, const std::string& key, std::string text) {
    ExternalEdit* e = ws.external_edit.get();
    if (!e || e->key != key) return false;
    // The write-back of the cluster's copy is no save. Only the first read after
    // it can be that write: the same bytes saved again later are the user's.
    if (auto own = std::exchange(e->written, std::nullopt); own && *own == text) return true;
    gui::App& app = cx;
    // A save dropped without a word would read as applied: the strip says why nothing went.
    if (ws.is_read_only(app, e->context)) {
        e->status = ExternalEditStatus::Failed;
        e->message = "Read-only";
        cx.notify();
        return true;
    }
    // One apply at a time: two replaces racing on one object would leave whichever
    // lands last, and their status lines could arrive out of order. The latest save
    // waits for the running one.
    if (e->applying) {
        e->pending = std::move(text);
        return true;
    }
    start_external_apply(ws, cx, std::move(text));
    return true;
}

void finish_external_apply(Workspace& ws, WorkspaceCx& cx, ExternalApplyResult r) {
    ExternalEdit* e = ws.external_edit.get();
    if (!e || e->key != r.key || e->file.path() != r.path) {
        cx.notify();  // an ended or replaced edit keeps its state; the frame is still redrawn
        return;
    }
    e->applying = false;
    if (auto* outcome = std::get_if<EditApplyOutcome>(&r.result)) {
        e->status = ExternalEditStatus::Ok;
        switch (*outcome) {
        case EditApplyOutcome::Applied: e->message = fmt::format("Applied at {}", local_time_now()); break;
        case EditApplyOutcome::Unchanged: e->message = fmt::format("No changes at {}", local_time_now()); break;
        case EditApplyOutcome::DemoOnly: e->message = "Valid. The demo cluster doesn't change"; break;
        }
    } else {
        e->status = ExternalEditStatus::Failed;
        e->message = std::get<EditError>(r.result).message;
    }
    // The cluster's copy goes back only over the very text that was applied:
    // a save made meanwhile is never overwritten.
    if (r.new_text && !e->pending) {
        auto now = platform::read_file_if_exists(r.path);
        if (now && *now && **now == r.saved_text && write_edit_file(r.path, *r.new_text)) e->written = *r.new_text;
    }
    ws.load_snapshot(cx);
    if (e->pending) {
        std::string next = std::move(*e->pending);
        e->pending.reset();
        on_external_file_saved(ws, cx, e->key, std::move(next));
    }
    cx.notify();
}

void reopen_external_editor(Workspace& ws, WorkspaceCx& cx) {
    if (!ws.external_edit) return;
    cx.spawn([path = ws.external_edit->file.path()](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto opening = core::spawn_blocking([path] { return open_in_external_editor(path); });
          Status opened = co_await opening;
          if (!opened)
              self.update([&](Workspace& w, WorkspaceCx& c) {
                  w.show_error_toast(c, "Couldn't open an editor: " + opened.error().chain());
              });
      }).detach();
}

void end_external_edit(Workspace& ws, WorkspaceCx& cx) {
    ws.external_edit.reset();
    cx.notify();
}

std::string external_status_text(const ExternalEdit& edit) {
    if (edit.applying) return "Applying\u2026";
    if (edit.status == ExternalEditStatus::Waiting) return "Saving the file applies it";
    return edit.message;
}

}  // namespace kelmo::app
