/*
 * Turns the server's directory listing into sorted entries, with helpers for permission text and
 * remote paths. list_remote_dir() drives it: it converts each name and its attributes, asks for
 * the target of each symlink in parallel, folds the answers in by index, and sorts last. The sort
 * puts folders first, so it depends on those answers being in already. The other functions keep no
 * state and can be called alone.
 */
#include "ssh/sftp/sftp_entry.h"

#include <unicode/ustring.h>

#include <algorithm>

#include "core/channel.h"
#include "ssh/sftp/sftp_session.h"

namespace kelmo::ssh {

// Builds the ten characters "ls -l" shows: 0100644 gives "-rw-r--r--" and 0040755 gives
// "drwxr-xr-x".
std::string permission_text(uint32_t m) {
    std::string out(10, '-');
    const uint32_t t = (m >> 12) & 0xF;
    // Indexed by the four type bits less one: 4 is a folder, 10 a symlink. Types without a letter
    // of their own show as '-'.
    static constexpr std::string_view kTypes = "pc-d-b---l-s";
    if (t >= 1 && t <= 12) out[0] = kTypes[t - 1];
    auto rw = [&](int at, uint32_t r, uint32_t w) {
        if (m & r) out[at] = 'r';
        if (m & w) out[at + 1] = 'w';
    };
    // The special bit shares the place of the execute bit, and upper case tells that execute is
    // missing: 04755 gives "rwsr-xr-x", 04644 gives "rwSr--r--".
    auto exec = [&](int at, uint32_t x, uint32_t special, char both, char only_special) {
        const bool hx = m & x, hs = m & special;
        out[at] = hx && hs ? both : hx ? 'x' : hs ? only_special : '-';
    };
    rw(1, 0400, 0200);
    exec(3, 0100, 04000, 's', 'S');
    rw(4, 040, 020);
    exec(6, 010, 02000, 's', 'S');
    rw(7, 04, 02);
    exec(9, 01, 01000, 't', 'T');
    return out;
}

// Attributes the server left out are tolerated: without permissions the text is all dashes and the
// entry is neither folder nor symlink.
SftpEntry sftp_entry_from_attrs(std::string name, const sftp::Attrs& attrs) {
    SftpEntry e;
    e.name = std::move(name);
    const uint32_t m = attrs.permissions.value_or(0);
    e.permissions = permission_text(m);
    e.size = attrs.size.value_or(0);
    if (attrs.mtime) e.modified = std::chrono::sys_seconds(std::chrono::seconds(int64_t(*attrs.mtime)));
    // The whole type field is compared, because types share bits: a block device, 0060000, also
    // contains the folder's bit.
    e.is_dir = attrs.permissions && (m & 0170000) == 0040000;
    e.is_symlink = attrs.permissions && (m & 0170000) == 0120000;
    return e;
}

// Goes through UTF-16, measuring before each conversion. When a conversion fails the text comes
// back unchanged, so a sort key always exists.
std::string unicode_lower(std::string_view text) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n16 = 0;
    u_strFromUTF8WithSub(nullptr, 0, &n16, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &err);
    std::u16string wide(size_t(n16), u'\0');
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), n16, nullptr, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) return std::string(text);
    err = U_ZERO_ERROR;
    // Measured anew, since lower case can be longer than the original.
    int32_t nl = u_strToLower(nullptr, 0, wide.data(), n16, "", &err);
    std::u16string lower(size_t(nl), u'\0');
    err = U_ZERO_ERROR;
    u_strToLower(lower.data(), nl, wide.data(), n16, "", &err);
    if (U_FAILURE(err)) return std::string(text);
    err = U_ZERO_ERROR;
    int32_t n8 = 0;
    u_strToUTF8(nullptr, 0, &n8, lower.data(), nl, &err);
    std::string out(size_t(n8), '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), n8, nullptr, lower.data(), nl, &err);
    if (U_FAILURE(err)) return std::string(text);
    return out;
}

void sort_entries(std::vector<SftpEntry>& entries) {
    // Keys are lowered once per entry rather than in every comparison, and carry the index of
    // their entry.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(unicode_lower(entries[i].name), i);
    // Stable, so names that differ only in case, such as "Readme" and "README", keep the order
    // they were listed in.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const bool da = entries[a.second].is_dir, db = entries[b.second].is_dir;
        if (da != db) return da;
        return a.first < b.first;
    });
    std::vector<SftpEntry> sorted;
    sorted.reserve(entries.size());
    // Entries may be moved only now: the comparison above still reads them.
    for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
    entries = std::move(sorted);
}

std::string join_remote_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.ends_with('/')) out += '/';
    out += name;
    return out;
}

// Trailing slashes do not count: "/srv/data/" gives "/srv". "/srv", "/" and a name without a slash
// all give "/".
std::string remote_parent_dir(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Empty when the target cannot be read, as with a dangling link; false when it is no folder or its
// permissions are unknown.
core::Task<std::optional<bool>> probe_link_target(std::shared_ptr<SftpSession> session, std::string path) {
    auto t = session->stat(std::move(path));
    auto attrs = co_await std::move(t);
    if (!attrs) co_return std::nullopt;
    co_return attrs->permissions && (*attrs->permissions & 0170000) == 0040000;
}

namespace {
// Holds its own sender, which goes away with the probe, so the receiver can tell when the last one
// is done.
core::Task<void> probe_into(std::shared_ptr<SftpSession> session, std::string path, size_t index,
                            core::Sender<std::pair<size_t, std::optional<bool>>> tx) {
    auto t = probe_link_target(std::move(session), std::move(path));
    auto answer = co_await std::move(t);
    tx.send(std::make_pair(index, answer));
}
}  // namespace

core::Task<Result<std::vector<SftpEntry>>> list_remote_dir(std::shared_ptr<SftpSession> session, std::string path) {
    auto rt = session->read_dir(path);
    auto names = co_await std::move(rt);
    if (!names) co_return Error("Cannot list " + path + ": " + names.error().chain());
    std::vector<SftpEntry> entries;
    entries.reserve(names->size());
    for (auto& n : *names) entries.push_back(sftp_entry_from_attrs(std::move(n.name), n.attrs));

    // One probe per link, all at once; dropping the listing drops the probes.
    auto channel = core::channel<std::pair<size_t, std::optional<bool>>>();
    auto rx = std::move(channel.second);
    std::vector<core::JoinHandle<void>> probes;
    {
        // The block drops this sender before the loop below; were it kept, recv() would wait
        // forever after the last probe.
        auto tx = std::move(channel.first);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].is_symlink) continue;
            probes.push_back(core::spawn(core::background_executor(),
                                         probe_into(session, join_remote_path(path, entries[i].name), i, tx)));
        }
    }
    for (;;) {
        auto next = co_await rx.recv();
        if (!next) break;
        // Answers come in any order, so the index finds the entry; sorting earlier would break it.
        // A link without an answer stays a non-folder and sorts among the files.
        if (next->second) entries[next->first].is_dir = *next->second;
    }
    sort_entries(entries);
    co_return entries;
}

}  // namespace kelmo::ssh
