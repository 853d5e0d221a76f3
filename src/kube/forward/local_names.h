#pragma once
// The .kelmo names of the process: one table from host name to loopback
// address, written by the forwards of every window and read by one DNS
// responder on UDP 127.77.1.53, which answers A queries for those names
// (TTL 5 s), a name error for the rest and malformed datagrams not at all.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::kube {

using Ipv4 = std::array<std::uint8_t, 4>;

inline constexpr const char* kNameResponderAddress = "127.77.1.53";
// The responder's port when the process may not bind 53.
inline constexpr std::uint16_t kNameResponderFallbackPort = 15353;

// Trailing dots removed, ASCII capitals lowered.
std::string normalise_host_name(std::string_view name);
std::optional<Ipv4> parse_ipv4(std::string_view text);

class LocalNameTable {
public:
    // Every registration holds the name for its address; the latest holder
    // answers, and the name stays while any holder is left, so two rows
    // with the same name don't take each other's name away.
    void register_name(std::string_view name, Ipv4 address);
    // Drops the holder with that address (any holder when none is given).
    void remove_name(std::string_view name, std::optional<Ipv4> address = std::nullopt);
    // Exact, as given.
    std::optional<Ipv4> lookup(const std::string& name) const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::vector<Ipv4>> names_;  // holders, latest last
};

// The process's table, made on first use.
std::shared_ptr<LocalNameTable> process_name_table();

// The reply to one datagram, none when it is not answered.
std::optional<std::string> answer_name_query(std::string_view query, const LocalNameTable& table);

// Starts the process's responder on 127.77.1.53 (53 when the process may
// bind it, else fallback_port) the first time; later calls give the first
// outcome again: the port it answers on, or why it could not bind.
Result<std::uint16_t> ensure_name_responder(std::uint16_t fallback_port = kNameResponderFallbackPort);
// The port ensure_name_responder would use: 53 when a probe bind works.
std::uint16_t name_responder_port(std::uint16_t fallback_port = kNameResponderFallbackPort);

// A responder of its own, for tests: answers table on address:port until
// dropped.
class NameResponder {
public:
    static Result<std::unique_ptr<NameResponder>> start(std::shared_ptr<LocalNameTable> table, const std::string& address,
                                                        std::uint16_t port);
    ~NameResponder();
    std::uint16_t port() const;

    struct Impl;

private:
    explicit NameResponder(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace kelmo::kube
