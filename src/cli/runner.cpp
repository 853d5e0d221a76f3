#include "cli/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <fstream>
#include <iterator>

#include "cli/agent_command.h"
#include "cli/caller.h"
#include "cli/desktop_start.h"
#include "cli/help.h"
#include "cli/part_file_guard.h"
#include "cli/result_stream.h"
#include "core/json_reader.h"
#include "core/base64.h"
#include "core/utf8.h"
#include "core/program_version.h"
#include "platform/os_error.h"

namespace kelmo::cli {
namespace {

using namespace kelmo::agent;
using Outcome = std::variant<int, CliError>;

constexpr std::size_t kUploadChunk = 262'144;

std::string sys_text(int err) { return platform::os_error_text(err); }

bool valid_utf8(std::string_view s) { return lossy_utf8(s) == s; }

std::variant<std::string, CliError> read_stdin_bytes() {
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed_error("reading stdin: " + sys_text(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// All of standard input as text: a manifest, and the input of `ssh run -i`
// and `kube exec -i`. Bytes of any kind travel only as a file (`ssh put`).
std::variant<std::string, CliError> read_stdin_text() {
    auto bytes = read_stdin_bytes();
    if (auto* text = std::get_if<std::string>(&bytes); text && !valid_utf8(*text))
        return failed_error("reading stdin: stream did not contain valid UTF-8");
    return bytes;
}

// Writes all bytes to a descriptor; false on failure.
bool write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void print_stdout(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// Where the downloaded bytes go.
// The part file ends one of three ways: renamed to the target at "exit";
// removed when Kelmo answers "error" (the download failed there, what arrived
// is of no use) or when a signal stops the console (the guard: the user ended
// it on purpose); left in place on every other end (the connection broke, a
// read, write or send failed), with what arrived so far.
// Each data frame's bytes are written as they come, in one write: a frame is
// a quarter of a megabyte, where a small buffer cut it into many writes.
struct Download {
    bool to_stdout = false;
    std::string target, temp;
    std::optional<PartFileGuard> guard;
    int fd = -1;
    ~Download() {
        if (fd >= 0) ::close(fd);
    }
    void remove_part() {
        if (fd >= 0) ::close(std::exchange(fd, -1));
        if (!temp.empty()) (void)::unlink(temp.c_str());
    }
};

struct Run {
    PipeConnection conn;
    Download download;
    int upload_fd = -1;
    // A regular file's path, size and change time when the upload was announced.
    std::string upload_path;
    std::optional<struct stat> upload_stat;
    // A command's standard input sent after "ready" (too large for the request line).
    std::optional<std::string> upload_bytes;
    // The bytes of standard input read for the command.
    std::optional<std::string> stdin_bytes;
    bool collect = false;
    std::string out_buf, err_buf;
    std::optional<WaitReason> last_wait;
    std::optional<frame::Result> last_result;
    // A listing's data in its pretty form, read as its line came (the last result wins).
    std::optional<std::string> streamed_result;
    std::uint64_t bytes = 0;
    ~Run() {
        if (upload_fd >= 0) ::close(upload_fd);
    }
};

// One text serves every frame of an upload: it keeps its length, so only a
// longer frame's text fills the new room before it is overwritten.
std::optional<CliError> send_chunk(Run& run, std::string_view bytes, std::string& text) {
    text.resize(core::base64_length(bytes.size()));
    core::base64_encode_to(text.data(), bytes);
    auto sent = send_client_data(run.conn, text);
    if (!sent) return failed_error(sent.error().message());
    return std::nullopt;
}

std::optional<CliError> stream_upload(Run& run) {
    std::string text;
    if (run.upload_bytes) {
        const std::string bytes = std::move(*run.upload_bytes);
        run.upload_bytes.reset();
        for (std::size_t at = 0; at < bytes.size(); at += kUploadChunk)
            if (auto e = send_chunk(run, std::string_view(bytes).substr(at, kUploadChunk), text)) return e;
    } else {
        std::vector<char> buf(kUploadChunk);
        std::uint64_t read_total = 0;
        for (;;) {
            const ssize_t n = ::read(run.upload_fd, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EPIPE) break;
                return failed_error(sys_text(errno));
            }
            if (n == 0) break;
            read_total += static_cast<std::uint64_t>(n);
            if (auto e = send_chunk(run, std::string_view(buf.data(), static_cast<std::size_t>(n)), text)) return e;
        }
        struct stat after {};
        const bool moved = run.upload_stat && ::fstat(run.upload_fd, &after) == 0 &&
                           (after.st_size != run.upload_stat->st_size ||
                            after.st_mtim.tv_sec != run.upload_stat->st_mtim.tv_sec ||
                            after.st_mtim.tv_nsec != run.upload_stat->st_mtim.tv_nsec);
        ::close(run.upload_fd);
        run.upload_fd = -1;
        // A file written while it was read would, with the end frame, replace the host's file
        // with a torn copy reported as "Uploaded": a failure shown as success. Without the end
        // frame the app drops what it received and the host keeps its file. A file whose size
        // and time held (a sysfs file reads shorter than it says) goes as read.
        if (moved)
            return failed_error(run.upload_path + " changed while it was read (" + std::to_string(read_total) +
                                " bytes, " + std::to_string(run.upload_stat->st_size) +
                                " announced); nothing was written");
    }
    auto sent = send_client_frame(run.conn, client_frame::Eof{});
    if (!sent) return failed_error(sent.error().message());
    return std::nullopt;
}

Outcome finish(Run& run, const Invocation& inv, int code) {
    auto& d = run.download;
    if (d.fd >= 0) {
        // A write the system could not finish shows at the close.
        const bool ok = ::close(std::exchange(d.fd, -1)) == 0;
        if (!ok) return failed_error(sys_text(errno));
    }
    if (!d.temp.empty()) {
        std::error_code ec;
        std::filesystem::rename(d.temp, d.target, ec);
        if (ec) return failed_error(sys_text(ec.value()));
        if (d.guard) d.guard->release();
        d.temp.clear();  // it is the target now
    }
    if (run.collect) {
        print_stdout(json_text(exit_summary(code, run.out_buf, run.err_buf)));
    } else if (run.streamed_result) {
        print_stdout(*run.streamed_result);
    } else if (run.last_result) {
        const auto& r = *run.last_result;
        if (inv.json || !r.text) {
            print_stdout(json_text(r.data));
        } else if (!r.text->empty()) {
            print_stdout(*r.text);
            if (r.text->back() != '\n') print_stdout("\n");
        }
    } else if (!d.target.empty() && inv.json) {
        print_stdout(json_text(download_summary(run.bytes, d.target)));
    }
    return code;
}

std::variant<std::vector<std::uint8_t>, CliError> decode_payload(const std::string& b64) {
    auto bytes = core::base64_decode(b64);
    if (!bytes) return failed_error(bytes.error().message());
    return std::move(*bytes);
}

// The result line now coming, its data written as pretty JSON piece by piece:
// neither the line nor a tree of it is held. It is printed at the exit, as
// any result.
std::optional<CliError> read_result_stream(Run& run) {
    std::string pretty;
    ResultStream printer([&pretty](std::string_view s) { pretty.append(s); });
    std::size_t skip = agent::kResultHead.size();
    for (;;) {
        std::string_view piece;
        bool last = false;
        switch (run.conn.reader->read_piece(piece, last)) {
        case agent::LineReader::Status::Failed:
            return failed_error(Error("reading from Kelmo").with_cause(sys_text(run.conn.reader->error())).message());
        case agent::LineReader::Status::TooLong:
            return failed_error("Kelmo sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
        default: break;
        }
        const std::size_t drop = std::min(skip, piece.size());
        skip -= drop;
        if (!printer.feed(piece.substr(drop))) return failed_error(printer.error());
        if (last) break;
    }
    if (!printer.finish()) return failed_error(printer.error());
    if (printer.repeated_names()) {
        // Rare: the written form is read again, so the later value stands in the first one's place.
        auto data = core::read_json<nlohmann::ordered_json>(pretty);
        if (!data) return failed_error(data.error().message());
        pretty = json_text(*data);
    }
    run.last_result.reset();
    run.streamed_result = std::move(pretty);
    return std::nullopt;
}

// Preparation: standard input, manifest, upload, download target.
std::optional<CliError> prepare(RemoteCommand& remote, Run& run) {
    Op& op = remote.op;
    if (remote.stdin) {
        auto bytes = read_stdin_text();
        if (auto* e = std::get_if<CliError>(&bytes)) return *e;
        auto b64 = core::base64_encode(std::get<std::string>(bytes));
        if (auto* r = std::get_if<op::SshRun>(&op)) r->stdin_b64 = b64;
        if (auto* x = std::get_if<op::KubeExec>(&op)) x->stdin_b64 = b64;
        run.stdin_bytes = std::move(std::get<std::string>(bytes));
    }
    if (auto* apply = std::get_if<op::KubeApply>(&op); apply && remote.manifest_path) {
        const auto& path = *remote.manifest_path;
        if (path == "-") {
            auto text = read_stdin_text();
            if (auto* e = std::get_if<CliError>(&text)) return *e;
            apply->manifest = std::move(std::get<std::string>(text));
        } else {
            // Plain reads: a folder or a failing disk gives the system's words, never an exception.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return usage_error(path + ": " + sys_text(errno));
            std::string bytes;
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    const int err = errno;
                    ::close(fd);
                    return usage_error(path + ": " + sys_text(err));
                }
                if (n == 0) break;
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
            if (!valid_utf8(bytes)) return usage_error(path + " isn't text");
            apply->manifest = std::move(bytes);
        }
    }
    if (auto* put = std::get_if<op::SshPut>(&op); put && remote.upload_path) {
        const auto& path = *remote.upload_path;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return usage_error(path + ": " + sys_text(errno));
        if (S_ISDIR(st.st_mode)) return usage_error(path + " is a folder; tar it first, then put the archive");
        put->size = static_cast<std::uint64_t>(st.st_size);
        // A pipe has no size or time of its own to hold the read to.
        if (S_ISREG(st.st_mode)) {
            run.upload_path = path;
            run.upload_stat = st;
        }
        run.upload_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (run.upload_fd < 0) return usage_error(path + ": " + sys_text(errno));
    }
    if (remote.download_path) {
        const auto& value = *remote.download_path;
        if (value == "-") {
            run.download.to_stdout = true;
        } else {
            std::string target = value;
            std::error_code ec;
            if (auto* get = std::get_if<op::SshGet>(&op); get && std::filesystem::is_directory(value, ec)) {
                auto slash = get->remote_path.rfind('/');
                target = (std::filesystem::path(value) /
                          (slash == std::string::npos ? get->remote_path : get->remote_path.substr(slash + 1)))
                             .string();
            }
            run.download.target = target;
            run.download.temp = download_temp_path(target);
            run.download.guard.emplace(run.download.temp);
            run.download.fd = ::open(run.download.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (run.download.fd < 0) return usage_error(run.download.temp + ": " + sys_text(errno));
        }
    }
    return std::nullopt;
}

// The request line, held to the link's limit: a kube exec's standard input
// too large for it follows after "ready" instead; anything else that is too
// large is refused here, before Kelmo is reached or started.
std::variant<std::string, CliError> request_line(Request& request, Run& run) {
    std::string line = encode_request_line(request);
    auto* exec = std::get_if<op::KubeExec>(&request.op);
    if (line.size() > kMaxLineBytes && exec && exec->stdin_b64 && run.stdin_bytes) {
        exec->stdin_b64.reset();
        exec->stdin_size = run.stdin_bytes->size();
        run.upload_bytes = std::move(*run.stdin_bytes);
        run.stdin_bytes.reset();
        line = encode_request_line(request);
    }
    if (line.size() > kMaxLineBytes)
        return usage_error("The request is too large: " + std::to_string(line.size()) + " bytes, where Kelmo takes " +
                           std::to_string(kMaxLineBytes) + ".");
    return line;
}

}  // namespace

std::string download_temp_path(const std::string& target) {
    std::filesystem::path p(target);
    p.replace_extension("kelmo-part");
    return p.string();
}

Outcome run_request(const Invocation& inv, RemoteCommand remote) {
    Run run;
    if (auto e = prepare(remote, run)) return *e;
    Request request;
    request.caller = detect_caller(inv.agent);
    request.op = remote.op;
    auto line = request_line(request, run);
    if (auto* e = std::get_if<CliError>(&line)) return *e;
    auto connected = connect_or_start();
    if (auto* e = std::get_if<CliError>(&connected)) return *e;
    run.conn = std::move(std::get<PipeConnection>(connected));
    run.conn.decode_data = run.download.fd >= 0 || run.download.to_stdout;
    // Without --json a result's text is what is printed: its data need not be built.
    run.conn.result_data = inv.json ? agent::ResultData::Read : agent::ResultData::Skip;
    if (auto sent = send_request_line(run.conn, std::get<std::string>(line)); !sent) {
        // Kelmo may have said why it stopped reading: its answer beats ours.
        auto answer = read_frame(run.conn);
        if (answer && *answer)
            if (auto* err = std::get_if<frame::Error>(&**answer)) return CliError{err->code, err->message};
        return failed_error(sent.error().message());
    }
    run.collect = inv.json && (std::holds_alternative<op::SshRun>(remote.op) ||
                               std::holds_alternative<op::KubeExec>(remote.op));
    // A listing can be tens of megabytes: its data is read as it arrives, without a tree.
    const bool stream = inv.json && std::holds_alternative<op::KubeGet>(remote.op);
    for (;;) {
        if (stream && run.conn.reader->next_starts_with(agent::kResultHead)) {
            if (auto e = read_result_stream(run)) return *e;
            continue;
        }
        auto next = read_frame(run.conn);
        if (!next) return failed_error(next.error().message());
        if (!*next) return failed_error("Kelmo closed the connection");
        Frame& f = **next;
        if (auto* w = std::get_if<frame::Wait>(&f)) {
            if (run.last_wait != w->reason) {
                const auto line = "kelmo: " + w->message + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fflush(stderr);
                run.last_wait = w->reason;
            }
        } else if (auto* o = std::get_if<frame::Out>(&f)) {
            auto bytes = decode_payload(o->b64);
            if (auto* e = std::get_if<CliError>(&bytes)) return *e;
            const auto& b = std::get<std::vector<std::uint8_t>>(bytes);
            const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
            if (run.collect) {
                (o->fd == 2 ? run.err_buf : run.out_buf).append(s);
            } else if (o->fd == 2) {
                std::fflush(stderr);
                (void)write_fd(2, s);
            } else {
                std::fflush(stdout);
                if (!write_fd(1, s)) return 0;
            }
        } else if (std::holds_alternative<frame::Ready>(f)) {
            if (run.upload_fd < 0 && !run.upload_bytes) return failed_error("Kelmo asked for an upload nobody started");
            if (auto e = stream_upload(run)) return *e;
        } else if (auto* d = std::get_if<frame::Data>(&f)) {
            // A download's bytes were decoded as the frame was read.
            std::variant<std::vector<std::uint8_t>, CliError> bytes = std::vector<std::uint8_t>();
            if (run.conn.decode_data) bytes = std::move(run.conn.data);
            else bytes = decode_payload(d->b64);
            if (auto* e = std::get_if<CliError>(&bytes)) return *e;
            auto& b = std::get<std::vector<std::uint8_t>>(bytes);
            if (run.download.fd >= 0) {
                if (!write_fd(run.download.fd, std::string_view(reinterpret_cast<const char*>(b.data()), b.size())))
                    return failed_error(sys_text(errno));
            } else if (run.download.to_stdout) {
                std::fflush(stdout);
                if (!write_fd(1, std::string_view(reinterpret_cast<const char*>(b.data()), b.size())))
                    return failed_error(sys_text(errno));
            }
            run.bytes += b.size();
            if (run.conn.decode_data) run.conn.data = std::move(b);  // its memory serves the next frame
        } else if (auto* r = std::get_if<frame::Result>(&f)) {
            run.streamed_result.reset();
            run.last_result = std::move(*r);
        } else if (auto* err = std::get_if<frame::Error>(&f)) {
            run.download.remove_part();
            return CliError{err->code, err->message};
        } else if (auto* x = std::get_if<frame::Exit>(&f)) {
            return finish(run, inv, x->code);
        }
    }
}

int console_main(const std::vector<std::string>& args) {
    auto parsed = parse_command_line(args);
    if (auto* e = std::get_if<std::string>(&parsed)) {
        bool json = false;
        for (const auto& a : args) json = json || a == "--json";
        return report_error(json, usage_error(*e));
    }
    auto& inv = std::get<Invocation>(parsed);
    int code = 0;
    if (auto* h = std::get_if<HelpCommand>(&inv.command)) {
        print_stdout(help_text_for(h->topic));
    } else if (std::holds_alternative<VersionCommand>(inv.command)) {
        print_stdout("kelmo " + std::string(core::program_version()) + "\n");
    } else if (auto* a = std::get_if<AgentCommand>(&inv.command)) {
        auto r = run_agent_command(inv, *a);
        if (auto* e = std::get_if<CliError>(&r)) code = report_error(inv.json, *e);
        else code = std::get<int>(r);
    } else {
        auto r = run_request(inv, std::get<RemoteCommand>(std::move(inv.command)));
        if (auto* e = std::get_if<CliError>(&r)) code = report_error(inv.json, *e);
        else code = std::get<int>(r);
    }
    std::fflush(stdout);
    return process_exit_code(code);
}

}  // namespace kelmo::cli
