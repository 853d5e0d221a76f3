// An SFTP server's replies as they come on the channel, through the client's
// own reader: the engine cuts the stream into packets (long bodies gathered
// straight into their reply) and hands each to its request, and each reply
// is read as the session reads the reply to that kind of request, a name
// list then made and sorted as a folder listing is. The stream is fed in
// pieces of varying size, as a channel delivers it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/oneshot.h"
#include "core/strand_executor.h"
#include "ssh/hop.h"
#include "ssh/sftp/sftp_engine.h"
#include "ssh/sftp/sftp_entry.h"
#include "ssh/sftp/sftp_protocol.h"
#include "ssh/sftp/sftp_replies.h"

namespace {

namespace ssh = kelmo::ssh;
namespace sftp = kelmo::ssh::sftp;
namespace replies = kelmo::ssh::sftp_replies;
using Reply = kelmo::Result<ssh::detail::SftpReply>;

enum class Asked : std::uint8_t { Status, Read, Attrs, Handle, Name, Names, Limits };
constexpr std::array kAsked = {Asked::Status, Asked::Read, Asked::Attrs, Asked::Handle,
                               Asked::Name,   Asked::Names, Asked::Limits};

void read_as(Asked asked, const Reply& r) {
    switch (asked) {
    case Asked::Status: (void)replies::status_of(r); return;
    case Asked::Read: (void)replies::data_of(r, 64 * 1024); return;
    case Asked::Attrs:
        if (auto a = replies::attrs_of(r)) (void)ssh::sftp_entry_from_attrs("file", *a);
        return;
    case Asked::Handle: (void)replies::handle_of(r); return;
    case Asked::Name:
        if (auto n = replies::name_of(r)) (void)ssh::remote_parent_dir(*n);
        return;
    case Asked::Names: {
        auto names = replies::names_of(r);
        if (!names || !*names) return;
        std::vector<ssh::SftpEntry> entries;
        for (const auto& n : **names) {
            entries.push_back(ssh::sftp_entry_from_attrs(n.name, n.attrs));
            (void)ssh::join_remote_path("/home/fuzz", n.name);
        }
        ssh::sort_entries(entries);
        return;
    }
    case Asked::Limits: (void)replies::limits_of(r); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    boost::asio::io_context io;
    auto hop = std::make_shared<ssh::detail::Hop>(
        std::make_shared<kelmo::core::StrandExecutor>(boost::asio::make_strand(io.get_executor())), "fuzz");
    auto chan = std::make_shared<ssh::detail::Chan>(hop, nullptr);
    auto engine = std::make_shared<ssh::detail::SftpEngine>(hop, chan);

    // The version reply (id 0), then ids 1.. of every kind in turn.
    auto init = kelmo::core::oneshot<Reply>();
    engine->submit_init(std::move(init.first));
    std::vector<std::pair<Asked, kelmo::core::OneshotReceiver<Reply>>> asked;
    for (std::size_t i = 0; i < 2 * kAsked.size(); ++i) {
        auto [tx, rx] = kelmo::core::oneshot<Reply>();
        engine->submit(sftp::kStat, {}, std::move(tx));
        asked.emplace_back(kAsked[i % kAsked.size()], std::move(rx));
    }

    // Pieces of 1, 7, 300, 4096 and 65536 bytes; a first byte with its low
    // bit set sends the stream whole.
    static constexpr std::array<std::size_t, 5> kPieces = {1, 7, 300, 4096, 65536};
    const bool whole = size > 0 && (data[0] & 1) != 0;
    std::size_t at = 0;
    for (std::size_t n = 0; at < size; ++n) {
        const std::size_t piece = whole ? size : std::min(kPieces[n % kPieces.size()], size - at);
        chan->data_sink(stream.substr(at, piece));
        at += piece;
        engine->take_input();
    }
    engine->stop();

    if (auto got = init.second.try_recv(); got && *got) (void)replies::version_of(**got);
    for (auto& [kind, rx] : asked) {
        if (auto got = rx.try_recv()) read_as(kind, *got);
    }
    return 0;
}
