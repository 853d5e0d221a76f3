/*
 * The numbers here travel on the wire, so they are fixed by the protocol and cannot be renumbered.
 * Packet types fit a one-byte field, while status codes and flag words take 32 bits. Attrs is the
 * decoded record that write_attrs and read_attrs carry to and from the wire, with an empty
 * optional for an absent field.
 */
#pragma once
// SFTP version 3 packet types, flags and the attribute record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/wire.h"

namespace kelmo::ssh::sftp {

enum Type : uint8_t {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kRead = 5,
    kWrite = 6,
    kLstat = 7,
    kFstat = 8,
    kSetstat = 9,
    kFsetstat = 10,
    kOpendir = 11,
    kReaddir = 12,
    kRemove = 13,
    kMkdir = 14,
    kRmdir = 15,
    kRealpath = 16,
    kStat = 17,
    kRename = 18,
    kReadlink = 19,
    kSymlink = 20,
    kStatus = 101,
    kHandle = 102,
    kData = 103,
    kName = 104,
    kAttrs = 105,
    kExtended = 200,
    kExtendedReply = 201,
};

enum Status : uint32_t {
    kOk = 0,
    kEof = 1,
    kNoSuchFile = 2,
    kPermissionDenied = 3,
    kFailure = 4,
    kBadMessage = 5,
    kNoConnection = 6,
    kConnectionLost = 7,
    kOpUnsupported = 8,
};

enum OpenFlags : uint32_t {
    kOpenRead = 0x01,
    kOpenWrite = 0x02,
    kOpenAppend = 0x04,
    kOpenCreate = 0x08,
    kOpenTruncate = 0x10,
    kOpenExclusive = 0x20,
};

// Flags are combined by OR: 0x05 announces a size and permissions.
enum AttrFlags : uint32_t {
    kAttrSize = 0x01,
    kAttrUidGid = 0x02,
    kAttrPermissions = 0x04,
    kAttrTimes = 0x08,
    kAttrExtended = 0x80000000u,
};

// The attributes a server sends (absent fields were not sent).
struct Attrs {
    std::optional<uint64_t> size;
    // One flag covers both, so write_attrs sends them only as a pair.
    std::optional<uint32_t> uid, gid;
    std::optional<uint32_t> permissions;
    std::optional<uint32_t> atime, mtime;
};

// "Ok", "Eof", "No such file", ...; "Unknown" past the nine.
std::string status_text(uint32_t code);

void write_attrs(WireWriter& w, const Attrs& a);
std::optional<Attrs> read_attrs(WireReader& r);

}  // namespace kelmo::ssh::sftp
