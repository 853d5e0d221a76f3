/*
 * Runs a sync pass in fixed order: take in a changed file, merge the account state, push unsent
 * edits, pull page by page, then stamp the time. Push and pull each copy what they need under the
 * state lock, talk to the service without it, and apply the reply in a second locked step that is
 * written to vault.json. The user can therefore edit between request and reply, and the edit
 * numbers in Pending are what reveal it. The sync lock, held around the whole pass, keeps two
 * passes from interleaving these steps.
 */
#include "vault/sync_pass.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/task.h"
#include "core/timeout.h"
#include "vault/api/endpoints.h"
#include "vault/item_crypto.h"
#include "vault/service_session.h"
#include "vault/vault_log.h"

namespace kelmo::vault {
namespace {

constexpr std::uint32_t kPageLimit = 500;
// Bounds the pull loop even if the service keeps reporting more. Cursors are stored with each
// page, so the next pass continues where this one stopped.
constexpr int kMaxPages = 1000;
constexpr int kPushAttempts = 2;
// The one conflict reason that is not settled on the spot: the change stays pending and is
// encrypted again after the account state is merged.
constexpr const char* kStale = "stale_key_generation";

Timestamp now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

// Must pass before header or unlocked is dereferenced; the helpers below call it first for that
// reason.
Status account_checks(const VaultState& st) {
    if (!st.header) return Error("no account on this device");
    if (!st.unlocked) return Error("vault is locked");
    return {};
}

// Runs fn(const VaultState&, const Body&) under the state lock after the
// account checks; it only reads.
template <class F>
auto locked(const Vault& vault, F&& fn) {
    // The return type is spelled out because the two returns differ: fn must return a Result or
    // Status, into which the error of a failed check converts.
    return vault.with_state([&](const VaultState& st) -> decltype(fn(st, st.unlocked->body)) {
        if (auto ok = account_checks(st); !ok) return std::move(ok).error();
        return fn(st, st.unlocked->body);
    });
}

// The same for a change that vault.json keeps: written, then installed.
template <class F>
auto locked_write(const Vault& vault, F&& fn) {
    return vault.write_back([&](VaultState& st) -> decltype(fn(st, st.unlocked->body)) {
        if (auto ok = account_checks(st); !ok) return std::move(ok).error();
        return fn(st, st.unlocked->body);
    });
}

// The pointer leads into b.vaults, so it holds only under the state lock and until that vector
// changes.
const VaultInfo* find_vault(const Body& b, const Uuid& id) {
    for (const auto& v : b.vaults)
        if (v.id == id) return &v;
    return nullptr;
}

// The label a copy is told apart by; a known host has none (it is matched
// by its name).
template <class Item, class Label = std::conditional_t<std::is_const_v<Item>, const std::string, std::string>>
Label* label_of(Item& item) {
    // Each branch yields a Label pointer, const when the item is const. A new item kind with
    // neither a label nor a branch here does not compile.
    return std::visit(
        [](auto& v) -> Label* {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, HostGroup>) return &v.name;
            else if constexpr (std::is_same_v<T, KnownHost>) return nullptr;
            else return &v.label;
        },
        item);
}

bool has_copy_suffix(const std::string& label) { return label.ends_with(kLocalCopySuffix); }

// Counts for one push: settled are conflicts resolved to the service's side, copies are new items
// made from refused edits, kept are refused copies left here unsent. The flag stale asks the
// caller to merge the state and push again.
struct PushAttempt {
    std::uint32_t accepted = 0, settled = 0, copies = 0, kept = 0;
    bool stale = false;
};

// Local copies made in this pass, by id.
using CopiesMade = std::set<Uuid>;

// A copy the service never accepted, made in this pass or an earlier one
// that ended before sending it. Copying it again would only repeat the
// refusal under one more suffix.
bool is_unaccepted_copy(const Body& b, const Uuid& id, const Pending& pending, const CopiesMade& made) {
    auto local = b.items.find(id);
    if (pending.deleted || local == b.items.end()) return false;
    // The set is asked first because a known host copy has no label to carry the suffix. The test
    // below recognises copies of earlier passes, whose set is gone: suffix present and both
    // revisions still 0.
    if (made.count(id)) return true;
    const std::string* label = label_of(local->second.item);
    return pending.base_revision == 0 && local->second.revision == 0 && label && has_copy_suffix(*label);
}

// Keeps a local edit the service refused as a new unsent item of its own. Letting the service's version
// win outright, as a refusal otherwise does, would drop the user's edit without a trace on this device,
// and so on every device; the copy goes up with a later push and reaches the others. An edit equal to
// the service's version loses nothing and is not copied.
void keep_local_copy(Body& b, const Uuid& id, const Pending& pending, const std::optional<VaultItem>& theirs,
                     PushAttempt& out, CopiesMade& made) {
    auto local = b.items.find(id);
    if (pending.deleted || local == b.items.end()) return;
    if (theirs && local->second.item == *theirs) return;
    LocalItem copy = local->second;
    // The suffix is added once: "db" becomes "db (local copy)", while a label already ending in it
    // stays as it is.
    if (std::string* label = label_of(copy.item); label && !has_copy_suffix(*label)) *label += kLocalCopySuffix;
    copy.revision = 0;
    copy.updated_at = now();
    const Uuid copy_id = Uuid::random();
    // Raised before use, so the copy's pending entry gets an edit number of its own for push_once
    // to compare.
    ++b.edit_counter;
    // Base revision 0 presents the copy as new to the service. This entry reads from copy and so
    // must come before the move on the next line.
    b.pending[copy_id] = Pending{copy.vault_id, copy.kind, 0, false, b.edit_counter};
    b.items[copy_id] = std::move(copy);
    made.insert(copy_id);
    ++out.copies;
}

// Sends the pending changes once and applies the answer. Changes that cannot be sent now, for want
// of the vault, key or item or because encryption fails, are left out and remain pending.
Result<PushAttempt> push_once(const Vault& vault, const SyncLimits& limits, CopiesMade& made) {
    std::map<Uuid, std::uint64_t> sent;
    auto request = locked(vault, [&](const VaultState&, const Body& b) -> Result<api::PushRequest> {
        api::PushRequest r;
        for (const auto& [id, p] : b.pending) {
            const VaultInfo* v = find_vault(b, p.vault_id);
            if (!v) continue;
            api::ItemChange change{id, p.vault_id, p.kind, p.base_revision, v->key_generation, "", p.deleted};
            // A deletion needs neither key nor item and goes out with an empty ciphertext.
            if (!p.deleted) {
                auto key = b.vault_key(v->id, v->key_generation);
                auto item = b.items.find(id);
                if (!key || item == b.items.end()) continue;
                auto ct = encrypt_item(*key, id, v->id, v->key_generation, item->second.item);
                if (!ct) continue;
                change.ciphertext = std::move(*ct);
            }
            // Remembers which edit the request carries, for comparison when the reply arrives.
            sent[id] = p.edit;
            r.changes.push_back(std::move(change));
        }
        return r;
    });
    if (!request) return std::move(request).error();
    PushAttempt out;
    // Nothing to send: no request goes out and vault.json is not written.
    if (request->changes.empty()) return out;
    auto reply = with_session_refresh(
        vault, [&](const api::ApiClient& c) { return api::post_sync_push(c, *request); }, limits.deadline);
    if (!reply) return std::move(reply).error();
    auto applied = locked_write(vault, [&](VaultState&, Body& b) -> Status {
        for (const auto& e : reply->accepted) {
            const api::ItemEnvelope& env = e.envelope;
            if (auto p = b.pending.find(env.id); p != b.pending.end()) {
                auto s = sent.find(env.id);
                // The entry is dropped only if it is still the edit that was sent. If edit 7 was
                // sent and the entry now says 8, the newer edit stays pending and is based on the
                // revision just accepted, so the next push builds on it.
                if (s != sent.end() && s->second == p->second.edit) b.pending.erase(p);
                else p->second.base_revision = env.revision;
            }
            if (auto it = b.items.find(env.id); it != b.items.end()) {
                it->second.revision = env.revision;
                it->second.updated_at = env.updated_at;
            }
        }
        for (const auto& c : reply->conflicts) {
            if (c.reason == kStale) {
                out.stale = true;
                continue;
            }
            // Stays empty when the service names no current version, when that version is deleted,
            // and when its key is missing or decryption fails. The local item is then removed
            // below, unless it is a refused copy that is kept.
            std::optional<VaultItem> theirs;
            if (c.current && !c.current->deleted)
                if (auto key = b.vault_key(c.current->vault_id, c.current->key_generation))
                    if (auto item = decrypt_item(*key, c.current->sealed())) theirs = std::move(*item);
            if (auto p = b.pending.find(c.id); p != b.pending.end()) {
                // Copied out because the erase invalidates p. The edit number is not compared
                // here: keep_local_copy takes the item as it is now, including an edit made during
                // the request.
                const Pending pending = p->second;
                b.pending.erase(p);
                if (!theirs && is_unaccepted_copy(b, c.id, pending, made)) {
                    // Refused again: it stays here, unsent, until it is edited.
                    vault_log(fmt::format("keeping local copy {} on this device only: refused ({})", c.id.text(),
                                          c.reason));
                    ++out.kept;
                    continue;
                }
                // Must run before the item is overwritten or erased below, since it copies the
                // edit from there.
                keep_local_copy(b, c.id, pending, theirs, out, made);
            }
            if (theirs)
                b.items[c.id] = LocalItem{c.current->vault_id, c.current->kind, c.current->revision,
                                          c.current->updated_at, std::move(*theirs)};
            else
                b.items.erase(c.id);
            ++out.settled;
        }
        return {};
    });
    if (!applied) return std::move(applied).error();
    out.accepted = std::uint32_t(reply->accepted.size());
    return out;
}

struct Page {
    std::uint32_t changed = 0;
    bool more = false;
};

// Fetches and applies one page of changes after the stored cursors, one cursor per vault.
Result<Page> pull_page(const Vault& vault, const SyncLimits& limits) {
    auto cursors =
        locked(vault, [](const VaultState&, const Body& b) -> Result<std::map<Uuid, std::uint64_t>> { return b.cursors; });
    if (!cursors) return std::move(cursors).error();
    const api::PullRequest request{*cursors, kPageLimit};
    auto reply = with_session_refresh(
        vault, [&](const api::ApiClient& c) { return api::post_sync_pull(c, request); }, limits.deadline);
    if (!reply) return std::move(reply).error();
    Page page;
    // Vaults with an item whose key is not held yet. The rest of their items on this page are
    // passed over too: if 11 lacks its key and 12 were applied, the cursor would move to 12 and 11
    // would not be asked for again.
    std::set<Uuid> skipped;
    auto applied = locked_write(vault, [&](VaultState&, Body& b) -> Status {
        for (const auto& p : reply->items) {
            const api::ItemEnvelope& v = p.envelope;
            if (skipped.count(v.vault_id) || !find_vault(b, v.vault_id)) continue;
            // Sets the cursor to this item's number without comparing, so it relies on each
            // vault's items arriving in ascending order.
            const auto advance = [&] { b.cursors[v.vault_id] = p.seq; };
            if (b.pending.count(v.id)) {
                advance();  // the unsent change is settled by a later push
                continue;
            }
            if (v.deleted) {
                // The erase returns 0 or 1, so deleting an item that was not held does not count
                // as a change.
                page.changed += std::uint32_t(b.items.erase(v.id));
                advance();
                continue;
            }
            auto key = b.vault_key(v.vault_id, v.key_generation);
            if (!key) {
                skipped.insert(v.vault_id);
                continue;
            }
            auto item = decrypt_item(*key, v.sealed());
            // Unlike a missing key, which a later grant can supply, this item is stepped over so
            // that it does not hold up its vault in every later pass.
            if (!item) {
                vault_log(fmt::format("skipping item {} that fails to decrypt: {}", v.id.text(), item.error().chain()));
                advance();
                continue;
            }
            auto existing = b.items.find(v.id);
            // An item already held with the same revision and content, as push_once leaves it once
            // accepted, is neither replaced nor counted.
            if (existing == b.items.end() || existing->second.revision != v.revision || existing->second.item != *item) {
                b.items[v.id] = LocalItem{v.vault_id, v.kind, v.revision, v.updated_at, std::move(*item)};
                ++page.changed;
            }
            advance();
        }
        // Each page is written before the next request goes out.
        return {};
    });
    if (!applied) return std::move(applied).error();
    // With a vault skipped its cursor stands still, and asking again at once would bring the same
    // items; the next pass retries after merging the grants.
    page.more = reply->has_more && skipped.empty();
    return page;
}

core::Task<core::AsyncMutex::Guard> lock_task(core::AsyncMutex& m) { co_return co_await m.lock(); }

// A pass with a deadline does not wait for the running one past it.
core::Task<std::optional<core::AsyncMutex::Guard>> lock_until(core::AsyncMutex& m,
                                                              std::chrono::steady_clock::time_point deadline) {
    // Rounded up, so 0.4 ms left waits 1 ms rather than none; a deadline already past gives a
    // negative value, which is raised to 0 below.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    co_return co_await core::with_timeout(std::max(left, std::chrono::milliseconds(0)), lock_task(m));
}

}  // namespace

// Under this guard call sync_once_blocking, not sync_blocking, which takes the same lock itself.
core::AsyncMutex::Guard lock_sync_blocking(const Vault& vault) { return core::block_on(lock_task(vault.sync_lock())); }

Result<bool> apply_sync_state_blocking(const Vault& vault, SyncLimits limits) {
    auto state = with_session_refresh(
        vault, [](const api::ApiClient& c) { return api::get_sync_state(c); }, limits.deadline);
    if (!state) return std::move(state).error();
    return vault.write_back([&](VaultState& st) -> Result<bool> {
        if (auto ok = account_checks(st); !ok) return std::move(ok).error();
        Header& h = *st.header;
        Body& b = st.unlocked->body;
        // Checked before anything is merged, so another account's state leaves header and body
        // untouched.
        if (state->account.user_id != h.user_id) return Error("the server session belongs to a different account");
        bool changed = false;
        if (state->account.email != h.email || state->account.totp_enabled != h.totp_enabled) {
            h.email = state->account.email;
            h.totp_enabled = state->account.totp_enabled;
            changed = true;
        }
        if (state->orgs != b.orgs) {
            b.orgs = state->orgs;
            changed = true;
        }
        std::map<Uuid, const api::UserKeys*> users;
        for (const auto& u : state->users) users[u.user_id] = &u;
        for (const KeyGrant& g : state->grants) {
            // Only generations not held yet are opened; a grant does not replace an existing key.
            if (b.vault_key(g.vault_id, g.key_generation)) continue;
            auto granter = users.find(g.granted_by);
            if (granter == users.end()) continue;
            auto fingerprint = key_fingerprint(granter->second->public_keys);
            if (!fingerprint) continue;
            // The first grant opened from a user pins the fingerprint of that user's keys. Later
            // grants from the same user count only while the fingerprint matches; a differing one
            // is logged and ignored.
            if (auto pin = b.pinned_keys.find(g.granted_by); pin != b.pinned_keys.end() && pin->second != *fingerprint) {
                vault_log(fmt::format("ignoring key grant for vault {}: {}'s keys changed (pinned {}, now {})",
                                      g.vault_id.text(), granter->second->email, pin->second, *fingerprint));
                continue;
            }
            auto key = open_key_grant(g, h.user_id, st.unlocked->private_keys, granter->second->public_keys);
            if (!key) {
                vault_log(fmt::format("rejecting key grant for vault {}: {}", g.vault_id.text(), key.error().chain()));
                continue;
            }
            b.set_vault_key(g.vault_id, g.key_generation, *key);
            // Pinned only after the grant has opened, so a grant that fails leaves no pin behind.
            b.pinned_keys[g.granted_by] = *fingerprint;
            changed = true;
        }
        std::set<Uuid> reachable;
        for (const auto& v : state->vaults) reachable.insert(v.id);
        // Collected first, because forget_vault changes b.vaults, which this loop is walking.
        std::vector<Uuid> lost;
        for (const auto& v : b.vaults)
            if (!reachable.count(v.id)) lost.push_back(v.id);
        for (const Uuid& id : lost) b.forget_vault(id);
        changed |= !lost.empty();
        for (const VaultInfo& v : state->vaults) {
            // Runs after the grants, which may have just supplied the key. Without the current key
            // a new vault is not listed, and a known one keeps its old entry: at generation 2 here
            // and 3 on the service, push_once goes on using 2.
            if (!b.vault_key(v.id, v.key_generation)) continue;
            auto it = std::find_if(b.vaults.begin(), b.vaults.end(), [&](const VaultInfo& x) { return x.id == v.id; });
            if (it == b.vaults.end()) {
                b.vaults.push_back(v);
                changed = true;
            } else if (it->key_generation != v.key_generation || it->name != v.name || it->owner != v.owner ||
                       it->my_role != v.my_role) {
                // The local item count survives the assignment and is not among the fields
                // compared above.
                const std::uint32_t count = it->item_count;
                *it = v;
                it->item_count = count;
                changed = true;
            }
        }
        // Written also when nothing changed, like every phase of the pass.
        return changed;
    });
}

Result<SyncReport> sync_once_blocking(const Vault& vault, SyncLimits limits) {
    SyncReport report;
    // What another copy of Kelmo wrote to the folder is taken in first: for a local account nothing else
    // of a pass would read the file again.
    if (auto taken = vault.reload_if_changed(); !taken) return std::move(taken).error();
    // An account without a server ends here with zero counts and the current time; last_sync is
    // not written.
    if (!vault.require_server_account()) {
        auto ok = vault.with_state([](const VaultState& st) { return account_checks(st); });
        if (!ok) return std::move(ok).error();
        report.at = now();
        return report;
    }
    KELMO_TRY(state_changed, apply_sync_state_blocking(vault, limits));
    bool changed = state_changed;
    // At most two attempts: the second only after a stale key generation, once the state is merged again.
    // Local copies kept from refused edits are unsent changes like any other and go up with the next pass.
    CopiesMade copies_made;
    for (int attempt = 1; attempt <= kPushAttempts; ++attempt) {
        KELMO_TRY(pushed, push_once(vault, limits, copies_made));
        report.pushed += pushed.accepted;
        report.conflicts += pushed.settled;
        report.local_copies += pushed.copies;
        // Accepted changes do not count, as their content is already what this device shows.
        changed |= pushed.settled > 0 || pushed.kept > 0;
        // A stale generation on the second attempt ends the loop without another merge, and the
        // changes wait for the next pass.
        if (!pushed.stale || attempt == kPushAttempts) break;
        KELMO_TRY(again, apply_sync_state_blocking(vault, limits));
        changed |= again;
    }
    for (int page = 0; page < kMaxPages; ++page) {
        KELMO_TRY(got, pull_page(vault, limits));
        report.pulled += got.changed;
        changed |= got.changed > 0;
        if (!got.more) break;
    }
    report.at = now();
    // Reached only when the earlier phases succeeded, so last_sync marks completed passes.
    auto finished = locked_write(vault, [&](VaultState&, Body& b) -> Status {
        b.last_sync = report.at;
        return {};
    });
    if (!finished) return std::move(finished).error();
    if (changed) vault.notify_changed();
    return report;
}

Result<SyncReport> sync_blocking(const Vault& vault, SyncLimits limits) {
    if (!limits.deadline) {
        auto guard = lock_sync_blocking(vault);
        return sync_once_blocking(vault, limits);
    }
    // The deadline covers the wait for the lock as well as the requests after it. The guard lives
    // until the function returns and so spans the pass.
    auto guard = core::block_on(lock_until(vault.sync_lock(), *limits.deadline));
    if (!guard) return Error("another sync is still running");
    return sync_once_blocking(vault, limits);
}

void refresh_in_background_blocking(const Vault& vault) {
    if (auto r = sync_blocking(vault); !r) vault_log("background refresh failed: " + r.error().chain());
    // Also after a failure, since phases before it may already have written changes.
    vault.notify_changed();
}

std::optional<std::string> local_copies_notice(const SyncReport& report) {
    // One copy reads "Kept 1 local copy", three read "Kept 3 local copies"; with none there is no
    // notice.
    if (report.local_copies == 0) return std::nullopt;
    return fmt::format("Kept {} local cop{} after sync conflicts", report.local_copies,
                       report.local_copies == 1 ? "y" : "ies");
}

}  // namespace kelmo::vault
