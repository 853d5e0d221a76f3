// The generate-key and import-key sheets: their bodies and confirmation.
#include <algorithm>

#include "app/ssh/keychain/key_operations.h"
#include "app/ssh/keychain/key_rows.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/widgets/widgets.h"
#include "core/blocking.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ssh/lib.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::optional<std::string> non_empty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

std::string SshWorkspace::field_text(SshField field) const { return input(field).read().content(); }

bool SshWorkspace::field_is_focused(SshField field, const Window& window) const {
    return input(field).read().focus_handle().is_focused(window);
}

std::optional<vault::Uuid> SshWorkspace::target_vault() const {
    if (vault_filter) return vault_filter;
    if (!vault) return std::nullopt;
    const auto vaults = vault->vaults();
    for (const auto& v : vaults)
        if (v.owner.personal()) return v.id;
    if (!vaults.empty()) return vaults.front().id;
    return std::nullopt;
}

AnyElement SshWorkspace::render_key_sheet_body(const OpenSheet& open, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const std::string label = field_text(SshField::KeyName);
    std::optional<std::string> label_error;
    if (confirm_attempted && trimmed(label).empty()) label_error = "Enter a name.";
    Div body = div().flex_col().gap(rem(0.75f));
    body.child(ssh_form_field("Name",
                              AnyElement(text_input_field(input(SshField::KeyName), "key", label_error,
                                                          field_is_focused(SshField::KeyName, window), theme)),
                              theme));
    if (open.kind == SshSheet::GenerateKey) {
        const SshDropdown which{SshDropdownKind::KeyAlgorithm};
        const bool is_open = dropdown == which;
        Div field = div().relative_pos().w_full();
        field.child(ssh_dropdown("dd-KeyAlgorithm", "cpu", std::string(key_algorithm_display(generate_algorithm)),
                                 is_open, false, window, theme)
                        .on_click(cx.listener([which](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                                      Context<SshWorkspace>& c) { ws.toggle_dropdown(which, c); })));
        if (is_open) {
            std::vector<AnyElement> rows;
            for (auto a : {vault::KeyAlgorithm::Ed25519, vault::KeyAlgorithm::EcdsaP256, vault::KeyAlgorithm::EcdsaP384,
                           vault::KeyAlgorithm::Rsa4096}) {
                rows.emplace_back(ssh_option_row(ElementId("dd-KeyAlgorithm-opt", static_cast<int>(a)), "key",
                                                 std::nullopt, std::string(key_algorithm_display(a)), std::nullopt,
                                                 a == generate_algorithm, theme)
                                      .on_click(cx.listener([a](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                                                Context<SshWorkspace>& c) {
                                          ws.generate_algorithm = a;
                                          ws.dropdown.reset();
                                          c.notify();
                                      })));
            }
            field.child(ssh_dropdown_menu(dropdown_open_count, which, 340, 36, std::move(rows), window, cx));
        }
        body.child(ssh_form_field("Type", AnyElement(std::move(field)), theme));
    } else {
        std::optional<std::string> key_error;
        if (confirm_attempted && trimmed(field_text(SshField::KeyPrivate)).empty()) key_error = "Paste a private key.";
        body.child(ssh_form_field("Private key",
                                  AnyElement(text_input_field(input(SshField::KeyPrivate), "", key_error,
                                                              field_is_focused(SshField::KeyPrivate, window), theme)),
                                  theme));
    }
    body.child(ssh_form_field("Passphrase",
                              AnyElement(text_input_field(input(SshField::KeyPassphrase), "lock", std::nullopt,
                                                          field_is_focused(SshField::KeyPassphrase, window), theme)),
                              theme));
    return AnyElement(std::move(body));
}

// Runs a vault write on the blocking pool and reports it as a toast.
void SshWorkspace::run_vault_task(std::string label, std::optional<std::string> success,
                                  std::function<Status(vault::Vault&)> work, Context<SshWorkspace>& cx) {
    if (!vault) {
        cx.emit(SshNotice{label + " failed: the vault isn't open"});
        return;
    }
    auto handle = vault;
    vault_tasks.push_back(cx.spawn([handle, label, success, work](WeakEntity<SshWorkspace> self, AsyncApp) -> core::Task<> {
        auto job = core::spawn_blocking([handle, work] { return work(*handle); });
        Status done = co_await std::move(job);
        (void)self.update([&](SshWorkspace& ws, Context<SshWorkspace>& c) {
            if (!done) {
                c.emit(SshNotice{label + " failed: " + done.error().chain()});
            } else if (success) {
                c.emit(SshNotice{*success});
            }
            ws.reload_from_vault();
            c.notify();
        });
    }));
}

bool SshWorkspace::submit_key_sheet(Window& window, Context<SshWorkspace>& cx) {
    const std::string label = trimmed(field_text(SshField::KeyName));
    const std::optional<std::string> passphrase = non_empty(field_text(SshField::KeyPassphrase));
    const auto target = target_vault();
    if (sheet->kind == SshSheet::GenerateKey) {
        if (label.empty() || !target) return true;
        const auto algorithm = generate_algorithm;
        close_sheet(window, cx);
        run_vault_task("Generating the key", std::string("Key generated"),
                       [target = *target, label, algorithm, passphrase](vault::Vault& v) {
                           return store_key_blocking(v, target, label, algorithm, passphrase);
                       },
                       cx);
        return true;
    }
    const std::string text = trimmed(field_text(SshField::KeyPrivate));
    if (label.empty() || text.empty() || !target) return true;
    auto imported = ssh::import_private_key(label, text, passphrase);
    if (!imported) {
        cx.emit(SshNotice{"Key import failed: " + imported.error().chain()});
        return true;
    }
    close_sheet(window, cx);
    run_vault_task("Saving the key", std::string("Key imported"),
                   [target = *target, key = to_vault_key(*imported)](vault::Vault& v) {
                       return save_ssh_key_blocking(v, target, key);
                   },
                   cx);
    return true;
}

}  // namespace kelmo::app
