#pragma once
// The host editor's working copy, its save state, and the mapping between a
// host record and the nine text inputs of the editor.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vault/uuid.h"
#include "vault/vault_item.h"

namespace kelmo::app {

struct HostDraft {
    vault::Host host;
    vault::Uuid vault_id;
    std::optional<vault::Uuid> host_id;  // absent until the first save
    // Which opening of the editor this is: a save's result finds its own draft by it.
    std::uint64_t serial = 0;
    // Set by Enter in the editor: from then on a new host's blank fields show their messages too.
    bool submitted = false;
};

struct HostSaveIdle {};
struct HostSaving {};
struct HostSaved {
    std::chrono::nanoseconds at;  // the foreground clock
};
struct HostSaveFailed {
    std::string message;
};
using HostSaveStatus = std::variant<HostSaveIdle, HostSaving, HostSaved, HostSaveFailed>;

// The texts of inputs 11 to 19: label, address, port, username, password,
// environment, keepalive, tags, notes.
using HostFormTexts = std::array<std::string, 9>;
inline constexpr std::size_t kHostFormFirstField = 11;

// "name=value" per entry, in order; the editor shows them joined by ", ".
std::vector<std::string> env_entry_texts(const vault::EnvList& entries);
// Lists read ", "-joined, an empty item keeping its place.
HostFormTexts host_form_texts(const vault::Host& host);
// `base` with the nine fields read from the texts.
vault::Host host_from_form(vault::Host base, const HostFormTexts& texts);
// The failing checks in order (address, port, username, keepalive,
// environment) as (position in the texts, message).
std::vector<std::pair<std::size_t, std::string>> validate_host_form(const HostFormTexts& texts);
// A new host: port 22, the given keepalive, everything else empty.
vault::Host empty_host(std::uint32_t keepalive_secs);

}  // namespace kelmo::app
