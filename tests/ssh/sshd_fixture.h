#pragma once
// A throw-away OpenSSH sshd on a loopback port, run as the current user, with
// its own host key, user keys, a user CA and authorized_keys.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ssh/records.h"

namespace kelmo::ssh::test {

struct ProgramResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};
// Runs a program without a shell; env entries "NAME=value" are added.
ProgramResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                          const std::string& stdin_data = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
std::string current_user();

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class Sshd {
public:
    struct Options {
        std::vector<std::string> extra_config;
        bool with_rsa_host_key = false;
    };
    Sshd();
    explicit Sshd(Options options);
    ~Sshd();
    Sshd(const Sshd&) = delete;

    // False (with a reason) when sshd or ssh-keygen is missing or sshd did not start.
    bool ok() const { return ok_; }
    const std::string& why_not() const { return why_not_; }
    uint16_t port() const { return port_; }
    const std::string& dir() const { return dir_.path(); }
    std::string user() const { return current_user(); }
    std::string label() const;

    // Key files made by ssh-keygen: "ed25519", "rsa" (authorized), "stranger"
    // (not authorized, certified by the CA as "cert").
    std::string key_path(const std::string& name) const { return dir() + "/" + name; }
    std::string private_key(const std::string& name) const { return read_file(key_path(name)); }
    std::string certificate() const { return read_file(key_path("stranger") + "-cert.pub"); }
    std::string host_public_line() const { return read_file(dir() + "/host_ed25519.pub"); }
    KnownHost known_host() const;
    // A plan for this server with the given credentials; the host key is known.
    HostSpec spec(std::vector<SshCredential> creds) const;

    // Stops (SIGSTOP) every process serving a connection: the connections stay
    // open and nothing answers any more. Undone by resume_sessions and at the end.
    void pause_sessions();
    void resume_sessions();
    // Kills (SIGKILL) the serving processes named `comm` ("sftp-server", say);
    // how many there were.
    int kill_session_processes(const std::string& comm);

private:
    std::vector<std::pair<pid_t, std::string>> session_processes() const;
    std::vector<pid_t> paused_;
    TempDir dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string why_not_;
};

// ssh-agent on a socket in a temp dir; SSH_AUTH_SOCK points at it while alive.
class Agent {
public:
    Agent();
    // On the socket `path`, with SSH_AUTH_SOCK left as it is.
    explicit Agent(std::string path);
    ~Agent();
    bool ok() const { return ok_; }
    bool add(const std::string& key_path);
    const std::string& socket() const { return socket_; }

private:
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::optional<std::string> old_sock_;
    bool set_env_ = true;
};

// Sets (or, with nothing, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

#define KELMO_REQUIRE_SSHD(sshd)                                                   \
    do {                                                                           \
        if (!(sshd).ok()) GTEST_SKIP() << "no usable OpenSSH sshd: " << (sshd).why_not(); \
    } while (0)

}  // namespace kelmo::ssh::test
