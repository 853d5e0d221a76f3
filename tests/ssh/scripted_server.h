#pragma once
// A small SSH server on a loopback port for what sshd without PAM cannot do
// here: password and keyboard-interactive logins with scripted prompts. It
// runs the command of an exec or shell request by answering "scripted-ok", or
// hangs up when asked for a terminal.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ssh/records.h"
#include "ssh/sshd_fixture.h"

namespace kelmo::ssh::test {

struct ScriptedPrompt {
    std::string text;
    bool echo = false;
    std::string answer;  // what lets the login go on
};

class ScriptedServer {
public:
    struct Script {
        std::string password;  // accepted by the "password" method when not empty
        std::vector<ScriptedPrompt> rounds;  // keyboard-interactive rounds, one prompt each
        bool offer_password = true;
        bool offer_kbdint = true;
        bool hang_up_at_pty = false;  // the socket closes, unanswered, when the terminal is asked for
        bool hang_up_at_kbdint = false;  // the socket closes, unanswered, when keyboard-interactive starts
        bool silent_at_pty = false;   // the terminal request is recorded ("pty") and never answered
        bool refuse_exec = false;     // a shell stays open without output; exec requests are refused ("exec: refused")
    };
    // The n-th banner goes out just before the answer to the n-th login request. With `open_channels` the
    // server opens an "x11" and a "forwarded-tcpip" channel towards the client once the shell is asked for,
    // and records how each open was answered ("x11: refused", "x11: accepted" or "x11: unanswered"); asked
    // for a remote listener, it opens an "x11", a "session" and a "forwarded-tcpip" channel.
    explicit ScriptedServer(Script script, std::vector<std::string> banners = {}, bool open_channels = false);
    ~ScriptedServer();
    bool ok() const { return ok_; }
    uint16_t port() const { return port_; }
    // A plan for this server; its host key is known.
    HostSpec spec(std::vector<SshCredential> creds) const;
    // Passwords and answers the server received, in order.
    std::vector<std::string> received() const;

private:
    void run();
    void serve(int fd);
    Script script_;
    std::vector<std::string> banners_;
    bool open_channels_ = false;
    TempDir dir_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> received_;
    std::string host_line_;
};

}  // namespace kelmo::ssh::test
