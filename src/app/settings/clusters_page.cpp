#include "app/settings/clusters_page.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "app/kit/app_file_prompter.h"
#include "app/settings/kubeconfig_files.h"
#include "app/kit/widgets/ssh_button.h"
#include "app/kit/widgets/ssh_form_field.h"
#include "app/kit/widgets/ssh_host_icon.h"
#include "app/kit/chrome_style.h"
#include "app/kit/cluster_icon.h"
#include "app/records/cluster_looks.h"
#include "app/workspace/workspace.h"
#include "core/ascii.h"
#include "core/whitespace.h"
#include "gui/anchored.h"
#include "gui/animation.h"
#include "gui/context.h"
#include "gui/deferred.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "platform/data_dir.h"
#include "platform/file_prompt.h"
#include "ui/hex_color.h"
#include "ui/icons.h"
#include "ui/menu_panel.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
namespace fs = std::filesystem;

namespace {

struct Preset {
    const char* icon;
    const char* color;
};
constexpr std::array<Preset, 24> kLookPresets{{
    {"os-kubernetes", "#326ce5"}, {"os-aws", "#ff9900"},        {"os-googlecloud", "#4285f4"},
    {"brand-azure", "#0078d4"},   {"os-digitalocean", "#0080ff"}, {"os-akamai", "#0096d6"},
    {"os-hetzner", "#d50c2d"},    {"os-vultr", "#007bfc"},      {"os-ovh", "#123f6d"},
    {"os-scaleway", "#4f0599"},   {"os-civo", "#239dff"},       {"os-oracle", "#f80000"},
    {"os-cloudflare", "#f38020"}, {"os-rancher", "#0075a8"},    {"os-openshift", "#ee0000"},
    {"os-k3s", "#ffc61c"},        {"os-talos", "#ff7300"},      {"os-tailscale", "#3a3a3c"},
    {"os-docker", "#2496ed"},     {"os-proxmox", "#e57000"},    {"os-vmware", "#607078"},
    {"os-openstack", "#ed1944"},  {"os-raspberrypi", "#a22846"}, {"os-apple", "#3a3a3c"},
}};
constexpr std::array<const char*, 12> kLookIcons{"cube",        "server",  "cloud",  "database", "world", "rocket",
                                                 "network",     "shield-lock", "building", "layers", "cpu",
                                                 "device-desktop"};
constexpr std::array<const char*, 8> kLookColors{"#3b6ff5", "#16a34a", "#b080f6", "#e06832",
                                                 "#e5484d", "#0e9aa7", "#d4a017", "#7a7f77"};

constexpr auto kReopenGuard = std::chrono::milliseconds(250);

std::optional<ClusterLook> look_of(const Workspace& ws, const std::string& context) {
    auto it = ws.settings.cluster_looks.find(context);
    if (it == ws.settings.cluster_looks.end()) return std::nullopt;
    return it->second;
}

void save_looks(Workspace& ws, WorkspaceCx& cx) {
    ws.settings_state.open_settings_dropdown.reset();
    ws.settings.save();
    cx.notify();
}

Div cluster_look_choice_tile(const std::string& id, Hsla selection, bool selected, AnyElement content) {
    auto tile = div()
                    .id(ElementId(id))
                    .cursor_pointer()
                    .rounded(rem(0.5625f))
                    .p(rem(0.125f))
                    .border(2)
                    .border_color(selected ? selection : Hsla{0, 0, 0, 0});
    if (!selected) tile.hover([](Style& s) { s.opacity = 0.8f; });
    return std::move(tile).child(std::move(content));
}

AnyElement look_editor(Workspace& ws, const kube::ContextInfo& context, Window& window, WorkspaceCx& cx,
                       const ui::KelmoTheme& theme) {
    const std::string name = context.name;
    const auto look = look_of(ws, name);
    const ClusterLook l = look.value_or(ClusterLook{});
    const bool picture = l.image.has_value();
    const auto colour = ui::parse_hex_color(l.color);
    const auto guess = detect_cluster_provider(context);
    const Hsla selection = theme.color(kAccent);
    const Hsla faint = ui::alpha_times(selection, 0.07f);
    auto same_colour = [&](const char* k) { return l.color && core::ascii_iequal(*l.color, k); };

    auto presets = div().flex_row().flex_wrap().gap(rem(0.1875f));
    for (const auto& p : kLookPresets) {
        Hsla tile = faint, glyph = theme.color(kSecondary);
        const bool selected = !picture && l.icon == p.icon && same_colour(p.color);
        presets.child(cluster_look_choice_tile(fmt::format("ctx-preset-{}", p.icon), selection, selected,
                                               ssh_host_icon(p.icon, ui::parse_hex_color(std::string(p.color)), tile,
                                                             glyph, 24))
                          .on_click(cx.listener([name, p](Workspace& w, const ClickEvent&, Window&, App&,
                                                          WorkspaceCx& c) {
                              w.set_cluster_icon_and_color(c, name, p.icon, p.color);
                          })));
    }
    auto icons = div().flex_row().flex_wrap().gap(rem(0.1875f));
    {
        Hsla tile = faint, glyph = theme.color(kSecondary);
        const bool selected = !picture && !l.icon && !l.color;
        // An unrecognised cluster has no guessed colour: its automatic tile
        // stays neutral, as the context's icon does everywhere else.
        icons.child(cluster_look_choice_tile("ctx-icon-auto", selection, selected,
                                             ssh_host_icon(guess.icon, ui::parse_hex_color(guess.color), tile, glyph, 24))
                        .on_click(cx.listener([name](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                            w.set_cluster_icon(c, name, std::nullopt);
                        })));
    }
    for (const char* id : kLookIcons) {
        Hsla tile = faint, glyph = theme.color(kSecondary);
        const bool selected = !picture && l.icon == id;
        icons.child(cluster_look_choice_tile(fmt::format("ctx-icon-{}", id), selection, selected,
                                             ssh_host_icon(id, colour, tile, glyph, 24))
                        .on_click(cx.listener([name, id](Workspace& w, const ClickEvent&, Window&, App&,
                                                         WorkspaceCx& c) { w.set_cluster_icon(c, name, id); })));
    }
    // Swatch ids carry their colour ("ctx-color-#16a34a"), not their place in
    // the row: the page's own layout names every choice tile by its value
    // (presets, icons, colours) and that holds over the click handler, which
    // needs only the colour. The chosen swatch is the one whose click clears it.
    auto swatches = div().flex_row().gap(rem(0.4375f)).p_x(rem(0.125f));
    for (const char* k : kLookColors) {
        const bool selected = same_colour(k);
        auto swatch = div()
                          .id(ElementId(fmt::format("ctx-color-{}", k)))
                          .w(rem(1.375f))
                          .h(rem(1.375f))
                          .rounded_full()
                          .flex()
                          .items_center()
                          .justify_center()
                          .cursor_pointer()
                          .bg(ui::parse_hex_color(std::string(k)).value_or(theme.color(kMuted)));
        if (selected) swatch.child(ui::icon("check", 12, white()));
        swatches.child(std::move(swatch).on_click(
            cx.listener([name, k, selected](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                w.set_cluster_color(c, name, selected ? std::nullopt : std::optional<std::string>(k));
            })));
    }
    auto picture_row = div().flex_row().items_center().gap(rem(0.375f));
    picture_row.child(ssh_button("ctx-img-up", picture ? "Replace" : "Upload", "upload", SshButtonVariant::Secondary,
                                 true, theme)
                          .on_click(cx.listener([name](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                              choose_cluster_picture(w, c, name);
                          })));
    if (picture)
        picture_row.child(ssh_button("ctx-img-rm", "Remove", "trash", SshButtonVariant::Secondary, true, theme)
                              .on_click(cx.listener([name](Workspace& w, const ClickEvent&, Window&, App&,
                                                           WorkspaceCx& c) { remove_cluster_picture(w, c, name); })));

    const auto& input = ws.settings_state.look_name_input;
    const bool focused = input.read().focus_handle().is_focused(window);
    auto header = div()
                      .flex_row()
                      .items_center()
                      .gap(rem(0.625f))
                      .child(render_cluster_icon(context, look, 34, theme))
                      .child(div().flex_1().min_w(px(0)).child(text_input_field(input, "", std::nullopt, focused, theme)));
    auto reset = div()
                     .id("ctx-reset")
                     .flex_row()
                     .items_center()
                     .gap(rem(0.375f))
                     .h(rem(1.75f))
                     .p_x(rem(0.625f))
                     .rounded(rem(0.5f))
                     .cursor_pointer()
                     .hover([c = theme.color(kSoftFill)](Style& s) { s.background = c; })
                     .text_size(rem(0.78125f))
                     .text_color(theme.color(kSecondary))
                     .child(ui::icon("arrow-back-up", 13, theme.color(kSecondary)))
                     .child("Reset")
                     .on_click(cx.listener([name](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                         reset_cluster_look(w, win, c, name);
                     }));
    const float shown =
        tween_value(window, ElementId("ctx-edit-in", static_cast<std::int64_t>(ws.settings_state.settings_generation)), 0,
                    1, {std::chrono::milliseconds(145), 0.23f, 1, 0.32f, 1});
    return ui::menu_panel(div(), theme)
        .id("ctx-editor")
        .w(rem(22))
        .p(rem(0.75f))
        .flex_col()
        .gap(rem(0.75f))
        .occlude()
        .opacity(shown)
        .on_mouse_down_out(cx.listener([](Workspace& w, const MouseDownEvent&, Window& win, App&, WorkspaceCx& c) {
            w.close_cluster_look_editor(win, c);
        }))
        .child(std::move(header))
        .child(ssh_form_field("Icon", div().flex_col().gap(rem(0.375f)).child(std::move(presets)).child(std::move(icons)),
                              theme))
        .child(ssh_form_field("Color", std::move(swatches), theme))
        .child(ssh_form_field("Picture", std::move(picture_row), theme))
        .child(div().flex_row().child(std::move(reset)));
}

std::string abbreviated(const fs::path& p) { return home_relative_path(p.string()); }

}  // namespace

std::vector<std::pair<std::size_t, kube::ContextInfo>> clusters_page_contexts(
    const std::vector<kube::ContextInfo>& contexts) {
    std::vector<std::pair<std::size_t, kube::ContextInfo>> out;
    for (std::size_t i = 0; i < contexts.size(); ++i)
        if (!contexts[i].demo) out.emplace_back(i, contexts[i]);
    return out;
}

void open_cluster_look_editor(Workspace& ws, Window& window, WorkspaceCx& cx, const std::string& context) {
    auto& st = ws.settings_state;
    const std::string name = look_of(ws, context).value_or(ClusterLook{}).name.value_or("");
    // Set before the editor opens, so that the change names nothing.
    st.editing_look.reset();
    st.look_name_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) {
        in.set_placeholder(context, icx);  // the name the context goes by without one
        in.set_text(name, icx);
    });
    st.editing_look = context;
    ++st.settings_generation;
    st.open_settings_dropdown.reset();
    st.look_name_input.read().focus_handle().focus(window);
    cx.notify();
}

void toggle_cluster_look_editor(Workspace& ws, Window& window, WorkspaceCx& cx, const std::string& context) {
    const auto& st = ws.settings_state;
    const auto now = cx.app().now();
    const bool recent = st.last_closed_look && st.last_closed_look->context == context &&
                        now >= st.last_closed_look->at && now - st.last_closed_look->at < kReopenGuard;
    if (st.editing_look == context || recent) return ws.close_cluster_look_editor(window, cx);
    open_cluster_look_editor(ws, window, cx, context);
}

void delete_cluster_picture_file(const std::string& path) {
    std::error_code ec;
    const fs::path p(path);
    const fs::path folder = platform::data_dir() / "cluster-icons";
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return;
    if (!fs::equivalent(p.parent_path(), folder, ec) || ec) return;
    fs::remove(p, ec);
}

void remove_cluster_picture(Workspace& ws, WorkspaceCx& cx, const std::string& context) {
    std::optional<std::string> image;
    auto it = ws.settings.cluster_looks.find(context);
    if (it != ws.settings.cluster_looks.end()) {
        image = std::exchange(it->second.image, std::nullopt);
        if (it->second.empty()) ws.settings.cluster_looks.erase(it);
    }
    save_looks(ws, cx);
    // After the save, so the stored look never names a deleted file.
    if (image) delete_cluster_picture_file(*image);
}

void reset_cluster_look(Workspace& ws, Window& window, WorkspaceCx& cx, const std::string& context) {
    remove_cluster_picture(ws, cx, context);
    ws.settings.cluster_looks.erase(context);
    save_looks(ws, cx);
    auto& st = ws.settings_state;
    const auto editing = std::exchange(st.editing_look, std::nullopt);  // emptying the input names nothing
    st.look_name_input.update([](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
    st.editing_look = editing;
    st.look_name_input.read().focus_handle().focus(window);
    cx.notify();
}

void set_cluster_picture(Workspace& ws, WorkspaceCx& cx, const std::string& context, const fs::path& chosen) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto update = update_cluster_picture(ws.settings.cluster_looks, context, chosen,
                                         platform::data_dir() / "cluster-icons", now);
    if (!update) return ws.show_error_toast(cx, update.error().message());
    save_looks(ws, cx);
    // Only now that the settings name the new copy.
    std::error_code ec;
    if (update->replaced) fs::remove(*update->replaced, ec);
}

void choose_cluster_picture(Workspace&, WorkspaceCx& cx, const std::string& context) {
    platform::OpenFileRequest request;
    request.title = "Choose a picture";
    request.accept_label = "Choose";
    gui::App& app = cx.app();
    app_file_prompter(app).open_files(
        std::move(request), [app = &app, weak = cx.weak_entity(), context](platform::OpenFileResult chosen) {
            if (!chosen || !*chosen || (*chosen)->empty()) return;
            app->post([weak, context, path = (*chosen)->front()](gui::App&) {
                weak.update([&](Workspace& w, WorkspaceCx& c) { set_cluster_picture(w, c, context, path); });
            });
        });
}

void render_settings_clusters(Workspace& ws, std::vector<SettingsRow>& rows, Window& window, WorkspaceCx& cx) {
    namespace ss = settings_section;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    for (const auto& [n, context] : clusters_page_contexts(ws.contexts)) {
        const std::string label = ws.context_label(context.name);
        const bool editing = ws.settings_state.editing_look == context.name;
        auto box = div().relative_pos().child(
            ssh_button(ElementId(fmt::format("set-ctx-edit-{}", n)), "Edit", "pencil", SshButtonVariant::Secondary,
                       true, theme)
                .on_click(cx.listener([name = context.name](Workspace& w, const ClickEvent&, Window& win, App&,
                                                            WorkspaceCx& c) {
                    toggle_cluster_look_editor(w, win, c, name);
                })));
        // Hangs left from the button's right edge: the button ends the row, so
        // an editor hung right of it would stand past the settings card.
        if (editing)
            box.child(div().absolute().top(rem(2.25f)).right(px(0)).child(
                deferred(anchored().anchor(gui::AnchorCorner::TopRight).snap_to_window(8).child(
                             look_editor(ws, context, window, cx, theme)))
                    .priority(3)));
        SettingsRow row = settings_row(ss::Clusters, "Contexts", label,
                                       label != context.name ? std::optional<std::string>(context.name) : std::nullopt,
                                       std::move(box));
        row.leading = render_cluster_icon(context, look_of(ws, context.name), 30, theme);
        row.truncate = true;
        rows.push_back(std::move(row));
    }

    const auto& added = ws.settings.kubeconfigs;
    for (std::size_t n = 0; n < ws.kubeconfig_files.size(); ++n) {
        const auto& file = ws.kubeconfig_files[n];
        const std::string text = file.path.string();
        const std::string title = file.path.has_filename() ? file.path.filename().string() : abbreviated(file.path);
        const std::string dir = file.path.has_parent_path() ? abbreviated(file.path.parent_path()) : std::string();
        std::optional<std::string> description, error;
        std::error_code ec;
        if (file.readable)
            description = fmt::format("{} context{} · {}", file.context_count, file.context_count == 1 ? "" : "s", dir);
        else if (!fs::exists(fs::status(file.path, ec)))
            error = "File not found · " + dir;
        else
            error = "Can't be read · " + dir;
        AnyElement control = div();
        if (std::find(added.begin(), added.end(), text) != added.end())
            control = ssh_button(ElementId(fmt::format("set-kc-rm-{}", n)), "Remove", "trash",
                                 SshButtonVariant::Secondary, true, theme)
                          .on_click(cx.listener([text](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                              remove_kubeconfig(w, c, text);
                          }));
        SettingsRow row = settings_row(ss::Clusters, "Kubeconfigs", title, description, std::move(control));
        row.error = std::move(error);
        row.truncate = true;
        rows.push_back(std::move(row));
    }
    rows.push_back(settings_row(
        ss::Clusters, "Kubeconfigs", "Add kubeconfig", "Its contexts join the list",
        ssh_button("set-kc-add", "Add", "plus", SshButtonVariant::Positive, true, theme)
            .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                choose_kubeconfigs(w, c);
            }))));
}

}  // namespace kelmo::app
