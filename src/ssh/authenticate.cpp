// The authentication sequence of one hop: the configured credentials in
// order, then keyboard-interactive, stopping at the first success.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/ascii.h"
#include "core/whitespace.h"
#include "ssh/agent_client.h"
#include "ssh/certificate.h"
#include "ssh/client_config.h"
#include "ssh/connect.h"
#include "ssh/hop.h"
#include "ssh/key_material.h"
#include "ssh/single_identity_agent.h"
#include "ssh/ssh_error.h"

namespace kelmo::ssh::detail {
namespace {

// White space as Unicode defines it.
std::string trim(std::string_view s) { return std::string(core::trim_whitespace(s)); }

// libssh reports the server's methods as a set; they are named in this order.
const std::pair<int, const char*> kMethods[] = {
    {SSH_AUTH_METHOD_NONE, "none"},
    {SSH_AUTH_METHOD_PASSWORD, "password"},
    {SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
    {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
    {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
    {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
};

struct Sequence {
    Scope& scope;
    Hop& hop;
    const HostSpec& spec;
    const EventSink& sink;
    const std::string& label;
    AnswerReceiver* answers;

    std::vector<std::string> tried;
    std::optional<int> server_methods;  // unknown until the first refusal
    std::optional<std::string> remembered;
    std::optional<std::string> banner_shown;

    bool acceptable(int method) const { return !server_methods || (*server_methods & method); }

    void refused() {
        server_methods = ssh_userauth_list(hop.session(), nullptr);
        if (hop.session_ended()) server_methods = 0;
    }

    // libssh keeps only the latest banner message: one replaced before we look, or the same text sent again,
    // shows once.
    void show_banner() {
        char* b = ssh_get_issue_banner(hop.session());
        if (!b) return;
        std::string text(b);
        ssh_string_free_char(b);
        if (banner_shown == text) return;
        banner_shown = text;
        if (sink.kind() != EventSink::Kind::Session) return;
        std::string lf;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            lf += text[i];
        }
        std::string out;
        for (char c : lf) {
            if (c == '\n') out += '\r';
            out += c;
        }
        sink.output(std::move(out));
    }

    Error summary() const {
        std::string t = tried.empty() ? "nothing (no credentials configured)" : join(tried, ", ");
        std::string accepts;
        if (!server_methods) {
            accepts = "unknown";
        } else {
            std::vector<std::string> names;
            for (auto [bit, name] : kMethods) {
                if (*server_methods & bit) names.emplace_back(name);
            }
            accepts = names.empty() ? "none" : join(names, ", ");
        }
        return make_error(fmt::format("Authentication failed for {}@{}. Tried: {}. Server accepts: {}", spec.username,
                                      label, t, accepts));
    }

    Error lost() const {
        return make_error(
            fmt::format("Connection lost during authentication: {}", describe_libssh_error(ssh_get_error(hop.session()))));
    }

    // Repeats a libssh call until it stops answering "again".
    template <class F>
    core::Task<int> drive(F f) {
        int rc;
        while ((rc = f()) == SSH_AUTH_AGAIN) {
            // libssh can keep answering "again" once the peer has gone.
            if (hop.session_ended()) {
                rc = SSH_AUTH_ERROR;
                break;
            }
            co_await hop.again(scope);
        }
        show_banner();
        co_return rc;
    }

    enum class Step { Success, Next, Fail };
    std::optional<Error> failure;

    Step outcome(int rc) {
        if (rc == SSH_AUTH_SUCCESS) return Step::Success;
        if (rc == SSH_AUTH_ERROR) {
            if (hop.session_ended()) {
                // The reply stream ended: a refusal with no methods left.
                server_methods = 0;
                return Step::Next;
            }
            failure = lost();
            return Step::Fail;
        }
        refused();
        return Step::Next;
    }

    core::Task<Step> password(const PasswordCredential& c) {
        if (!remembered) remembered = c.password;
        if (!acceptable(SSH_AUTH_METHOD_PASSWORD)) co_return Step::Next;
        tried.emplace_back("password");
        int rc = co_await drive([&] { return ssh_userauth_password(hop.session(), nullptr, c.password.c_str()); });
        co_return outcome(rc);
    }

    static std::function<std::shared_ptr<Result<PrivateKey>>()> decode_job(const KeyCredential& c) {
        return [text = c.private_key, pass = c.passphrase] {
            // The decoder failing outright ends only this key's attempt.
            try {
                return std::make_shared<Result<PrivateKey>>(load_private_key(text, pass));
            } catch (const std::exception& e) {
                return std::make_shared<Result<PrivateKey>>(make_error(fmt::format("key decoding panicked: {}", e.what())));
            }
        };
    }

    core::Task<Step> key(const KeyCredential& c) {
        if (!acceptable(SSH_AUTH_METHOD_PUBLICKEY)) co_return Step::Next;
        auto decoded = co_await scope.blocking<std::shared_ptr<Result<PrivateKey>>>(decode_job(c));
        if (!*decoded) {
            tried.push_back(fmt::format("publickey (key unusable: {})", decoded->error().message()));
            co_return Step::Next;
        }
        PrivateKey& priv = decoded->value();
        std::string cert_text = c.certificate ? trim(*c.certificate) : std::string();
        if (!cert_text.empty()) {
            auto cert = parse_certificate(cert_text);
            if (!cert) {
                tried.push_back(
                    fmt::format("certificate (unusable: could not read the certificate: {})", cert.error().message()));
            } else {
                tried.push_back(fmt::format("certificate ({})", cert->key_id));
                auto with_cert = attach_certificate(priv, *cert);
                if (!with_cert) {
                    tried.back() = fmt::format("certificate (unusable: {})", with_cert.error().message());
                } else {
                    int rc = co_await drive([&] { return ssh_userauth_publickey(hop.session(), nullptr, with_cert->get()); });
                    Step s = outcome(rc);
                    if (s != Step::Next) co_return s;
                }
            }
            if (!acceptable(SSH_AUTH_METHOD_PUBLICKEY)) co_return Step::Next;
        }
        tried.push_back(fmt::format("publickey ({})", key_algorithm_name(priv)));
        int rc = co_await drive([&] { return ssh_userauth_publickey(hop.session(), nullptr, priv.get()); });
        co_return outcome(rc);
    }

    // A copy of the key carrying the certificate; the plain key stays without it.
    static Result<PrivateKey> attach_certificate(const PrivateKey& priv, const Certificate& cert) {
        auto copied = copy_private_key(priv);
        if (!copied) return copied.error();
        PrivateKey out = std::move(*copied);
        ssh_key c = nullptr;
        if (ssh_pki_import_cert_base64(cert.base64.c_str(), ssh_key_type_from_name(cert.type.c_str()), &c) != SSH_OK || !c) {
            return make_error("unsupported certificate data");
        }
        Key cert_key(c);
        if (ssh_pki_copy_cert_to_privkey(cert_key.get(), out.get()) != SSH_OK) {
            return make_error("the certificate does not belong to this key");
        }
        return out;
    }

    struct Listed {
        std::shared_ptr<AgentConnection> conn;
        std::string error;
        std::vector<AgentIdentity> identities;
    };
    // Built outside the coroutine (see scope.h on captures).
    static std::function<std::shared_ptr<Listed>()> listing_job(std::shared_ptr<AgentConnection> held) {
        return [held = std::move(held)] {
            auto out = std::make_shared<Listed>();
            out->conn = held;
            auto ids = held->request_identities();
            if (!ids) out->error = ids.error().message();
            else out->identities = std::move(*ids);
            return out;
        };
    }

    // Lends libssh a socket that shows it one identity; libssh gets none
    // again before the socket closes, so it never closes or reuses ours.
    struct LentAgent {
        ssh_session session;
        SingleIdentityAgent agent;
        ~LentAgent() { ssh_set_agent_socket(session, SSH_INVALID_SOCKET); }
    };

    core::Task<Step> agent() {
        if (!acceptable(SSH_AUTH_METHOD_PUBLICKEY)) co_return Step::Next;
        auto connected = co_await connect_agent(scope);
        if (!connected) {
            tried.push_back(fmt::format("ssh-agent (error: {})", connected.error().message()));
            co_return Step::Next;
        }
        // The listing blocks (with its own limit) on the pool; the job holds the
        // connection, so a dropped sequence never closes it under the job.
        auto held = std::make_shared<AgentConnection>(std::move(*connected));
        auto listed = co_await scope.blocking<std::shared_ptr<Listed>>(listing_job(held));
        if (!listed->error.empty()) {
            tried.push_back(fmt::format("ssh-agent (error: {})", listed->error));
            co_return Step::Next;
        }
        // The word stays "keys" whatever the count: "ssh-agent (1 keys)".
        tried.push_back(fmt::format("ssh-agent ({} keys)", listed->identities.size()));
        // libssh picks each RSA hash from the server-sig-algs it has already read, so the server is
        // not asked again. It does not expose the session identifier or the server's exchange
        // signature, so the agent is never told the session binding.
        for (auto& identity : listed->identities) {
            if (!acceptable(SSH_AUTH_METHOD_PUBLICKEY)) break;
            auto lent = SingleIdentityAgent::serve(held, std::move(identity));
            if (!lent) continue;
            LentAgent guard{hop.session(), std::move(*lent)};
            if (ssh_set_agent_socket(hop.session(), guard.agent.fd()) != SSH_OK) continue;
            int rc = co_await drive([&] { return ssh_userauth_agent(hop.session(), nullptr); });
            if (rc == SSH_AUTH_SUCCESS) co_return Step::Success;
            if (hop.session_ended()) {
                failure = make_error("Connection lost during authentication");
                co_return Step::Fail;
            }
            // A refusal, or the agent not signing for this identity (passed over as it is).
            if (rc != SSH_AUTH_ERROR) refused();
        }
        co_return Step::Next;
    }

    struct PollResult {
        enum class Kind { Answer, Cancelled, Ended } kind = Kind::Answer;
        std::vector<std::string> answers;
    };

    struct Slot {
        std::optional<std::optional<std::vector<std::string>>> value;
        std::optional<Scope::Completion<bool>> current;
    };
    static core::JoinHandle<> start_answer_recv(const StrandRef& executor, AnswerReceiver* answers,
                                                std::shared_ptr<Slot> slot) {
        return relay_next<std::vector<std::string>>(executor, *answers,
                                                    [slot](std::optional<std::vector<std::string>> v) {
                                                        slot->value = std::move(v);
                                                        if (slot->current) (*slot->current)(true);
                                                    });
    }
    static Scope::WaitAwaiter<bool> start_tick(Scope& scope, std::shared_ptr<Slot> slot,
                                               std::shared_ptr<boost::asio::steady_timer> timer) {
        return scope.wait<bool>([slot, timer](Scope::Completion<bool> done) {
            slot->current = done;
            timer->async_wait([done, timer](const boost::system::error_code&) { done(true); });
        });
    }

    // The next answer list, the end of the answer queue, or the end of the
    // session, which is looked at every 500 ms.
    core::Task<PollResult> poll_reply_or_deadline() {
        auto slot = std::make_shared<Slot>();
        // Dropped on the way out, which ends the wait for an answer.
        auto relay = start_answer_recv(scope.executor(), answers, slot);
        for (;;) {
            if (slot->value) {
                if (!*slot->value) co_return PollResult{PollResult::Kind::Cancelled, {}};
                co_return PollResult{PollResult::Kind::Answer, std::move(**slot->value)};
            }
            if (hop.session_ended()) co_return PollResult{PollResult::Kind::Ended, {}};
            auto timer = std::make_shared<boost::asio::steady_timer>(scope.strand(), std::chrono::milliseconds(500));
            auto aw = start_tick(scope, slot, timer);
            co_await aw;
            slot->current.reset();
            timer->cancel();
        }
    }

    core::Task<Step> keyboard_interactive() {
        const bool can_prompt = sink.kind() == EventSink::Kind::Session && answers != nullptr;
        if (server_methods && !(*server_methods & SSH_AUTH_METHOD_INTERACTIVE)) co_return Step::Next;
        if (!can_prompt && !remembered) co_return Step::Next;
        tried.emplace_back("keyboard-interactive");
        for (;;) {
            int rc = co_await drive([&] { return ssh_userauth_kbdint(hop.session(), nullptr, nullptr); });
            if (rc == SSH_AUTH_SUCCESS) co_return Step::Success;
            // Unlike a password or key attempt, a dropped session here is a lost connection, not a refusal.
            if (rc == SSH_AUTH_ERROR) {
                failure = lost();
                co_return Step::Fail;
            }
            if (rc != SSH_AUTH_INFO) {
                refused();
                co_return Step::Next;
            }
            AuthPrompt prompt;
            prompt.name = ssh_userauth_kbdint_getname(hop.session());
            prompt.instructions = ssh_userauth_kbdint_getinstruction(hop.session());
            int n = ssh_userauth_kbdint_getnprompts(hop.session());
            for (int i = 0; i < n; ++i) {
                char echo = 0;
                const char* p = ssh_userauth_kbdint_getprompt(hop.session(), static_cast<unsigned>(i), &echo);
                prompt.prompts.push_back(PromptLine{p ? p : "", echo != 0});
            }
            std::vector<std::string> reply;
            if (n == 0) {
                // Answered at once, nothing shown.
            } else if (n == 1 && !prompt.prompts[0].echo && remembered && lower(prompt.prompts[0].prompt).find("password") != std::string::npos) {
                reply.push_back(*remembered);
                remembered.reset();
            } else if (can_prompt) {
                if (!sink.auth_prompt(prompt)) co_return Step::Next;
                auto r = co_await poll_reply_or_deadline();
                if (r.kind == PollResult::Kind::Cancelled) {
                    failure = make_error("Authentication cancelled");
                    co_return Step::Fail;
                }
                if (r.kind == PollResult::Kind::Ended) {
                    failure = make_error("The server closed the connection while waiting for an answer to its prompt");
                    co_return Step::Fail;
                }
                reply = std::move(r.answers);
                reply.resize(static_cast<size_t>(n));
            } else {
                co_return Step::Next;
            }
            for (int i = 0; i < n; ++i) {
                ssh_userauth_kbdint_setanswer(hop.session(), static_cast<unsigned>(i), reply[static_cast<size_t>(i)].c_str());
            }
            for (auto& a : reply) std::fill(a.begin(), a.end(), '\0');
        }
    }

    static std::string lower(std::string s) {
        for (auto& c : s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return s;
    }
};

}  // namespace

core::Task<Status> authenticate_session(Scope& scope, Hop& hop, const HostSpec& spec, const EventSink& sink,
                                const std::string& label, AnswerReceiver* answers) {
    Sequence seq{scope, hop, spec, sink, label, answers, {}, {}, {}, {}, {}};
    for (const auto& cred : spec.credentials) {
        Sequence::Step s = Sequence::Step::Next;
        if (auto* p = std::get_if<PasswordCredential>(&cred)) s = co_await seq.password(*p);
        else if (auto* k = std::get_if<KeyCredential>(&cred)) s = co_await seq.key(*k);
        else s = co_await seq.agent();
        if (s == Sequence::Step::Success) co_return Status();
        if (s == Sequence::Step::Fail) co_return Status(*seq.failure);
    }
    auto s = co_await seq.keyboard_interactive();
    if (s == Sequence::Step::Success) co_return Status();
    if (s == Sequence::Step::Fail) co_return Status(*seq.failure);
    co_return Status(seq.summary());
}

}  // namespace kelmo::ssh::detail
