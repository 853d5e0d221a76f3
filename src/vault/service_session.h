#pragma once
// Session calls of the vault handle: the client for the stored session, the
// sign-in again with the key kept in memory since unlocking, and the one
// repeat of a call the service refused with 401 "unauthorized".
#include <type_traits>
#include <utility>

#include "vault/api/api_client.h"
#include "vault/vault.h"

namespace kelmo::vault {

inline constexpr const char* kSessionExpired = "your session expired; sign in again";

Result<api::ApiClient> session_client(const Vault& vault);

// Signs in again and stores the new token; "your session expired; sign in
// again" when that is refused or no key is in memory. The login is abandoned
// at the deadline of the call it renews the session for.
Status refresh_session(const Vault& vault,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// call(const api::ApiClient&) -> api::ApiResult<T>. The second outcome is final.
template <class F>
auto with_session_refresh(const Vault& vault, F&& call,
                          std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
    -> Result<typename std::decay_t<decltype(call(std::declval<const api::ApiClient&>()).value())>> {
    auto client = session_client(vault);
    if (!client) return std::move(client).error();
    client->deadline = deadline;
    auto first = call(*client);
    if (first || !first.error().is_server(401, "unauthorized")) return std::move(first).into_result();
    if (auto refreshed = refresh_session(vault, deadline); !refreshed) return std::move(refreshed).error();
    auto again = session_client(vault);
    if (!again) return std::move(again).error();
    again->deadline = deadline;
    return call(*again).into_result();
}

}  // namespace kelmo::vault
