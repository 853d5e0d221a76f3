#pragma once
// What the account forms and the sync schedule keep between frames: the
// onboarding wizard's record, the unlock page's fields, the pending recovery
// kit and the last sync's outcome. One per SshWorkspace, reached through
// account_state(); every field is read and written on the UI thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/ssh/account/avatar_image.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/ssh_workspace.h"
#include "vault/api/records.h"
#include "vault/sync_pass.h"

namespace kelmo::app {

// Where a new vault lives; the workspace's `account_storage` holds it as a byte.
enum class VaultPlace : std::uint8_t { ThisPc = 0, Cloud = 1, SelfHosted = 2 };

enum class AccountMode : std::uint8_t { Create = 0, SignIn = 1 };

// The account just made and its recovery key ("ZRN1-…"), shown until acknowledged.
struct RecoveryKit {
    std::string email;
    std::string recovery_key;
};

enum class CodeAnimationKind : std::uint8_t { Typing = 0, Success = 1 };
struct CodeAnimation {
    std::chrono::nanoseconds start{};  // the app clock
    std::size_t from = 0, to = 0;
    CodeAnimationKind kind = CodeAnimationKind::Typing;
};

struct ProbedServer {
    std::string address;
    vault::api::ServerInfo info;
};

struct AccountState {
    // Onboarding: the step and place live in the workspace's account_step and
    // account_storage, the stored server address in account_server.
    AccountMode account_mode = AccountMode::Create;
    bool account_busy = false;
    bool account_finishing = false;
    bool going_back = false;
    std::uint64_t step_counter = 0;
    std::optional<SshField> focus_request;
    std::optional<std::string> account_error;
    std::optional<ProbedServer> probed_server;
    std::optional<CodeAnimation> code_animation;
    std::optional<std::chrono::nanoseconds> verify_started;
    std::size_t code_len = 0;
    bool code_rejected = false;
    bool code_verified = false;
    // Shared by every account form: empty inputs show their messages once set.
    bool show_validation = false;

    // The account page.
    std::optional<RecoveryKit> recovery_kit;
    bool kit_copied = false;
    bool recovery_mode = false;
    bool unlock_busy = false;
    std::optional<std::string> unlock_error;

    // Synchronisation.
    bool syncing = false;
    // A synchronisation has ended without error since the program started.
    bool synced_once = false;
    std::optional<std::string> last_sync_error;
    std::optional<vault::SyncReport> last_sync_report;
    std::optional<std::chrono::steady_clock::time_point> last_picture_refresh;
    // The account picture as last read from the vault.
    AvatarCache avatar_cache;
    // The secret the service issued for the two-factor sheet.
    // The organisation pages' copy of the service's data.
    OrgState org;
    // The cloud place's address when not the built-in one (tests use their own service).
    std::optional<std::string> cloud_url;
};

// The workspace's account state, made on first use.
AccountState& account_state(SshWorkspace& ws);
const AccountState* find_account_state(const SshWorkspace& ws);

}  // namespace kelmo::app
