#include "ssh/scripted_server.h"

#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace kelmo::ssh::test {

ScriptedServer::ScriptedServer(Script script, std::vector<std::string> banners, bool open_channels)
    : script_(std::move(script)), banners_(std::move(banners)), open_channels_(open_channels) {
    if (run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.path() + "/host"}).status != 0) return;
    host_line_ = read_file(dir_.path() + "/host.pub");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 8) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ok_ = true;
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::vector<std::string> ScriptedServer::received() const {
    std::lock_guard lock(mu_);
    return received_;
}

HostSpec ScriptedServer::spec(std::vector<SshCredential> creds) const {
    HostSpec s;
    s.address = "127.0.0.1";
    s.port = port_;
    s.username = "scripted";
    s.credentials = std::move(creds);
    std::istringstream in(host_line_);
    KnownHost kh;
    in >> kh.key_type >> kh.public_key;
    kh.host = target_label("127.0.0.1", port_);
    s.known_host_keys = {kh};
    return s;
}

void ScriptedServer::run() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) serve(fd);
    }
}

void ScriptedServer::serve(int fd) {
    ssh_bind bind = ssh_bind_new();
    std::string key = dir_.path() + "/host";
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, key.c_str());
    ssh_session s = ssh_new();
    long timeout = 10;
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    if (ssh_bind_accept_fd(bind, s, fd) != SSH_OK || ssh_handle_key_exchange(s) != SSH_OK) {
        ssh_free(s);
        ssh_bind_free(bind);
        return;
    }
    int methods = (script_.offer_password ? SSH_AUTH_METHOD_PASSWORD : 0) |
                  (script_.offer_kbdint ? SSH_AUTH_METHOD_INTERACTIVE : 0);
    ssh_set_auth_methods(s, methods);
    size_t round = 0;
    size_t banners_sent = 0;
    ssh_channel chan = nullptr;
    bool done = false;
    auto record = [&](const std::string& v) {
        std::lock_guard lock(mu_);
        received_.push_back(v);
    };
    auto ask = [&](ssh_message m) {
        const auto& r = script_.rounds[round];
        const char* prompts[] = {r.text.c_str()};
        char echo[] = {static_cast<char>(r.echo ? 1 : 0)};
        ssh_message_auth_interactive_request(m, "scripted", "answer the prompt", 1, prompts, echo);
    };
    auto answer = [&](const char* type, int rc, ssh_channel ch) {
        std::string err = ssh_get_error(s);
        record(std::string(type) + (rc == SSH_OK                                       ? ": accepted"
                                    : err.find("Channel opening failure") != std::string::npos ? ": refused"
                                                                                                : ": unanswered"));
        ssh_channel_free(ch);
    };
    while (!done && !stop_) {
        ssh_message m = ssh_message_get(s);
        if (!m) break;
        int type = ssh_message_type(m), sub = ssh_message_subtype(m);
        bool replied = false;
        if (type == SSH_REQUEST_AUTH && banners_sent < banners_.size()) {
            ssh_string b = ssh_string_from_char(banners_[banners_sent++].c_str());
            ssh_send_issue_banner(s, b);
            ssh_string_free(b);
        }
        if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_PASSWORD && script_.offer_password) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            std::string pw = ssh_message_auth_password(m);  // the only way to read it in libssh 0.10
#pragma GCC diagnostic pop
            record(pw);
            if (!script_.password.empty() && pw == script_.password) {
                ssh_message_auth_reply_success(m, 0);
                replied = true;
            }
        } else if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_INTERACTIVE && script_.offer_kbdint) {
            if (!ssh_message_auth_kbdint_is_response(m) && script_.hang_up_at_kbdint) {
                ssh_message_free(m);
                ::shutdown(fd, SHUT_RDWR);  // the peer sees the end at once, without a goodbye
                ssh_silent_disconnect(s);
                break;
            }
            if (!ssh_message_auth_kbdint_is_response(m)) {
                round = 0;
                if (!script_.rounds.empty()) {
                    ask(m);
                    replied = true;
                }
            } else {
                std::string given = ssh_userauth_kbdint_getnanswers(s) > 0 ? ssh_userauth_kbdint_getanswer(s, 0) : "";
                record(given);
                if (round < script_.rounds.size() && given == script_.rounds[round].answer) {
                    if (++round == script_.rounds.size()) {
                        ssh_message_auth_reply_success(m, 0);
                    } else {
                        ask(m);
                    }
                    replied = true;
                }
            }
        } else if (type == SSH_REQUEST_CHANNEL_OPEN && sub == SSH_CHANNEL_SESSION) {
            chan = ssh_message_channel_request_open_reply_accept(m);
            replied = true;
        } else if (type == SSH_REQUEST_CHANNEL && chan) {
            if (sub == SSH_CHANNEL_REQUEST_PTY && script_.hang_up_at_pty) {
                ssh_message_free(m);
                ssh_silent_disconnect(s);
                break;
            }
            if (sub == SSH_CHANNEL_REQUEST_PTY && script_.silent_at_pty) {
                record("pty");
                replied = true;  // never answered
            } else if (sub == SSH_CHANNEL_REQUEST_PTY || sub == SSH_CHANNEL_REQUEST_ENV) {
                ssh_message_channel_request_reply_success(m);
                replied = true;
            } else if (sub == SSH_CHANNEL_REQUEST_EXEC && script_.refuse_exec) {
                record("exec: refused");  // the default reply below is the failure
            } else if (sub == SSH_CHANNEL_REQUEST_SHELL && script_.refuse_exec) {
                ssh_message_channel_request_reply_success(m);
                replied = true;
            } else if (sub == SSH_CHANNEL_REQUEST_EXEC || sub == SSH_CHANNEL_REQUEST_SHELL) {
                ssh_message_channel_request_reply_success(m);
                if (open_channels_) {
                    ssh_channel x11 = ssh_channel_new(s);
                    answer("x11", ssh_channel_open_x11(x11, "127.0.0.1", 6010), x11);
                    ssh_channel fwd = ssh_channel_new(s);
                    answer("forwarded-tcpip", ssh_channel_open_reverse_forward(fwd, "127.0.0.1", 7000, "127.0.0.1", 7001),
                           fwd);
                }
                ssh_channel_write(chan, "scripted-ok\n", 12);
                ssh_channel_request_send_exit_status(chan, 0);
                ssh_channel_send_eof(chan);
                ssh_channel_close(chan);
                replied = true;
                done = true;
            }
        } else if (type == SSH_REQUEST_GLOBAL && sub == SSH_GLOBAL_REQUEST_TCPIP_FORWARD && open_channels_) {
            // A listener that "exists" on 7000; then the channels a server may open on such a connection.
            ssh_message_global_request_reply_success(m, 7000);
            replied = true;
            ssh_channel x11 = ssh_channel_new(s);
            answer("x11", ssh_channel_open_x11(x11, "127.0.0.1", 6010), x11);
            ssh_channel session = ssh_channel_new(s);
            answer("session", ssh_channel_open_session(session), session);
            ssh_channel fwd = ssh_channel_new(s);
            answer("forwarded-tcpip", ssh_channel_open_reverse_forward(fwd, "127.0.0.1", 7000, "127.0.0.1", 7001), fwd);
        }
        if (!replied) {
            if (type == SSH_REQUEST_AUTH) ssh_message_auth_set_methods(m, methods);
            ssh_message_reply_default(m);
        }
        ssh_message_free(m);
    }
    // Let the client read the end of the channel before the socket closes.
    for (int i = 0; i < 20 && done; ++i) {
        char buf[256];
        if (ssh_channel_read_timeout(chan, buf, sizeof buf, 0, 50) == SSH_ERROR || ssh_channel_is_eof(chan)) break;
    }
    ssh_disconnect(s);
    ssh_free(s);
    ssh_bind_free(bind);
}

}  // namespace kelmo::ssh::test
