#pragma once
// The identity sheet: a reusable login (label, user name, optional password
// and key) made new or edited, and its blocking save.
#include <optional>

#include "core/result.h"
#include "vault/uuid.h"
#include "vault/vault_item.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::vault {
class Vault;
}

namespace kelmo::app {

class SshWorkspace;
struct OpenSheet;
struct SheetSpec;

Result<vault::Uuid> save_identity_blocking(vault::Vault& vault, const vault::Uuid& vault_id,
                                           std::optional<vault::Uuid> id, vault::Identity identity);

std::optional<SheetSpec> identity_sheet_content(SshWorkspace& ws, const OpenSheet& open, gui::Window& window,
                                                gui::Context<SshWorkspace>& cx);
// Opening fills the inputs and the key from the edited identity, or empties them.
void prepare_identity_sheet(SshWorkspace& ws, const OpenSheet& open, gui::Context<SshWorkspace>& cx);
// True when the open sheet was the identity sheet and this handled its confirmation.
bool submit_identity_sheet(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
