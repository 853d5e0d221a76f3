/*
 * Runs the helper programs and daemons behind the SSH tests: an sshd and an ssh-agent on temporary
 * files, plus small helpers for files, environment variables and one-off commands. The Sshd
 * constructor makes keys with ssh-keygen, writes a configuration, spawns the daemon and polls its
 * port until it answers; Agent does the same with a Unix socket. A failed start leaves ok_ false
 * instead of throwing. The destructors stop and reap the daemon in their body, so it is gone
 * before the TempDir member deletes its files. ScopedEnv and Agent change the environment of the
 * whole test process.
 */
#include "sshd_fixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace kelmo::ssh::test {
namespace {

// An absolute path is needed twice over: posix_spawn does not search PATH, and sshd refuses to
// start when called by a relative name.
constexpr const char* kSshd = "/usr/sbin/sshd";

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning so that sshd can bind the number itself.
uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool port_answers(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The pointers refer into the strings of v, so v must outlive the result and stay unchanged. The
// closing null is the end mark that argv and envp need.
std::vector<char*> cstrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> merged_env(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        bool replaced = false;
        for (const auto& x : extra) {
            // Compares the names up to and including "=", so HOME=/a is replaced by HOME=/b but
            // HOMEX=/a is kept. The old entry is dropped because getenv usually finds the first of
            // two entries with one name.
            if (s.substr(0, s.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
        }
        if (!replaced) env.push_back(s);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Returns the pid, which the caller must signal and reap, or -1 when the start fails. args is
// taken by value because argv needs writable strings.
pid_t spawn_detached(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
    auto env = merged_env(extra_env);
    auto argv = cstrings(args);
    auto envp = cstrings(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Not the test's own output: a daemon left behind by a crashed test would hold ctest's pipe open.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& args_in, const std::vector<std::string>& extra_env,
                          const std::string& stdin_data) {
    std::vector<std::string> args = args_in;
    int out[2], in[2];
    // Without pipes the default result is returned: status -1 and no output.
    if (::pipe(out) != 0 || ::pipe(in) != 0) return {};
    auto env = merged_env(extra_env);
    auto argv = cstrings(args);
    auto envp = cstrings(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child gets one pipe as stdin and another for both stdout and stderr, so the two streams
    // arrive in the order written. It must also close in[1]: while it held a write end of its own
    // stdin, it would never see the end of the input.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(in[0]);
    ProgramResult r;
    if (rc != 0) {
        ::close(out[0]);
        ::close(in[1]);
        r.output = "cannot start " + args[0];
        return r;
    }
    // The write end is closed afterwards even when there is no data, so a program that reads stdin
    // gets end of file instead of waiting.
    if (!stdin_data.empty()) {
        ssize_t ignored = ::write(in[1], stdin_data.data(), stdin_data.size());
        (void)ignored;
    }
    ::close(in[1]);
    // Reads to end of file before waiting for the exit. The other order could hang, because a
    // child with more output than the pipe holds blocks until somebody reads. End of file can
    // arrive only because the parent has closed its own copy of out[1].
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A normal exit gives its code; a death by signal gives -1 and a note, for instance "(ended by
    // signal 9)".
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (WIFSIGNALED(st)) r.output += "\n(ended by signal " + std::to_string(WTERMSIG(st)) + ")";
    return r;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
// session_processes relies on this for processes that vanish while it looks.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces any old content. The stream closes on return, so a program started afterwards sees the
// whole text.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string current_user() {
    if (auto* pw = ::getpwuid(::getuid())) return pw->pw_name;
    return "root";
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelmo-ssh-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, hence the writable string. On failure
    // path_ stays empty, and the destructor then removes nothing.
    char* p = ::mkdtemp(tmpl.data());
    path_ = p ? p : "";
}

TempDir::~TempDir() {
    // The error_code form keeps remove_all from throwing out of a destructor on file system
    // errors.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

Sshd::Sshd() : Sshd(Options{}) {}

// Every early return sets why_not_ and leaves ok_ false, which KELMO_REQUIRE_SSHD turns into a
// skipped test with that reason.
Sshd::Sshd(Options options) {
    if (::access(kSshd, X_OK) != 0) {
        why_not_ = std::string(kSshd) + " is not installed";
        return;
    }
    const std::string d = dir();
    auto keygen = [&](const std::string& name, const std::string& type, const std::string& bits) {
        std::vector<std::string> a = {"ssh-keygen", "-q", "-t", type, "-N", "", "-C", name + "@kelmo-test", "-f", d + "/" + name};
        // Index 4 is the place right after the type, so rsa becomes "-t rsa -b 2048 -N ...".
        if (!bits.empty()) a.insert(a.begin() + 4, {"-b", bits});
        return run_program(a).status == 0;
    };
    if (!keygen("host_ed25519", "ed25519", "") || !keygen("ed25519", "ed25519", "") || !keygen("rsa", "rsa", "2048") ||
        !keygen("stranger", "ed25519", "") || !keygen("ca", "ed25519", "") ||
        (options.with_rsa_host_key && !keygen("host_rsa", "rsa", "2048"))) {
        why_not_ = "ssh-keygen failed";
        return;
    }
    // Signing stranger.pub writes stranger-cert.pub, the file certificate() reads. The certificate
    // names the current user as its principal and runs out one hour after signing.
    auto sign = run_program({"ssh-keygen", "-q", "-s", d + "/ca", "-I", "kelmo-test-id", "-n", user(), "-V",
                             "-5m:+1h", d + "/stranger.pub"});
    if (sign.status != 0) {
        why_not_ = "ssh-keygen -s failed: " + sign.output;
        return;
    }
    // The stranger key is left out on purpose of this list: it gets in through its certificate and
    // the CA key named in the configuration. ssh-keygen ends each .pub file with a newline, so
    // joining two gives two entries.
    write_file(d + "/authorized_keys", read_file(d + "/ed25519.pub") + read_file(d + "/rsa.pub"));
    ::mkdir("/run/sshd", 0755);  // privilege separation directory
    // Sessions start from an empty home: the machine user's shell start-up files (which may print or wait
    // on locks) must not reach the output the tests read.
    ::mkdir((d + "/home").c_str(), 0700);
    // Up to five attempts, each with a fresh port and a rewritten configuration, so a port that
    // turns out to be taken does not end the set-up.
    for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
        port_ = free_port();
        std::ostringstream cfg;
        // sshd takes the first value of a keyword: the test's own lines come first.
        for (const auto& line : options.extra_config) cfg << line << "\n";
        cfg << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
            << "HostKey " << d << "/host_ed25519\n";
        if (options.with_rsa_host_key) cfg << "HostKey " << d << "/host_rsa\n";
        // Password and keyboard logins are off, so the tests log in by key. StrictModes is off
        // because sshd would otherwise also check who may write to the folders above the temporary
        // one.
        cfg << "PidFile " << d << "/sshd.pid\n"
            << "AuthorizedKeysFile " << d << "/authorized_keys\n"
            << "TrustedUserCAKeys " << d << "/ca.pub\n"
            << "UsePAM no\nStrictModes no\nPermitRootLogin yes\n"
            << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            << "PubkeyAuthentication yes\nAllowTcpForwarding yes\nAllowAgentForwarding yes\n"
            << "PrintMotd no\nPrintLastLog no\nMaxStartups 100\nMaxSessions 50\nLogLevel ERROR\n"
            << "AcceptEnv KELMO_*\n"
            << "SetEnv HOME=" << d << "/home\n";
        write_file(d + "/sshd_config", cfg.str());
        // With -D sshd does not fork into the background, so pid_ is the listener itself. The
        // destructor's signal and the search for its descendants depend on that.
        pid_ = spawn_detached({kSshd, "-D", "-e", "-f", d + "/sshd_config", "-E", d + "/sshd.log"}, {});
        if (pid_ < 0) {
            why_not_ = "cannot start sshd";
            return;
        }
        // Waits up to 200 times 25 ms, about five seconds per attempt. A daemon that has already
        // exited ends the wait early; waitpid has then reaped it, so pid_ is cleared and the old
        // number is never signalled.
        for (int i = 0; i < 200; ++i) {
            if (port_answers(port_)) {
                ok_ = true;
                break;
            }
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // Still running but not answering: it is stopped and reaped here, because the next attempt
        // overwrites pid_.
        if (!ok_ && pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // -E appends to the log, so the reason can hold messages from several attempts.
    if (!ok_) why_not_ = "sshd did not start: " + read_file(d + "/sshd.log");
}

Sshd::~Sshd() {
    // Stopped processes are not children of this one and would stay stopped after the listener
    // ends, so they are continued first.
    resume_sessions();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// The processes serving connections (the listener's descendants), with their
// command names, from /proc.
std::vector<std::pair<pid_t, std::string>> Sshd::session_processes() const {
    struct Proc {
        pid_t pid, ppid;
        std::string comm;
    };
    std::vector<Proc> procs;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Entries of /proc that are not all digits are not processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...", where comm may hold blanks and parentheses.
        const std::string stat = read_file(e.path().string() + "/stat");
        // Takes the first "(" and the last ")": "42 (a) b) S 7" gives the name "a) b", state S and
        // parent 7. A process that ended meanwhile leaves an empty text and is skipped.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        procs.push_back({pid_t(std::stoi(name)), ppid, stat.substr(open + 1, close - open - 1)});
    }
    std::vector<pid_t> found{pid_};
    std::vector<std::pair<pid_t, std::string>> out;
    // Walks the process tree level by level while found grows: from listener 100 with child 101
    // and grandchild 102 it returns 101 and 102. The loop uses an index because push_back may move
    // the elements. The listener itself is not in the result, so pausing and killing pass it by.
    for (size_t i = 0; i < found.size(); ++i) {
        for (const auto& p : procs) {
            if (p.ppid != found[i]) continue;
            found.push_back(p.pid);
            out.emplace_back(p.pid, p.comm);
        }
    }
    return out;
}

void Sshd::pause_sessions() {
    for (const auto& [pid, comm] : session_processes()) {
        // A process that ended before the signal is not recorded, so resume_sessions does not
        // signal its number later.
        if (::kill(pid, SIGSTOP) == 0) paused_.push_back(pid);
    }
}

int Sshd::kill_session_processes(const std::string& comm) {
    int killed = 0;
    for (const auto& [pid, name] : session_processes()) {
        // Linux cuts the name in /proc to 15 characters, so a longer comm would match nothing;
        // "sftp-server" has 11.
        if (name == comm && ::kill(pid, SIGKILL) == 0) ++killed;
    }
    return killed;
}

void Sshd::resume_sessions() {
    for (pid_t p : paused_) ::kill(p, SIGCONT);
    // Clearing the list makes a further call, such as the destructor's, do nothing.
    paused_.clear();
}

std::string Sshd::label() const { return target_label("127.0.0.1", port_); }

KnownHost Sshd::known_host() const {
    // The line reads "type key comment"; the two extractions stop at blanks and leave the comment
    // behind.
    std::istringstream in(host_public_line());
    KnownHost kh;
    in >> kh.key_type >> kh.public_key;
    kh.host = label();
    return kh;
}

HostSpec Sshd::spec(std::vector<SshCredential> creds) const {
    HostSpec s;
    s.address = "127.0.0.1";
    s.port = port_;
    // An sshd that does not run as root can log in only the user it runs as, so the name is that
    // of the current user.
    s.username = user();
    s.credentials = std::move(creds);
    s.known_host_keys = {known_host()};
    return s;
}

Agent::Agent() : Agent(std::string()) {}

Agent::Agent(std::string path) {
    // Must be read before path is moved from in the next statement.
    set_env_ = path.empty();
    socket_ = set_env_ ? dir_.path() + "/agent.sock" : std::move(path);
    pid_ = spawn_detached({"/usr/bin/ssh-agent", "-D", "-a", socket_}, {});
    if (pid_ < 0) return;
    // Ready once it accepts: the socket's file is there from its bind, before the agent listens.
    const auto accepts = [this] {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path and its closing NUL must fit into sun_path, so with 108 bytes a path of 107
        // characters is the longest accepted.
        if (socket_.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, socket_.c_str(), socket_.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    };
    // Up to 500 tries 10 ms apart, about five seconds; after that ok_ stays false.
    for (int i = 0; i < 500 && !ok_; ++i) {
        ok_ = accepts();
        if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!set_env_) return;
    // Copied into a string, because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("SSH_AUTH_SOCK")) old_sock_ = old;
    ::setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
}

Agent::~Agent() {
    if (set_env_) {
        if (old_sock_) ::setenv("SSH_AUTH_SOCK", old_sock_->c_str(), 1);
        else ::unsetenv("SSH_AUTH_SOCK");
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // An empty old_ means the variable did not exist, which differs from an empty value: the
    // destructor unsets it in the first case and restores it in the second. Objects for the same
    // name must end in reverse order to bring back the first value.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

bool Agent::add(const std::string& key_path) {
    // The socket is passed to ssh-add explicitly, so this also works for an agent that left
    // SSH_AUTH_SOCK alone; merged_env drops the inherited value.
    return run_program({"ssh-add", key_path}, {"SSH_AUTH_SOCK=" + socket_}).status == 0;
}

}  // namespace kelmo::ssh::test
