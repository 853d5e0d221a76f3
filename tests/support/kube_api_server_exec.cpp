/*
 * Runs an argument vector as a child process and carries its standard streams over a WebSocket,
 * where the first byte of a frame names the channel. The calling thread waits on the socket and
 * both output pipes together, sending output on channels 1 and 2, while stdin is queued to a
 * writer thread that owns the write end of the input pipe. The relay ends when both outputs reach
 * their end or the client leaves. Then the process group is killed, the writer joined and the
 * folder removed, and the outcome goes back in an ExecProcessRun.
 */
#include "support/kube_api_server_exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/test_server.h"

namespace kelmo::test {
namespace {

namespace fs = std::filesystem;

// A container's usual search path.
constexpr const char* kPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Caps only the copy kept for assertions; the command still receives the whole input.
constexpr std::size_t kStdinHead = 1u << 20;

// A name with a slash is taken as given; others are tried in each kPath folder in turn, so for
// "sh" the candidate "/usr/bin/sh" comes before "/bin/sh".
std::optional<std::string> program_on_path(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    std::string_view path = kPath;
    while (!path.empty()) {
        const auto colon = path.find(':');
        const std::string candidate = std::string(path.substr(0, colon)) + "/" + name;
        struct stat st {};
        // The regular-file test is needed because access with X_OK also succeeds for a directory
        // that may be searched.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // The last entry has no colon, so an empty view ends the loop.
        path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
    }
    return std::nullopt;
}

// Writes stdin on a thread of its own, so the output never waits behind a
// command that does not read its input yet.
class StdinWriter {
public:
    explicit StdinWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~StdinWriter() {
        // The thread leaves its loop only once closing_ is set, so this must come before the join.
        close_input();
        thread_.join();
    }
    void write(std::string bytes) {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(bytes));
        wake_.notify_one();
    }
    void close_input() {
        std::lock_guard lock(mu_);
        closing_ = true;
        wake_.notify_one();
    }

private:
    void run() {
        // A command that stopped reading must not end the server with SIGPIPE;
        // a signal pending on this thread goes with it.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        bool broken = false;
        for (;;) {
            std::string bytes;
            {
                std::unique_lock lock(mu_);
                wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                // An empty queue here means closing_ is set. Bytes queued before the close are
                // still written first, and only then does the command see the end of its input.
                if (queue_.empty()) break;
                bytes = std::move(queue_.front());
                queue_.pop_front();
            }
            std::string_view left = bytes;
            while (!broken && !left.empty()) {
                const ssize_t n = ::write(fd_, left.data(), left.size());
                if (n < 0 && errno == EINTR) continue;
                // After a failed write the loop goes on taking and discarding queued chunks until
                // the close.
                if (n <= 0) broken = true;
                else left.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        ::close(fd_);
    }

    int fd_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool closing_ = false;
    // Declared last because members are initialised in this order: the thread uses the mutex,
    // queue and flag as soon as it starts.
    std::thread thread_;
};

void send_output(ServerWebSocket& ws, char channel, const char* data, std::size_t n) {
    std::string frame(1, channel);
    frame.append(data, n);
    ws.send_frame(net::WsMessage(true, std::move(frame)));
}

}  // namespace

ExecProcessRun run_exec_process(ServerWebSocket& ws, const std::vector<std::string>& argv, bool with_stdin,
                                const std::string& protocol) {
    ExecProcessRun run;
    const auto program = argv.empty() ? std::nullopt : program_on_path(argv[0]);
    if (!program) {
        run.exit_code = 1;
        run.start_failure = "error executing command in container: failed to exec in container: OCI runtime exec "
                            "failed: exec failed: unable to start container process: exec: \"" +
                            (argv.empty() ? std::string() : argv[0]) + "\": executable file not found in $PATH: unknown";
        return run;
    }
    std::string pattern = (fs::temp_directory_path() / "kelmo-container-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data())) {
        run.exit_code = 1;
        run.start_failure = "could not make the container's folder";
        return run;
    }
    const fs::path folder = pattern;

    // Everything the child needs is made before the fork.
    std::vector<std::string> env_text = {std::string("PATH=") + kPath, "HOME=" + folder.string(), "LC_ALL=C"};
    // These arrays point into env_text and words, which must stay unchanged until the fork; execve
    // needs the closing null pointers.
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    // Close-on-exec keeps the pipe ends out of the command, while the copies dup2 makes on 0, 1
    // and 2 lack that flag and survive execve.
    int in[2] = {-1, -1}, out[2], err[2];
    if ((with_stdin && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        run.exit_code = 1;
        run.start_failure = "could not make the container's pipes";
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        // A blocked-signal mask passes through fork and execve, so it is emptied for the command.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(with_stdin ? in[0] : null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // A container holds none of the client's connections: a socket of the
        // process under test kept open here would outlive its close.
        ::close_range(3, ~0u, 0);
        ::execve(program->c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    // The parent must drop its copies of the child's ends: while it held a write end itself,
    // reading the output would never reach the end.
    if (with_stdin) ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    std::optional<StdinWriter> writer;
    if (with_stdin) writer.emplace(in[1]);

    // Parallel lists: entry i of channels belongs to entry i of open_fds, so both are erased
    // together.
    std::vector<int> open_fds = {out[0], err[0]};
    std::vector<char> channels = {1, 2};
    std::vector<char> buffer(32 * 1024);  // a kubelet copies the streams 32 KiB at a time
    while (!open_fds.empty()) {
        auto ready = ws.wait_ready(open_fds);
        if (ready.ended) {
            run.client_gone = true;
            break;
        }
        if (ready.message) {
            const std::string& data = ready.message->data;
            if (data.empty()) continue;
            // Unsigned, because channel 255 would read as -1 where char is signed.
            const auto channel = static_cast<unsigned char>(data[0]);
            std::string payload = data.substr(1);
            if (channel == 0 && writer) {
                if (run.stdin_head.size() < kStdinHead)
                    run.stdin_head.append(payload, 0, kStdinHead - run.stdin_head.size());
                writer->write(std::move(payload));
            } else if (channel == 255 && protocol == "v5.channel.k8s.io" && payload == std::string_view("\0", 1)) {
                // The payload is a single zero byte, the number of the channel being closed. The
                // view is built with a length since a plain "\0" would read as empty.
                run.stdin_closed = true;
                if (writer) writer->close_input();
            }
            continue;
        }
        const std::size_t i = static_cast<std::size_t>(ready.readable);
        const ssize_t n = ::read(open_fds[i], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            send_output(ws, channels[i], buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        ::close(open_fds[i]);
        // Reached at the end of a stream or on a read error; the other stream goes on alone.
        open_fds.erase(open_fds.begin() + static_cast<std::ptrdiff_t>(i));
        channels.erase(channels.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Only a client that left leaves descriptors here.
    for (int fd : open_fds) ::close(fd);
    // A client that left takes the command with it; after a normal end this
    // reaps what the command left running in its group.
    if (run.client_gone) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::kill(-pid, SIGKILL);
    // Joined after the group is killed, since a write blocked on a full pipe fails once its
    // readers are gone.
    writer.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    // Exit 3 gives 3; an end by SIGKILL (9) gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    return run;
}

}  // namespace kelmo::test
