#include "app/main/window_mode.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "app/kit/columns/column_widths.h"
#include "app/main/quit_signals.h"
#include "app/settings/workspace_updates.h"
#include "app/records/env_overrides.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "core/json_number.h"
#include "core/log.h"
#include "core/oneshot.h"
#include "gui/app.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/dispatch.h"
#include "gui/view.h"
#include "gui/window.h"
#include "ui/embedded_assets.h"
#include "ui/init_ui.h"
#include "ui/theme.h"

namespace kelmo::app {

StartupOptions StartupOptions::from_env() {
    StartupOptions o;
    o.snapshot = env_present("KELMO_SNAPSHOT");
    if (auto mode = env_value("KELMO_MODE")) {
        if (*mode == "dark") o.dark = true;
        else if (*mode == "light") o.dark = false;
    }
    if (auto popout = env_value("KELMO_POPOUT")) o.popout = parse_popout_target(*popout);
    return o;
}

namespace {

// An optional sign, digits with an optional fraction (or a fraction alone),
// an optional exponent; or the words a float reader takes for infinity and
// not-a-number. No white space.
bool is_decimal_number(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::string_view rest = s.substr(i);
    for (std::string_view word : {"inf", "infinity", "nan"})
        if (rest.size() == word.size() && std::equal(rest.begin(), rest.end(), word.begin(), [](char a, char b) {
                return (a | 0x20) == b;
            }))
            return true;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

// The value of a text is_decimal_number took, read the same under any locale.
double number_value(std::string_view s) {
    if (auto v = core::read_decimal_double(s)) return *v;
    const bool negative = s.front() == '-';
    const std::string_view word = s.substr(s.front() == '+' || negative ? 1 : 0);
    const double v = (word.front() | 0x20) == 'n' ? std::numeric_limits<double>::quiet_NaN()
                                                  : std::numeric_limits<double>::infinity();
    return negative ? -v : v;
}

}  // namespace

std::vector<double> parse_window_size(std::string_view text) {
    std::vector<double> out;
    for (std::size_t start = 0;;) {
        const auto x = text.find('x', start);
        const auto piece = text.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start);
        if (is_decimal_number(piece)) out.push_back(number_value(piece));
        if (x == std::string_view::npos) break;
        start = x + 1;
    }
    return out;
}

gui::WindowOptions main_window_options(const StartupOptions& options, std::string_view size_text) {
    gui::WindowOptions w;
    w.title = options.popout ? popout_title(*options.popout) : "Kelmo";
    w.app_id = "app.trytarsk.kelmo";
    const auto size = parse_window_size(size_text);
    // A size that reads but cannot be a window (zero, negative, not finite) counts as none.
    const bool usable = size.size() == 2 && std::isfinite(size[0]) && std::isfinite(size[1]) && size[0] > 0 &&
                        size[1] > 0 && size[0] < 1e6 && size[1] < 1e6;
    if (usable) {
        w.size = {static_cast<float>(size[0]), static_cast<float>(size[1])};
        w.fit_screen = false;  // asked for: kept even beyond the screen
    } else {
        w.size = options.popout ? gui::Size{680, 920} : gui::Size{1440, 900};
        if (!options.popout) w.min_size = gui::Size{960, 640};
    }
    w.focus = !options.snapshot;
    // The main window draws its own title bar; popouts keep the system frame.
    if (!options.popout) w.titlebar = gui::TitlebarOptions{true, std::nullopt};
    return w;
}

Result<gui::WindowId> open_workspace_window(gui::App& app, gui::WindowOptions options,
                                            std::optional<PopoutTarget> target,
                                            std::optional<kube::ResourceRow> row, bool main,
                                            const StartupOptions& startup, WorkspaceDeps deps) {
    if (app.quitting()) return Error("the application is quitting");
    gui::Entity<Workspace> workspace;
    auto opened = app.open_window(std::move(options), [&](gui::Window& window, gui::App& a) {
        if (main) {
            // The theme's mode is known before the root view exists.
            const bool dark = startup.dark.value_or(window.appearance() == gui::Appearance::Dark);
            ui::set_theme_mode(a, dark);
        }
        WorkspaceInit init{std::move(target), std::move(row), main, std::move(deps)};
        workspace = a.new_entity<Workspace>([&](gui::Context<Workspace>& cx) {
            return Workspace::create(window, cx, std::move(init));
        });
        return gui::AnyView(workspace);
    });
    if (!opened) return opened.error();
    (void)app.update_window(*opened, [&](gui::Window& window, gui::App&) {
        workspace.update([&](Workspace& w, gui::Context<Workspace>& cx) {
            w.start(window, cx);
            if (main && !startup.snapshot) w.focus_handle.focus(window);
            // A popped-out view neither checks for updates nor installs them.
            if (main && !w.popout_target && w.updater.enabled) {
                if (w.settings.auto_update) start_update_checks(w, cx);
                install_update_on_quit(w, cx);
            }
        });
    });
    return *opened;
}

void handle_window_closed(gui::App& app, gui::WindowId id) {
    if (auto* popouts = app.try_global<PopoutWindows>()) popouts->windows.erase(id);
    // Closing the main window leaves the popouts open; the last window quits.
    if (app.windows().empty()) app.quit();
}

namespace {

core::Task<> quit_when_signalled(core::OneshotReceiver<std::monostate> signalled, gui::AsyncApp cx) {
    auto got = co_await signalled;
    if (got) cx.update([](gui::App& app) { app.quit(); });
}

}  // namespace

void install_quit_handler(gui::App& app) {
    gui::on_app_action<QuitAction>(app, [](const QuitAction&, gui::App& a) { a.quit(); }).detach();
}

void startup_step(gui::App& app, const StartupOptions& options, WorkspaceDeps deps) {
    ui::init_ui(app, options.dark.value_or(false));
    app.set_global(ColumnWidths::load());
    app.set_global(PopoutWindows{});
    app.set_global(ReadOnlySwitches{ReadOnlyPrefs::load()});
    install_quit_handler(app);
    // The settings' shortcuts are bound before the first window opens.
    install_key_bindings(app, AppSettings::load().keybindings);

    const auto size_text = env_value("KELMO_SIZE").value_or(std::string());
    auto window_options = main_window_options(options, size_text);
    app.post([window_options, options, deps = std::move(deps)](gui::App& a) mutable {
        auto opened = open_workspace_window(a, window_options, options.popout, std::nullopt, true, options,
                                            std::move(deps));
        if (!opened) core::log_record(core::LogLevel::Error, "kelmo", opened.error().chain());
    });
    app.on_window_closed(handle_window_closed).detach();
    if (!options.snapshot) app.activate(true);
}

int run_window_mode(int argc, char** argv) {
    const StartupOptions options = StartupOptions::from_env();
    gui::AppOptions app_options;
    app_options.assets = std::make_shared<ui::EmbeddedAssets>();
    auto [signalled_tx, signalled_rx] = core::oneshot<std::monostate>();
    QuitOnSignals signals([tx = std::make_shared<core::OneshotSender<std::monostate>>(std::move(signalled_tx))] {
        tx->send(std::monostate{});
    });
    const int code = gui::App::run_application(
        argc, argv, std::move(app_options),
        [options, rx = std::make_shared<core::OneshotReceiver<std::monostate>>(std::move(signalled_rx))](gui::App& app) {
            app.spawn([rx](gui::AsyncApp cx) { return quit_when_signalled(std::move(*rx), cx); }).detach();
            startup_step(app, options, default_workspace_deps());
        });
    relaunch_if_requested();
    return code;
}

}  // namespace kelmo::app
