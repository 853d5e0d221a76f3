/*
 * Converts a host record to the editor's nine texts and back, and checks those texts. Reading back
 * is lenient, with fallbacks for numbers that don't parse, so run the validation first when bad
 * input must be reported and not replaced.
 */
#include "app/ssh/editor/host_draft.h"

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/editor/joined.h"
#include "core/whitespace.h"

namespace kelmo::app {
namespace {

// These index HostFormTexts, so their order must stay that of the form's inputs.
enum Slot : std::size_t { Label, Address, Port, User, Password, Env, Keepalive, Tags, Notes };

std::string trimmed(const std::string& s) { return std::string(core::trim_whitespace(s)); }

}  // namespace

std::vector<std::string> env_entry_texts(const vault::EnvList& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& [name, value] : entries) out.push_back(name + "=" + value);
    return out;
}

HostFormTexts host_form_texts(const vault::Host& host) {
    HostFormTexts t;
    t[Label] = host.label;
    t[Address] = host.address;
    // The default port shows as a blank field, which reads back as 22.
    t[Port] = host.port == 22 || host.port == 0 ? "" : std::to_string(host.port);
    t[User] = host.username;
    t[Password] = host.password.value_or("");
    t[Env] = joined(env_entry_texts(host.env));
    t[Keepalive] = std::to_string(host.keepalive_secs);
    t[Tags] = joined(host.tags);
    t[Notes] = host.notes;
    return t;
}

vault::Host host_from_form(vault::Host h, const HostFormTexts& t) {
    h.label = trimmed(t[Label]);
    h.address = trimmed(t[Address]);
    h.port = static_cast<std::uint16_t>(parse_unsigned(t[Port], 65535).value_or(22));
    // A typed 0 parses, so `value_or` does not catch it.
    if (h.port == 0) h.port = 22;
    h.username = trimmed(t[User]);
    // Not trimmed, so spaces in a password are kept.
    h.password = t[Password].empty() ? std::nullopt : std::optional<std::string>(t[Password]);
    // One bad piece makes the whole list empty here.
    h.env = parse_env_list(t[Env]).pairs;
    // The 3600-second limit is applied by validate_host_form, not here; blank text gives 0.
    h.keepalive_secs = static_cast<std::uint32_t>(parse_unsigned(t[Keepalive], 0xffffffffu).value_or(0));
    h.tags = split_list_field(t[Tags]);
    h.notes = t[Notes];
    return h;
}

std::vector<std::pair<std::size_t, std::string>> validate_host_form(const HostFormTexts& t) {
    std::vector<std::pair<std::size_t, std::string>> out;
    auto add = [&](std::size_t slot, const FieldMessage& m) {
        if (m) out.emplace_back(slot, *m);
    };
    add(Address, validate_host_address(t[Address]));
    add(Port, validate_port(t[Port], true));
    add(User, validate_identifier(t[User]));
    add(Keepalive, validate_keepalive(t[Keepalive]));
    add(Env, validate_env_list(t[Env]));
    return out;
}

vault::Host empty_host(std::uint32_t keepalive_secs) {
    vault::Host h;
    h.port = 22;
    h.keepalive_secs = keepalive_secs;
    return h;
}

}  // namespace kelmo::app
