// An SFTP server's replies: packets as they come on the channel (length,
// type, body), each read as the session reads its type: a status, a handle,
// data, attributes, a name list (its entries made and sorted as a folder
// listing is), the version reply with its extensions and the limits reply.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ssh/sftp/sftp_entry.h"
#include "ssh/sftp/sftp_protocol.h"
#include "ssh/wire.h"

namespace {

namespace sftp = kelmo::ssh::sftp;
using kelmo::ssh::WireReader;

void read_names(WireReader& r) {
    auto count = r.u32();
    if (!count) return;
    std::vector<kelmo::ssh::SftpEntry> entries;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto name = r.string();
        auto longname = r.string();
        if (!name || !longname) return;
        auto attrs = sftp::read_attrs(r);
        if (!attrs) return;
        entries.push_back(kelmo::ssh::sftp_entry_from_attrs(std::string(*name), *attrs));
        (void)kelmo::ssh::join_remote_path("/home/fuzz", *name);
        (void)kelmo::ssh::remote_parent_dir(*name);
    }
    kelmo::ssh::sort_entries(entries);
}

void read_reply(std::uint8_t type, std::string_view body) {
    WireReader r(body);
    switch (type) {
    case sftp::kVersion: {
        if (!r.u32()) return;
        while (r.remaining() > 0)
            if (!r.string() || !r.string()) return;
        return;
    }
    case sftp::kStatus: {
        if (auto code = r.u32()) (void)sftp::status_text(*code);
        (void)r.string();
        return;
    }
    case sftp::kHandle:
    case sftp::kData: (void)r.string(); return;
    case sftp::kAttrs: {
        if (auto a = sftp::read_attrs(r)) (void)kelmo::ssh::sftp_entry_from_attrs("file", *a);
        return;
    }
    case sftp::kName: read_names(r); return;
    case sftp::kExtendedReply:
        for (int i = 0; i < 4; ++i)
            if (!r.u64()) return;
        return;
    default: return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WireReader packets(std::string_view(reinterpret_cast<const char*>(data), size));
    while (auto packet = packets.string()) {
        if (packet->empty()) continue;
        const auto type = static_cast<std::uint8_t>((*packet)[0]);
        // Every reply but the version carries its request's id first.
        const std::size_t head = type == sftp::kVersion ? 1 : 5;
        if (packet->size() < head) continue;
        read_reply(type, packet->substr(head));
    }
    return 0;
}
