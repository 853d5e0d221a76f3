/*
 * Brings the stored account picture in line with the service. It notes the account, server and
 * picture version, does the slow network and decoding work, then compares all three again inside
 * write_back and stores only if none has changed.
 */
#include "vault/avatar_refresh.h"

#include "vault/api/endpoints.h"
#include "vault/service_session.h"

namespace kelmo::vault {
namespace {

struct Snapshot {
    Uuid user_id;
    std::optional<std::string> server_url;
    std::optional<std::uint64_t> version;
};

// The header is tested first because the lines below dereference it. Without a picture the version
// stays empty.
Result<Snapshot> snapshot(const VaultState& st) {
    if (!st.header) return Error("no account on this device");
    if (!st.unlocked) return Error("vault is locked");
    std::optional<std::uint64_t> version;
    if (st.header->avatar) version = st.header->avatar->version;
    return Snapshot{st.header->user_id, st.header->server_url, version};
}

}  // namespace

std::optional<AvatarStamp> avatar_stamp(const Vault& vault) {
    return vault.with_state([](const VaultState& st) -> std::optional<AvatarStamp> {
        if (!st.header || !st.header->avatar) return std::nullopt;
        return AvatarStamp{st.header->user_id, st.header->avatar->version};
    });
}

Status refresh_avatar_blocking(const Vault& vault, const AvatarDecoder& decode) {
    KELMO_TRY(before, vault.with_state([](const VaultState& st) { return snapshot(st); }));
    if (!before.server_url) return {};
    KELMO_TRY(client, session_client(vault));
    auto profile = api::get_profile(client);
    if (!profile) return std::move(profile).error().error();
    if (profile->user_id != before.user_id) return Error("account changed while refreshing picture");

    std::optional<Avatar> next;
    if (profile->avatar_url) {
        KELMO_TRY(version, api::avatar_version(*profile->avatar_url, before.user_id));
        // The version is read from the URL, so an unchanged picture costs no download.
        if (before.version == version) return {};
        auto bytes = api::get_avatar(client, before.user_id, version);
        if (!bytes) return std::move(bytes).error().error();
        KELMO_TRY(png, decode(*bytes));
        next = Avatar{version, std::move(png)};
    } else if (!before.version) {
        // Neither side has a picture. If only the header has one, next stays empty and the store
        // below clears it.
        return {};
    }

    auto stored = vault.write_back([&](VaultState& st) -> Status {
        KELMO_TRY(now, snapshot(st));
        if (now.user_id != before.user_id || !now.server_url || now.server_url != before.server_url)
            return Error("account changed while refreshing picture");
        // If version 4 was noted and another refresh has stored 5 since, this fails and keeps 5.
        if (now.version != before.version) return Error("picture already refreshed");
        st.header->avatar = std::move(next);
        return {};
    });
    if (stored) vault.notify_changed();
    return stored;
}

}  // namespace kelmo::vault
