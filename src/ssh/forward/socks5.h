#pragma once
// Internal: the server side of a SOCKS5 exchange (no authentication, CONNECT
// only) on an accepted connection, on the forward's strand.
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ssh/scope.h"

namespace kelmo::ssh::detail {

struct SocksTarget {
    std::string host;  // the name as received, or the address in text form
    uint16_t port = 0;
};

// The target, or nothing when the connection was refused (after any reply
// the protocol asks for). Bounded by 30 seconds.
core::Task<std::optional<SocksTarget>> socks5_handshake(std::shared_ptr<Scope> scope,
                                                std::shared_ptr<boost::asio::ip::tcp::socket> sock);

// The ten-byte reply: 05 REP 00 01 0.0.0.0 port 0.
std::string socks5_reply(uint8_t rep);

}  // namespace kelmo::ssh::detail
