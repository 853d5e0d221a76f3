// The generate-key and import-key sheets: their bodies and confirmation.
#include "app/ssh/keychain/key_sheets.h"

#include "agent/lossy_utf8.h"

#include <QString>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/kit/app_file_prompter.h"
#include "app/ssh/editor/host_editor_pickers.h"
#include "app/ssh/keychain/key_operations.h"
#include "app/ssh/keychain/key_rows.h"
#include "app/ssh/modal/sheet_field_check.h"
#include "app/ssh/modal/sheet_open_serial.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/vault_task.h"
#include "app/kit/widgets/widgets.h"
#include "core/blocking.h"
#include "core/utf8.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "platform/file_prompt.h"
#include "ssh/lib.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// The sheet opening whose key text is being read (the key's own KDF cost can make it slow).
struct KeyImportState {
    // Holds the sheet's opening serial at the moment the import was confirmed, and is empty while
    // nothing is being read. A serial rather than a flag keeps a read started from an earlier
    // opening from making a newly opened sheet look busy.
    std::optional<std::uint64_t> reading_for;
};

// No stored state means no import has been confirmed yet. An empty reading_for compares unequal to
// every serial, so that case gives false too.
bool reading_key(const SshWorkspace& ws) {
    const auto* st = ws.extras.find<KeyImportState>();
    return st && st->reading_for == sheet_open_serial(ws);
}

struct AlgorithmText {
    vault::KeyAlgorithm algorithm;
    // Used only to build the row's element id, as in "alg-Ed25519"; the visible name comes from
    // key_algorithm_display.
    const char* name;
    const char* description;
};

constexpr AlgorithmText kAlgorithms[] = {
    {vault::KeyAlgorithm::Ed25519, "Ed25519", "Fast and small. Use this unless a server can't."},
    {vault::KeyAlgorithm::EcdsaP256, "EcdsaP256", "For servers that want NIST curves"},
    {vault::KeyAlgorithm::EcdsaP384, "EcdsaP384", "Stronger NIST curve"},
    {vault::KeyAlgorithm::Rsa4096, "Rsa4096", "For old servers"},
};

// Empty means no passphrase at all. Spaces are kept, since they may belong to the passphrase: " "
// stays a passphrase of one space.
std::optional<std::string> non_empty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// Returns the message to show, or nothing when the text passes. It only looks for the marker, so a
// pasted public key line starting with "ssh-ed25519" gets the hint. It decides neither the Import
// button nor the submission; the real parse runs after confirmation.
std::optional<std::string> key_text_format(std::string_view text) {
    if (text.find("PRIVATE KEY") == std::string_view::npos) return "Paste an OpenSSH or PEM private key";
    return std::nullopt;
}

AnyElement input_row(SshWorkspace& ws, const char* label, SshField field, std::string_view icon,
                     std::optional<std::string> error, Window& window, const ui::KelmoTheme& theme) {
    return AnyElement(ssh_form_field(
        label,
        AnyElement(text_input_field(ws.input(field), icon, std::move(error), ws.field_is_focused(field, window), theme)),
        theme));
}

// No vault open: the task reports it, so the target rule is not asked.
bool has_target(const SshWorkspace& ws) { return !ws.vault || ws.target_vault(); }

// Called once the key is parsed, so the target is the vault chosen at that moment, not the one
// chosen when the import was confirmed. It is worked out here, before the task starts, and checked
// again inside it because it may be empty by now.
void save_imported_key(SshWorkspace& ws, vault::SshKey key, Context<SshWorkspace>& cx) {
    const std::optional<vault::Uuid> target = ws.target_vault();
    ws.run_vault_task("Saving the key", std::string("Key imported"),
                      [target, key = std::move(key)](vault::Vault& v) -> Status {
                          if (!target) return make_error("there is no vault to save into");
                          return save_ssh_key_blocking(v, *target, key);
                      },
                      cx);
}

// Suggests a label from the file name with its extension kept: "/keys/work.pem" gives "work.pem".
// A path ending in a separator has no file name, and a name that isn't valid UTF-8 can't be shown
// as text; both give "key".
std::string file_label(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || !core::valid_utf8(name)) return "key";
    return name;
}

}  // namespace

std::string SshWorkspace::field_text(SshField field) const { return input(field).read().content(); }

bool SshWorkspace::field_is_focused(SshField field, const Window& window) const {
    return input(field).read().focus_handle().is_focused(window);
}

// Picks the vault new keys are saved into. The vault filter wins, then the first personal vault,
// then the first vault of the list. Without a filter, a list of a team vault followed by a
// personal one gives the personal one, and a list with only the team vault gives that. The result
// is empty when there is no filter and either no vault is open or the list is empty.
std::optional<vault::Uuid> SshWorkspace::target_vault() const {
    if (vault_filter) return vault_filter;
    if (!vault) return std::nullopt;
    const auto vaults = vault->vaults();
    for (const auto& v : vaults)
        if (v.owner.personal()) return v.id;
    if (!vaults.empty()) return vaults.front().id;
    return std::nullopt;
}

std::vector<AnyElement> key_algorithm_options(vault::KeyAlgorithm current, SshWorkspace&, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::vector<AnyElement> rows;
    for (const AlgorithmText& a : kAlgorithms) {
        // The algorithm is captured by value because the click comes after this loop has ended.
        rows.emplace_back(ssh_option_row(std::string("alg-") + a.name, "key", std::nullopt,
                                         std::string(key_algorithm_display(a.algorithm)), std::string(a.description),
                                         a.algorithm == current, theme)
                              .on_click(cx.listener([algorithm = a.algorithm](SshWorkspace& ws, const ClickEvent&,
                                                                             Window&, App&, Context<SshWorkspace>& c) {
                                  choose_key_algorithm(ws, algorithm, c);
                              })));
    }
    return rows;
}

// The choice is kept on the workspace rather than in the sheet: the sheet body shows it and
// submit_key_sheet reads it when the sheet is confirmed.
void choose_key_algorithm(SshWorkspace& ws, vault::KeyAlgorithm algorithm, Context<SshWorkspace>& cx) {
    ws.dropdown.reset();
    if (ws.sheet && ws.sheet->kind == SshSheet::GenerateKey) ws.generate_algorithm = algorithm;
    cx.notify();
}

// Both kinds share the label and passphrase inputs, which outlive a sheet, so opening either one
// clears the whole set. Sheets of other kinds leave these fields alone.
void prepare_key_sheet(SshWorkspace& ws, const OpenSheet& open, Context<SshWorkspace>& cx) {
    if (open.kind != SshSheet::GenerateKey && open.kind != SshSheet::ImportKey) return;
    ws.generate_algorithm = vault::KeyAlgorithm::Ed25519;
    ws.set_field_text(SshField::KeyName, "", cx);
    ws.set_field_text(SshField::KeyPrivate, "", cx);
    // The generate sheet asks for a passphrase too: one typed for an earlier key never
    // protects this one unasked (it is masked, so a kept one would go unseen).
    ws.set_field_text(SshField::KeyPassphrase, "", cx);
}

// Draws the body for both kinds: label first and passphrase last, with the algorithm menu or the
// private key field between them. Any kind other than GenerateKey gets the import form;
// key_sheet_content calls this for the two key kinds only.
AnyElement SshWorkspace::render_key_sheet_body(const OpenSheet& open, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    Div body = div().flex_col().gap(rem(0.75f));
    body.child(input_row(*this, "Label", SshField::KeyName, "",
                         sheet_field_message(field_text(SshField::KeyName), "a label", confirm_attempted), window,
                         theme));
    if (open.kind == SshSheet::GenerateKey) {
        body.child(ssh_form_field("Algorithm",
                                  host_editor_dropdown(*this, SshDropdownKind::KeyAlgorithm, "key",
                                                       std::string(key_algorithm_display(generate_algorithm)), false,
                                                       key_algorithm_options(generate_algorithm, *this, cx), window,
                                                       cx),
                                  theme));
    } else {
        const auto key_error =
            sheet_field_message(field_text(SshField::KeyPrivate), "the private key", confirm_attempted, key_text_format);
        Div key = div().flex_col().gap(rem(0.375f));
        key.child(text_input_field(input(SshField::KeyPrivate), "", key_error,
                                   field_is_focused(SshField::KeyPrivate, window), theme));
        key.child(ssh_button("key-file", "Choose file", "folder", SshButtonVariant::Secondary, true, theme)
                      .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                               Context<SshWorkspace>& c) { choose_key_file(ws, c); })));
        body.child(ssh_form_field("Private key", AnyElement(std::move(key)), theme));
    }
    body.child(input_row(*this, "Passphrase", SshField::KeyPassphrase, "lock", std::nullopt, window, theme));
    return AnyElement(std::move(body));
}

std::optional<SheetSpec> key_sheet_content(SshWorkspace& ws, const OpenSheet& open, Window& window,
                                           Context<SshWorkspace>& cx) {
    // Enables the primary button. submit_key_sheet tests the fields again itself, so a change to
    // what is required has to be made in both places.
    const bool label_ok = !is_blank(ws.field_text(SshField::KeyName));
    if (open.kind == SshSheet::GenerateKey) {
        return SheetSpec("Generate key")
            .with_body(ws.render_key_sheet_body(open, window, cx))
            .with_primary("Generate", SshButtonVariant::Positive, label_ok)
            .with_width(420);
    }
    if (open.kind != SshSheet::ImportKey) return std::nullopt;
    SheetSpec spec = SheetSpec("Import key")
                         .with_body(ws.render_key_sheet_body(open, window, cx))
                         .with_primary("Import", SshButtonVariant::Positive,
                                       label_ok && !is_blank(ws.field_text(SshField::KeyPrivate)))
                         .with_width(460);
    // Worked out afresh with each spec, so it ends as soon as the import callback has cleared the
    // mark and the sheet is drawn again.
    spec.busy = reading_key(ws);
    return spec;
}

// Runs a vault write on the blocking pool and reports it as a toast.
void SshWorkspace::run_vault_task(std::string label, std::optional<std::string> success,
                                  std::function<Status(vault::Vault&)> work, Context<SshWorkspace>& cx) {
    spawn_labelled_vault_task(
        *this, std::move(label), std::move(work),
        [success = std::move(success)](SshWorkspace& ws, Status, Context<SshWorkspace>& c) {
            // A failure changes nothing; a stored change reaches the lists through the reload.
            if (success) c.emit(SshNotice::done(*success));
            ws.reload_from_vault();
        },
        cx);
}

// Needs an open sheet, as it reads the kind without checking, and treats any kind other than
// GenerateKey as an import. It returns true on every path, including the ones that do nothing
// because a field is blank, no target exists or a read is still running. Generating closes the
// sheet at once and works on in the background, while importing keeps it open until the key has
// been parsed.
bool SshWorkspace::submit_key_sheet(Window& window, Context<SshWorkspace>& cx) {
    // The label is stored trimmed, so "  work " becomes "work". The passphrase is taken exactly as
    // typed, because a changed space would make it a different one.
    const std::string label(core::trim_whitespace(field_text(SshField::KeyName)));
    const std::optional<std::string> passphrase = non_empty(field_text(SshField::KeyPassphrase));
    if (sheet->kind == SshSheet::GenerateKey) {
        if (label.empty() || !has_target(*this)) return true;
        // Algorithm and target are copied out before the sheet closes, so the background work uses
        // what was confirmed even if the workspace changes later.
        const auto algorithm = generate_algorithm;
        const auto target = target_vault();
        close_sheet(window, cx);
        run_vault_task("Generating the key", std::string("Key generated"),
                       [target, label, algorithm, passphrase](vault::Vault& v) -> Status {
                           // has_target lets the case of no open vault through, so the target can
                           // be empty here and must not be dereferenced unchecked.
                           if (!target) return make_error("there is no vault to save into");
                           return store_key_blocking(v, *target, label, algorithm, passphrase);
                       },
                       cx);
        return true;
    }
    if (reading_key(*this)) return true;  // the last confirmation is still being read
    const std::string text = field_text(SshField::KeyPrivate);
    if (label.empty() || is_blank(text) || !has_target(*this)) return true;
    // Ties the answer to this opening of the sheet. Kind alone would not do: a sheet closed and
    // opened again is an import sheet too, but with other contents.
    const std::uint64_t opened = sheet_open_serial(*this);
    extras.get<KeyImportState>().reading_for = opened;
    // The id is kept instead of a reference, since the window may be gone by the time parsing
    // ends.
    const WindowId window_id = window.id();
    // Parsed off the UI thread: an encrypted key names its own key-derivation rounds, and a pasted key with
    // very many would freeze the window for as long as they take.
    spawn_blocking_task(
        *this, [label, text, passphrase] { return ssh::import_private_key(label, text, passphrase); },
        [opened, window_id](SshWorkspace& ws, Result<ssh::SshKey> imported, Context<SshWorkspace>& c) {
            auto& state = ws.extras.get<KeyImportState>();
            // Clears only its own mark. If opening 5 was cancelled and opening 6 is already being
            // read, the answer for 5 leaves the 6 in place and the newer sheet stays busy. This
            // comes before the return below so that an abandoned read doesn't leave its mark
            // behind.
            if (state.reading_for == opened) state.reading_for.reset();
            // A sheet cancelled or replaced meanwhile was given up: nothing is stored.
            if (!ws.sheet || ws.sheet->kind != SshSheet::ImportKey || sheet_open_serial(ws) != opened) return;
            // On failure the sheet stays open with its text, and the mark is already cleared, so a
            // mistyped passphrase can be corrected and confirmed again.
            if (!imported) {
                c.emit(SshNotice::failure("Key import failed: " + imported.error().chain()));
                return;
            }
            // If the window no longer exists there is no sheet to close there, but the key is
            // still saved.
            if (Window* win = c.app().window(window_id)) ws.close_sheet(*win, c);
            save_imported_key(ws, to_vault_key(*imported), c);
        },
        cx);
    // Redraws the sheet so that key_sheet_content picks up the busy state set above.
    cx.notify();
    return true;
}

Result<std::string> read_key_file(const std::filesystem::path& path) {
    auto failed = [&](std::string why) { return make_error("Reading " + path.string() + " failed: " + std::move(why)); };
    // A pipe or a device would hold the read open forever or feed it without end.
    std::error_code ec;
    // The overloads taking an error code report trouble without throwing. A path that doesn't
    // exist passes this test on purpose: opening it fails next. Links are followed, so a link to a
    // regular file is accepted.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        return failed("it is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return failed(std::strerror(errno));
    // The one extra byte tells a full file from one that is too large. With a limit of 1048576, a
    // file of exactly that size is read whole and accepted, while a larger one fills all 1048577
    // bytes and is refused without reading the rest.
    std::string bytes(kMaxKeyFileBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Only a bad stream counts as an error. A file shorter than the buffer ends the read early and
    // sets the end and fail bits, which is the normal case here.
    if (in.bad()) return failed(std::strerror(errno));
    // Cuts off the zero bytes the buffer was filled with, leaving just what was read.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxKeyFileBytes) return failed("the file is too large for a key");
    return agent::lossy_utf8(bytes);
}

// The workspace is held weakly because the prompt may be answered after it is gone; the update
// then does nothing.
void choose_key_file(SshWorkspace&, Context<SshWorkspace>& cx) {
    auto self = cx.weak_entity();
    App* app = &cx.app();
    platform::OpenFileRequest request;
    request.title = "Import";
    request.accept_label = "Import";
    // The answer may come at once, inside this update: it is applied after it.
    app_file_prompter(cx.app()).open_files(std::move(request), [self, app](platform::OpenFileResult result) {
        // A failed prompt, a cancelled one and an empty list all end here without a message.
        if (!result || !*result || (*result)->empty()) return;
        app->defer([self, path = (*result)->front()](App&) {
            (void)self.update([&](SshWorkspace& ws, Context<SshWorkspace>& c) {
                spawn_blocking_task(
                    ws, [path] { return read_key_file(path); },
                    [path](SshWorkspace& w, Result<std::string> text, Context<SshWorkspace>& c2) {
                        if (!text) {
                            c2.emit(SshNotice::failure(text.error().chain()));
                            return;
                        }
                        // Replaces whatever the key field held. The text isn't parsed here; that
                        // waits for the sheet to be confirmed.
                        w.set_field_text(SshField::KeyPrivate, *text, c2);
                        // A label that was already typed is kept; only a blank one takes the
                        // file's name.
                        if (is_blank(w.field_text(SshField::KeyName)))
                            w.set_field_text(SshField::KeyName, file_label(path), c2);
                    },
                    c);
            });
        });
    });
}

}  // namespace kelmo::app
