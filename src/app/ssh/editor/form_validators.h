#pragma once
// The checks of what the SSH forms typed, with the messages shown under the
// fields, and the small text readers and row filters the forms and list
// pages share. All pure: texts in, a message or a value out.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/vault_item.h"

namespace kelmo::app {

// Nothing when the text is acceptable, else the message for the user.
using FieldMessage = std::optional<std::string>;

FieldMessage validate_host_address(std::string_view text);
// `allow_blank`: an empty port is acceptable (the host editor stores 22).
FieldMessage validate_port(std::string_view text, bool allow_blank);
FieldMessage validate_identifier(std::string_view text);
FieldMessage validate_keepalive(std::string_view text);
// validate_file_name lives with the SFTP browser state.
FieldMessage validate_server_address(std::string_view text);

struct EnvListParse {
    vault::EnvList pairs;
    FieldMessage error;  // the first failing piece's message
};
EnvListParse parse_env_list(std::string_view text);
FieldMessage validate_env_list(std::string_view text);

// Split at commas and line breaks, pieces trimmed, empty ones dropped.
std::vector<std::string> split_list_field(std::string_view text);
// The ASCII digits, at most six.
std::string filter_digits(std::string_view text);
// A trimmed decimal with one optional leading "+", when it fits `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

template <class T>
std::vector<T> keep_chosen_entries(std::vector<T> entries, const std::set<std::size_t>& chosen) {
    std::vector<T> out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (chosen.count(i)) out.push_back(std::move(entries[i]));
    return out;
}

// `query` is already lower-cased; every word must occur in the row's text.
bool snippet_matches_query(std::string_view query, const vault::Snippet& row);
bool known_host_matches_query(std::string_view query, const vault::KnownHost& row);
bool tunnel_matches_query(std::string_view query, const vault::PortForward& row);
// "127.0.0.1:5432 → db:5432", or "… → SOCKS"; no bind address reads 127.0.0.1.
std::string tunnel_route(const vault::PortForward& row);
std::string_view forward_kind_name(vault::ForwardKind kind);

}  // namespace kelmo::app
