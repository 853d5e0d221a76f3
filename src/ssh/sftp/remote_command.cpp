/*
 * Recognises archive names, builds the shell line that unpacks them, and runs one command on the
 * session's connection. A name goes through archive_kind() for its kind, which extract_command()
 * turns into the text that run_remote_command() takes. That call hands its request to the
 * connection and returns the collected output, cleaned by utf8_lossy(), with the exit status.
 * Nothing is shared between calls.
 */
#include "ssh/sftp/remote_command.h"

#include "core/shell_word.h"
#include <unicode/ustring.h>

#include "core/ascii.h"
#include "core/channel.h"
#include "core/oneshot.h"
#include "ssh/exec.h"
#include "ssh/sftp/sftp_session.h"

namespace kelmo::ssh {

// The first suffix that fits wins, so the long forms must stand before the short: "a.tar.gz"
// matches ".tar.gz" and gives Tar with stem "a", where ".gz" tried first would give Gzip and
// "a.tar".
std::optional<std::pair<ArchiveKind, std::string>> archive_kind(std::string_view name) {
    static const std::pair<std::string_view, ArchiveKind> suffixes[] = {
        {".tar.gz", ArchiveKind::Tar}, {".tgz", ArchiveKind::Tar},     {".tar.bz2", ArchiveKind::Tar},
        {".tbz2", ArchiveKind::Tar},   {".tbz", ArchiveKind::Tar},     {".tar.xz", ArchiveKind::Tar},
        {".txz", ArchiveKind::Tar},    {".tar.zst", ArchiveKind::Tar}, {".tzst", ArchiveKind::Tar},
        {".tar", ArchiveKind::Tar},    {".zip", ArchiveKind::Zip},     {".gz", ArchiveKind::Gzip},
    };
    const std::string lower = core::ascii_lower(name);
    for (const auto& [suffix, kind] : suffixes) {
        // Strictly longer, so a file named just ".zip" is no archive and the stem is never empty.
        if (lower.size() > suffix.size() && lower.ends_with(suffix))
            return std::make_pair(kind, std::string(name.substr(0, name.size() - suffix.size())));
    }
    return std::nullopt;
}

std::string extract_command(ArchiveKind kind, std::string_view archive, std::string_view dest) {
    const std::string a = core::shell_quote(archive), d = core::shell_quote(dest);
    std::string inner;
    switch (kind) {
        case ArchiveKind::Zip:
            // Each tool is tried only if the one before it failed. rmdir removes an empty folder
            // only, so files already unpacked survive a failure.
            inner = "mkdir -p " + d + " && { unzip -q -o " + a + " -d " + d + " 2>/dev/null || python3 -m zipfile -e " + a +
                    " " + d + " 2>/dev/null || bsdtar -xf " + a + " -C " + d + "; } || { rmdir " + d +
                    " 2>/dev/null; echo 'No unzip, python3 or bsdtar on the server' >&2; exit 1; }";
            break;
        case ArchiveKind::Tar:
            inner = "mkdir -p " + d + " && tar -xf " + a + " -C " + d + " || { rmdir " + d + " 2>/dev/null; exit 1; }";
            break;
        case ArchiveKind::Gzip:
            // Here the target is a file, not a folder. The shell creates it before gzip starts, so
            // a failed run has to remove it.
            inner = "gzip -dc " + a + " > " + d + " || { rm -f " + d + "; exit 1; }";
            break;
    }
    // Quoted a second time: the paths are quoted for the inner shell, the whole script for the
    // shell that starts it.
    return "sh -c " + core::shell_quote(inner);
}

std::string utf8_lossy(std::string_view bytes) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n16 = 0;
    // The first call only measures, which ICU reports as a buffer overflow; the error must be
    // reset before each next call, since ICU does nothing when handed a failure.
    u_strFromUTF8WithSub(nullptr, 0, &n16, bytes.data(), int32_t(bytes.size()), 0xFFFD, nullptr, &err);
    std::u16string wide(size_t(n16), u'\0');
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), n16, nullptr, bytes.data(), int32_t(bytes.size()), 0xFFFD, nullptr, &err);
    err = U_ZERO_ERROR;
    int32_t n8 = 0;
    u_strToUTF8(nullptr, 0, &n8, wide.data(), n16, &err);
    std::string out(size_t(n8), '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), n8, nullptr, wide.data(), n16, &err);
    return out;
}

core::Task<Result<CommandOutput>> run_remote_command(std::shared_ptr<SftpSession> session, std::string command) {
    auto queue = core::channel<ExecOutput>();
    auto output = std::move(queue.second);
    ExecRequest request;
    request.command = std::move(command);
    // Success is the status alone: a signalled command has none, and its own last error line tells why.
    request.report_signals = false;
    request.refusal_fails = true;
    auto done = spawn_exec_on(session->connection(), std::move(request), std::move(queue.first));
    auto result = co_await done;
    if (!result) co_return Error("Could not run the command: the connection was closed");
    if (!*result) co_return std::move(*result).error();
    std::string out, err;
    // The output is drained after the command has ended, so it all waits in memory until then.
    for (auto chunk = output.try_recv(); chunk.has_value(); chunk = output.try_recv())
        (chunk->stream == ExecOutput::Stream::Stdout ? out : err) += chunk->bytes;
    CommandOutput co;
    co.stdout_text = utf8_lossy(out);
    co.stderr_text = utf8_lossy(err);
    co.exit_status = **result;
    co_return co;
}

}  // namespace kelmo::ssh
