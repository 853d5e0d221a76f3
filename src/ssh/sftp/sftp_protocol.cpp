/*
 * Turns status codes into words and attribute records to and from their wire form. That form is a
 * flag word followed by just the fields it announces, so write_attrs and read_attrs must go
 * through the fields in the same order.
 */
#include "ssh/sftp/sftp_protocol.h"

namespace kelmo::ssh::sftp {

std::string status_text(uint32_t code) {
    static const char* texts[] = {"Ok",          "Eof",           "No such file",    "Permission denied",      "Failure",
                                  "Bad message", "No connection", "Connection lost", "Operation unsupported"};
    return code < std::size(texts) ? texts[code] : "Unknown";
}

void write_attrs(WireWriter& w, const Attrs& a) {
    // The two ids share a flag, as do the two times, so one without its partner is left out. Size
    // and permissions alone give 0x01 | 0x04 = 0x05.
    uint32_t flags = 0;
    if (a.size) flags |= kAttrSize;
    if (a.uid && a.gid) flags |= kAttrUidGid;
    if (a.permissions) flags |= kAttrPermissions;
    if (a.atime && a.mtime) flags |= kAttrTimes;
    w.u32(flags);
    if (flags & kAttrSize) w.u64(*a.size);
    if (flags & kAttrUidGid) {
        w.u32(*a.uid);
        w.u32(*a.gid);
    }
    if (flags & kAttrPermissions) w.u32(*a.permissions);
    if (flags & kAttrTimes) {
        w.u32(*a.atime);
        w.u32(*a.mtime);
    }
}

std::optional<Attrs> read_attrs(WireReader& r) {
    Attrs a;
    auto flags = r.u32();
    if (!flags) return std::nullopt;
    if (*flags & kAttrSize) {
        if (!(a.size = r.u64())) return std::nullopt;
    }
    if (*flags & kAttrUidGid) {
        a.uid = r.u32();
        a.gid = r.u32();
        if (!a.uid || !a.gid) return std::nullopt;
    }
    if (*flags & kAttrPermissions) {
        if (!(a.permissions = r.u32())) return std::nullopt;
    }
    if (*flags & kAttrTimes) {
        a.atime = r.u32();
        a.mtime = r.u32();
        if (!a.atime || !a.mtime) return std::nullopt;
    }
    if (*flags & kAttrExtended) {
        auto n = r.u32();
        if (!n) return std::nullopt;
        for (uint32_t i = 0; i < *n; ++i) {
            // The pairs are read only to move past them, so that in a name list the next entry
            // starts at the right byte.
            if (!r.string() || !r.string()) return std::nullopt;
        }
    }
    return a;
}

}  // namespace kelmo::ssh::sftp
