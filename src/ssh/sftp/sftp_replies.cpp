/*
 * Decodes reply packets, mostly by one pattern: a failed result is passed on, a status becomes an
 * error unless it is the expected success or end, another packet type than the awaited one is
 * refused, and only then is the body read. status_code gives nothing both for a non-status packet
 * and for a status too short to hold a code, so its callers go on to the checks that tell these
 * apart. Text that must outlive the reply is copied out of its body.
 */
#include "ssh/sftp/sftp_replies.h"

#include <algorithm>

#include "core/ascii.h"
#include "ssh/wire.h"

namespace kelmo::ssh::sftp_replies {

Error status_error(const SftpReply& r) {
    WireReader rd(r.body);
    auto code = rd.u32();
    if (!code) return Error("Bad message: a status without code");
    // The message may be missing: the code's own text is then the whole error. Code 4 with "disk
    // full" gives "Failure: disk full".
    auto msg = rd.string();
    std::string text = sftp::status_text(*code);
    // The server's words follow, unless they only say the status name again
    // (OpenSSH sends "Permission denied" with that status) or say nothing:
    // the cause is told once.
    const std::string_view words = msg ? core::ascii_trim(*msg) : std::string_view();
    if (!words.empty() && !core::ascii_iequal(words, text)) text += ": " + std::string(*msg);
    return Error(std::move(text));
}

std::optional<uint32_t> status_code(const SftpReply& r) {
    if (r.type != sftp::kStatus) return std::nullopt;
    WireReader rd(r.body);
    return rd.u32();
}

Status status_of(const Result<SftpReply>& r) {
    if (!r) return r.error();
    if (r->type != sftp::kStatus) return Error("Unexpected packet");
    // A status too short for a code is not equal to kOk, and status_error then reports it as a bad
    // message.
    if (status_code(*r) == sftp::kOk) return Status{};
    return status_error(*r);
}

Result<std::optional<std::string_view>> data_of(const Result<SftpReply>& r, uint32_t length) {
    using R = Result<std::optional<std::string_view>>;
    if (!r) return r.error();
    // The end is tested before the general status branch, which would turn it into an error.
    if (status_code(*r) == sftp::kEof) return R(std::nullopt);
    if (r->type == sftp::kStatus) return status_error(*r);
    if (r->type != sftp::kData) return Error("Unexpected packet");
    WireReader rd(r->body);
    auto data = rd.string();
    // More bytes than were asked for are refused. Fewer are passed on, so a caller must be ready
    // for a short read.
    if (!data || data->size() > length) return Error("Bad message: data that does not decode");
    return R(*data);
}

Result<sftp::Attrs> attrs_of(const Result<SftpReply>& r) {
    if (!r) return r.error();
    if (r->type == sftp::kStatus) return status_error(*r);
    if (r->type != sftp::kAttrs) return Error("Unexpected packet");
    WireReader rd(r->body);
    auto a = sftp::read_attrs(rd);
    if (!a) return Error("Bad message: attributes that do not decode");
    return *a;
}

Result<SftpHandle> handle_of(const Result<SftpReply>& r) {
    if (!r) return r.error();
    if (r->type == sftp::kStatus) return status_error(*r);
    if (r->type == sftp::kHandle) {
        WireReader rd(r->body);
        if (auto h = rd.string()) return SftpHandle{std::string(*h)};
    }
    // A handle packet whose string does not decode also ends here.
    return Error("Unexpected packet");
}

Result<std::string> name_of(const Result<SftpReply>& r) {
    if (!r) return r.error();
    if (r->type == sftp::kStatus) return status_error(*r);
    if (r->type != sftp::kName) return Error("Unexpected packet");
    WireReader rd(r->body);
    auto n = rd.u32();
    auto name = rd.string();
    // Only the first name is read; whatever follows it in the packet is ignored.
    if (!n || *n == 0 || !name) return Error("the server sent no name");
    return std::string(*name);
}

Result<std::optional<std::vector<SftpName>>> names_of(const Result<SftpReply>& r) {
    using R = Result<std::optional<std::vector<SftpName>>>;
    if (!r) return r.error();
    if (status_code(*r) == sftp::kEof) return R(std::nullopt);
    if (r->type == sftp::kStatus) return status_error(*r);
    if (r->type != sftp::kName) return Error("Unexpected packet");
    WireReader rd(r->body);
    auto count = rd.u32();
    if (!count) return Error("Bad message: a name list without count");
    std::vector<SftpName> names;
    // The count comes from the server, so the memory reserved up front is capped at 4096 entries.
    // A longer list still works, as the vector grows while entries decode.
    names.reserve(std::min<uint32_t>(*count, 4096));
    for (uint32_t i = 0; i < *count; ++i) {
        auto name = rd.string();
        auto longname = rd.string();
        // One bad entry fails the whole list, so a caller gets no partial names.
        if (!name || !longname) return Error("Bad message: a name list that does not decode");
        auto attrs = sftp::read_attrs(rd);
        if (!attrs) return Error("Bad message: a name list that does not decode");
        names.push_back(SftpName{std::string(*name), std::string(*longname), *attrs});
    }
    return R(std::move(names));
}

Result<SftpExtensions> version_of(const SftpReply& r) {
    if (r.type != sftp::kVersion) return Error("Unexpected packet");
    WireReader rd(r.body);
    auto version = rd.u32();
    if (!version) return Error("Bad message: a version reply that does not decode");
    if (*version != 3) return Error("the server speaks SFTP version " + std::to_string(*version));
    struct Known {
        const char* name;
        const char* version;
        // A pointer to member lets one loop set whichever flag belongs to the matched name.
        bool SftpExtensions::*flag;
    };
    static const Known known[] = {
        {"hardlink@openssh.com", "1", &SftpExtensions::hardlink},
        {"posix-rename@openssh.com", "1", &SftpExtensions::posix_rename},
        {"fsync@openssh.com", "1", &SftpExtensions::fsync},
        {"statvfs@openssh.com", "2", &SftpExtensions::statvfs},
        {"expand-path@openssh.com", "1", &SftpExtensions::expand_path},
        {"limits@openssh.com", "1", &SftpExtensions::limits},
    };
    SftpExtensions out;
    while (rd.remaining() > 0) {
        auto name = rd.string();
        auto data = rd.string();
        if (!name || !data) return Error("Bad message: a version reply that does not decode");
        for (const auto& k : known) {
            if (*name == k.name && *data == k.version) out.*k.flag = true;
        }
    }
    return out;
}

Result<SftpLimits> limits_of(const Result<SftpReply>& r) {
    if (!r) return r.error();
    if (r->type == sftp::kStatus) return status_error(*r);
    if (r->type != sftp::kExtendedReply) return Error("Unexpected packet");
    WireReader lr(r->body);
    // Declarators are evaluated left to right, so the four numbers are taken in wire order. As
    // arguments of one function call they would have no fixed order.
    auto a = lr.u64(), b = lr.u64(), c = lr.u64(), d = lr.u64();
    if (!a || !b || !c || !d) return Error("Bad message: a limits reply that does not decode");
    return SftpLimits{*a, *b, *c, *d};
}

}  // namespace kelmo::ssh::sftp_replies
