/*
 * Saves the log lines the view shows to a file the user picks. save_log_lines builds the text at
 * the click and opens the prompt; a detached task then waits for the answer, writes on a blocking
 * job and reports back through finish_log_save. Lines that arrive while the prompt is open are
 * therefore not in the file.
 */
#include "app/views/logs/log_save.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "agent/lossy_utf8.h"
#include "app/kit/app_file_prompter.h"
#include "app/records/log_feed.h"
#include "app/views/logs/logs_panel.h"
#include "app/views/table/resource_table_view.h"
#include "app/workspace/workspace.h"
#include "core/blocking.h"
#include "core/oneshot.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "platform/file_prompt.h"

namespace kelmo::app {

namespace fs = std::filesystem;

namespace {
// Unset and empty both give none, so callers may use front() on a result.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// XDG_DOWNLOAD_DIR="$HOME/Somewhere" in the user-dirs file.
std::optional<fs::path> user_dirs_download(const std::string& home) {
    fs::path file = env_text("XDG_CONFIG_HOME").value_or(home + "/.config");
    file /= "user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
        if (!line.starts_with(key) || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // Drops the five characters of $HOME: with home /home/u, "$HOME/Logs" becomes
        // /home/u/Logs.
        if (value.starts_with("$HOME")) value = home + value.substr(5);
        // The first well-formed entry decides. If it is relative or names the home folder itself,
        // none is returned and log_save_folder falls back to Downloads.
        if (value.empty() || value.front() != '/' || value == home || value == home + "/") return std::nullopt;
        return fs::path(value);
    }
    return std::nullopt;
}

// Takes its arguments by value because they must outlive the suspensions; the weak handle does not
// keep the workspace alive meanwhile.
core::Task<> save_log_file_task(core::OneshotReceiver<platform::SaveFileResult> answer, std::string text,
                                std::size_t count, gui::WeakEntity<Workspace> self) {
    std::optional<platform::SaveFileResult> chosen = co_await answer;
    // If any layer is empty, the task ends with no write and no toast.
    if (!chosen || !*chosen || !**chosen) co_return;
    const fs::path path = ***chosen;
    // The text sits behind a shared pointer, so copying the job does not copy the log.
    auto job = core::spawn_blocking([path, body = std::make_shared<const std::string>(std::move(text))] {
        return write_log_file(path, *body);
    });
    Status written = co_await std::move(job);
    (void)self.update([&](Workspace& w, WorkspaceCx& cx) { finish_log_save(w, cx, path, count, written); });
}
}  // namespace

std::string log_file_name(std::string_view target, const std::tm& local) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return fmt::format("{}-{}.log", target, stamp);
}

// Linux desktops may name another download folder than ~/Downloads; the
// one they name is where the user expects the file.
std::optional<fs::path> log_save_folder() {
    // A relative value is ignored and the search goes on to the user-dirs file.
    if (auto xdg = env_text("XDG_DOWNLOAD_DIR"); xdg && xdg->front() == '/') return fs::path(*xdg);
    auto home = env_text("HOME");
    if (!home) return std::nullopt;
    if (auto listed = user_dirs_download(*home)) return listed;
    return fs::path(*home) / "Downloads";
}

// An existing file is emptied on opening, before the first byte is written.
Status write_log_file(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto os_error = [](int code) { return Error(fmt::format("{} (os error {})", std::strerror(code), code)); };
    if (fd < 0) return os_error(errno);
    // The text comes without a final newline, so it is added here; with no lines the file holds
    // just that newline.
    const std::string bytes = text + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part: of 10 bytes with 4 taken, the next round starts at byte 4 and
        // asks for 6.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may overwrite errno.
            const int code = errno;
            ::close(fd);
            return os_error(code);
        }
        done += std::size_t(n);
    }
    // close can still report a failed write. EINTR is not counted as one, and close is not retried
    // because Linux has already released the descriptor.
    if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
    return {};
}

// File names on Linux need not be valid UTF-8, and the toast needs text.
std::string saved_file_label(const fs::path& path) { return agent::lossy_utf8(path.filename().native()); }

void save_log_lines(Workspace& ws, gui::App& app, WorkspaceCx& cx) {
    ws.dock.open_logs_menu = LogsMenu::None;
    const LogView& v = ws.dock.logs;
    const std::size_t count = v.visible.size();
    std::string text;
    bool first = true;
    for (std::size_t p = 0; p < count; ++p) {
        const auto n = v.visible[p];
        // Line numbers outside the range the view holds are skipped before v.line is asked for
        // them.
        if (n < v.first_line || n >= v.end_line()) continue;
        if (!first) text += '\n';
        first = false;
        text += log_line_text(v, v.line(n), ws.log_timestamps);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    platform::SaveFileRequest request;
    request.title = "Save logs";
    request.folder = log_save_folder();
    request.suggested_name = log_file_name(v.target_name, local);
    auto [tx, rx] = core::oneshot<platform::SaveFileResult>();
    // Shared so that the callback can be copied while every copy uses the same sender.
    auto sender = std::make_shared<core::OneshotSender<platform::SaveFileResult>>(std::move(tx));
    app_file_prompter(app).save_file(std::move(request),
                                      [sender](platform::SaveFileResult r) { sender->send(std::move(r)); });
    cx.spawn([rx = std::move(rx), text = std::move(text), count](gui::WeakEntity<Workspace> self,
                                                                 gui::AsyncApp) mutable -> core::Task<> {
          // Moves the captures into the named coroutine's parameters, so its own frame owns them
          // across its awaits.
          auto saving = save_log_file_task(std::move(rx), std::move(text), count, std::move(self));
          co_await std::move(saving);
      }).detach();
    cx.notify();
}

void finish_log_save(Workspace& ws, WorkspaceCx& cx, const fs::path& path, std::size_t count, const Status& written) {
    if (written)
        ws.show_toast(cx, fmt::format("Saved {} lines to {}", format_thousands(count), saved_file_label(path)));
    else
        ws.show_error_toast(cx, "Save failed: " + written.error().message());
}

}  // namespace kelmo::app
