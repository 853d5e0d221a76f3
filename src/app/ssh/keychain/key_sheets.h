#pragma once
// The generate-key and import-key sheets: their frames, the algorithm menu,
// the key-file chooser and what opening them resets.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "gui/element.h"
#include "vault/vault_item.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;
struct OpenSheet;
struct SheetSpec;

// A key file is a few kilobytes; anything past this is not one.
inline constexpr std::size_t kMaxKeyFileBytes = std::size_t{1} << 20;

// The sheet frame of `GenerateKey` and `ImportKey`; none for other kinds.
std::optional<SheetSpec> key_sheet_content(SshWorkspace& ws, const OpenSheet& open, gui::Window& window,
                                           gui::Context<SshWorkspace>& cx);
// Opening a key sheet empties its fields and starts at ED25519, so nothing carries over.
void prepare_key_sheet(SshWorkspace& ws, const OpenSheet& open, gui::Context<SshWorkspace>& cx);

// One "alg-<Name>" row per algorithm, the check on `current`.
std::vector<gui::AnyElement> key_algorithm_options(vault::KeyAlgorithm current, SshWorkspace& ws,
                                                   gui::Context<SshWorkspace>& cx);
// Closes the dropdown; sets the algorithm only while the key generation sheet is open.
void choose_key_algorithm(SshWorkspace& ws, vault::KeyAlgorithm algorithm, gui::Context<SshWorkspace>& cx);

// The file's whole text, bytes that are not UTF-8 as U+FFFD; one over kMaxKeyFileBytes is refused.
Result<std::string> read_key_file(const std::filesystem::path& path);
// "Choose file": one file through the app's prompter, read on the blocking pool,
// into the key field (and the label field while it is blank).
void choose_key_file(SshWorkspace& ws, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
