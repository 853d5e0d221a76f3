#include "app/agents/agent_kube_op.h"

#include "core/shell_word.h"
#include "app/agents/agent_access.h"
#include "app/records/agents_state.h"
#include "app/records/read_only_prefs.h"
#include "core/base64.h"
#include "core/executor.h"
#include "core/strand_executor.h"
#include "core/sleep.h"
#include "core/utf8.h"
#include "core/yaml.h"
#include "kube/agent_ops/agent_contexts.h"
#include "kube/agent_ops/agent_describe.h"
#include "kube/agent_ops/agent_events.h"
#include "kube/agent_ops/manifest_apply.h"
#include "kube/agent_ops/agent_exec.h"
#include "kube/exec_flow.h"
#include "kube/agent_ops/agent_get.h"
#include "kube/agent_ops/agent_logs.h"
#include "kube/agent_ops/scale_restart.h"
#include "kube/kube_client.h"

namespace kelmo::app {

using agent::ErrorCode;
using agent::Verdict;
using kube::OpError;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kReadOnly = "Kelmo is in read-only mode, so agents can't change clusters.";

AgentError failure_from_error(const OpError& e) {
    return AgentError{e.text(), Verdict::Failed, e.not_found ? ErrorCode::NotFound : ErrorCode::Failed};
}

// What the owner sees of a request and whether it changes the cluster.
struct Presentation {
    std::string title, detail, target;
    bool write = false;
};

struct Prepared {
    std::string context;
    std::shared_ptr<kube::KubeClient> client;
    std::string ns;
    bool cluster_scoped = false;
};

// The request's namespace, else the context's in the kubeconfig, else "default",
// as the request's client would settle it.
std::string requested_or_context_namespace(const agent::KubeTarget& target,
                                           const std::vector<kube::AgentKubeContext>& contexts,
                                           const std::string& chosen) {
    if (target.namespace_ && !target.namespace_->empty()) return *target.namespace_;
    for (const auto& c : contexts)
        if (c.name == chosen) return c.ns && !c.ns->empty() ? *c.ns : std::string("default");
    return "default";
}

std::string ns_flag(const Prepared& p) { return p.cluster_scoped ? std::string() : " -n " + core::shell_word(p.ns); }

// "kind name" as the words a shell would read: a name such as "a;touch x"
// or "web -n kube-system" must not pass for more of the command line.
std::string object_words(const std::string& kind, const std::string& name) {
    return core::shell_word(kind) + " " + core::shell_word(name);
}

// "kind/name" for a title, each the word it is: "pod/'a;touch x'".
std::string object_path(const std::string& kind, const std::string& name) {
    return core::shell_word(kind) + "/" + core::shell_word(name);
}

std::string read_title(const Prepared& p) { return "Read " + p.context + "?"; }

const agent::KubeTarget& target_of(const agent::Op& op) {
    return std::visit(
        [](const auto& v) -> const agent::KubeTarget& {
            if constexpr (requires { v.target; }) {
                return v.target;
            } else {
                static const agent::KubeTarget none;
                return none;
            }
        },
        op);
}

std::optional<std::string> kind_of(const agent::Op& op) {
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, agent::op::KubeGet> || std::is_same_v<T, agent::op::KubeDescribe> ||
                          std::is_same_v<T, agent::op::KubeDelete> || std::is_same_v<T, agent::op::KubeScale> ||
                          std::is_same_v<T, agent::op::KubeRestart>)
                return v.kind;
            else
                return std::nullopt;
        },
        op);
}

// The name and namespace the request's path is built of, checked by the
// client's own rule: one that can't be sent ("", "." or "..") is refused
// before discovery and before the owner is asked to approve it. The
// namespace counts unless the request spans all of them or its kind is
// known to be cluster-scoped.
Status check_path_names(const agent::Op& op, const Prepared& p) {
    using namespace agent::op;
    const std::string* name = nullptr;
    bool all_namespaces = false;
    if (const auto* g = std::get_if<KubeGet>(&op)) {
        if (g->name) name = &*g->name;
        all_namespaces = g->all_namespaces;
    } else if (const auto* e = std::get_if<KubeEvents>(&op)) {
        all_namespaces = e->all_namespaces;
    } else if (const auto* d = std::get_if<KubeDescribe>(&op)) {
        name = &d->name;
    } else if (const auto* l = std::get_if<KubeLogs>(&op)) {
        name = &l->pod;
    } else if (const auto* x = std::get_if<KubeExec>(&op)) {
        name = &x->pod;
    } else if (const auto* del = std::get_if<KubeDelete>(&op)) {
        name = &del->name;
    } else if (const auto* s = std::get_if<KubeScale>(&op)) {
        name = &s->name;
    } else if (const auto* r = std::get_if<KubeRestart>(&op)) {
        name = &r->name;
    } else {
        return {};
    }
    if (!all_namespaces && !p.cluster_scoped)
        if (auto bad = kube::check_path_namespace(p.ns); !bad) return bad;
    if (name) return kube::check_path_name(*name);
    return {};
}

Presentation present(const agent::Op& op, const Prepared& p) {
    using namespace agent::op;
    Presentation out;
    out.title = read_title(p);
    out.target = kube_target_label(p.context, p.ns, p.cluster_scoped, false);
    if (const auto* g = std::get_if<KubeGet>(&op)) {
        out.detail = "kube get " + core::shell_word(g->kind);
        if (g->name) out.detail += " " + core::shell_word(*g->name);
        out.detail += g->all_namespaces ? std::string(" -A") : ns_flag(p);
        if (g->selector) out.detail += " -l " + core::shell_word(*g->selector);
        if (g->output != agent::OutputFormat::Table) out.detail += " -o " + std::string(agent::output_format_word(g->output));
        if (g->show_secrets) out.detail += " --show-secrets";
        out.target = kube_target_label(p.context, p.ns, p.cluster_scoped, g->all_namespaces);
        out.write = g->show_secrets;
        if (g->show_secrets) out.title = "Reveal secret values?";
    } else if (const auto* d = std::get_if<KubeDescribe>(&op)) {
        out.detail = "kube describe " + object_words(d->kind, d->name) + ns_flag(p);
    } else if (const auto* l = std::get_if<KubeLogs>(&op)) {
        out.detail = "kube logs " + core::shell_word(l->pod) + (l->container ? " -c " + core::shell_word(*l->container) : std::string()) +
                     ns_flag(p);
    } else if (const auto* x = std::get_if<KubeExec>(&op)) {
        out.title = "Run in " + core::shell_word(x->pod) + "?";
        // Each word quoted as a shell would need it, and what the command is
        // fed: joined bare, "rm -rf '/ tmp'" and "rm -rf / tmp" read alike to
        // the owner who approves it.
        for (const auto& word : x->command) out.detail += (out.detail.empty() ? "" : " ") + core::shell_word(word);
        if (x->stdin_b64) {
            auto bytes = core::base64_decode(*x->stdin_b64);
            if (bytes) out.detail += "\n" + stdin_summary(std::string(bytes->begin(), bytes->end()));
        } else if (x->stdin_size) {
            out.detail += "\nstdin: " + std::to_string(*x->stdin_size) + " bytes";
        }
        if (x->container) out.target += " \xC2\xB7 " + *x->container;
        out.write = true;
    } else if (const auto* e = std::get_if<KubeEvents>(&op)) {
        out.detail = "kube events" + (e->all_namespaces ? std::string(" -A") : ns_flag(p));
        if (e->for_object) out.detail += " --for " + core::shell_word(*e->for_object);
        out.target = kube_target_label(p.context, p.ns, p.cluster_scoped, e->all_namespaces);
    } else if (const auto* del = std::get_if<KubeDelete>(&op)) {
        out.title = "Delete " + object_path(del->kind, del->name) + "?";
        out.detail = "kube delete " + object_words(del->kind, del->name) + ns_flag(p);
        out.write = true;
    } else if (const auto* s = std::get_if<KubeScale>(&op)) {
        const auto n = std::to_string(s->replicas);
        out.title = "Scale " + object_path(s->kind, s->name) + " to " + n + "?";
        out.detail = "kube scale " + object_words(s->kind, s->name) + " --replicas " + n + ns_flag(p);
        out.write = true;
    } else if (const auto* r = std::get_if<KubeRestart>(&op)) {
        out.title = "Restart " + object_path(r->kind, r->name) + "?";
        out.detail = "kube restart " + object_words(r->kind, r->name) + ns_flag(p);
        out.write = true;
    } else if (const auto* a = std::get_if<KubeApply>(&op)) {
        out.title = "Apply to " + p.context + "?";
        std::string labels;
        for (const auto& label : kube::manifest_object_labels(a->manifest)) labels += (labels.empty() ? "" : "\n") + label;
        out.detail = labels.empty() ? "an invalid manifest" : labels;
        out.detail += a->dry_run ? "\n(server dry run)" : "";
        out.write = !a->dry_run;
    }
    return out;
}

bool send_reply(RequestContext& context, kube::OpReply reply) {
    return send_agent_frame(context,
                            agent::frame::Result{std::move(reply.data), std::move(reply.text), std::move(reply.data_json)});
}

// The exec loop's queue: output chunks, the task's end, the agent's departure.
struct ExecDone {
    kube::OpResult<std::int32_t> result;
};
struct ExecGone {};
using ExecItem = std::variant<kube::ExecChunk, ExecDone, ExecGone>;

// Runs the exec, feeding the loop's queue itself: one hand-off per chunk.
core::Task<> run_exec_task(std::shared_ptr<kube::KubeClient> client, kube::AgentExecRequest r, core::Sender<ExecItem> items) {
    auto exec = kube::run_agent_exec_task(std::move(client), std::move(r),
                                          [items](kube::ExecChunk chunk) { return items.send(std::move(chunk)); });
    auto result = co_await std::move(exec);
    items.send(ExecDone{std::move(result)});
}

core::Task<> watch_agent_leaving(core::Task<> gone, core::Sender<ExecItem> items) {
    co_await std::move(gone);
    items.send(ExecGone{});
}

// One out frame per chunk, in order; the bound on what waits for the writer
// (send_frame_when_room) holds the loop, and with it the command, behind a
// slow agent.
core::Task<HandlerResult> pump_exec_output(core::Receiver<ExecItem> rx, std::shared_ptr<kube::ExecFlow> flow,
                                           agent::AgentSession& session, core::JoinHandle<> running) {
    for (;;) {
        auto next = rx.recv();
        auto item = co_await std::move(next);
        if (!item) break;
        if (auto* chunk = std::get_if<kube::ExecChunk>(&*item)) {
            // A slow reader holds the loop here rather than growing the frame queue.
            auto sending = session.send_frame_when_room(agent::frame::Out{chunk->fd, core::base64_encode(chunk->bytes)});
            if (!co_await std::move(sending)) {
                running.abort();
                co_return AgentError{"cancelled", Verdict::Failed, ErrorCode::Failed};
            }
            flow->release(chunk->bytes.size());
        } else if (auto* done = std::get_if<ExecDone>(&*item)) {
            if (!done->result) co_return failure_from_error(done->result.error());
            co_return *done->result;
        } else {
            running.abort();
            co_return AgentError{"cancelled", Verdict::Failed, ErrorCode::Failed};
        }
    }
    co_return AgentError{"cancelled", Verdict::Failed, ErrorCode::Failed};
}

// The console's data frames of a standard input too large for the request
// line, into the exec's input in order; a bad frame ends the input there.
core::Task<> take_stdin_frames(agent::AgentSession& session, core::Sender<std::string> pieces,
                               std::shared_ptr<std::optional<std::string>> fault) {
    session.send_frame(agent::frame::Ready{});
    for (;;) {
        auto next = session.next_client_frame();
        auto frame = co_await std::move(next);
        if (!frame || std::holds_alternative<agent::client_frame::Eof>(*frame)) break;
        auto& text = std::get<agent::client_frame::Data>(*frame).b64;
        auto bytes = core::base64_decode(text);
        session.give_back_client_text(std::move(text));
        if (!bytes) {
            *fault = "stdin: " + bytes.error().message();
            break;
        }
        pieces.send(std::string(bytes->begin(), bytes->end()));
    }
}

core::Task<HandlerResult> run_exec(const agent::op::KubeExec& x, const Prepared& p, RequestContext& context) {
    kube::AgentExecRequest request;
    request.ns = x.target.namespace_;
    request.pod = x.pod;
    request.container = x.container;
    request.command = x.command;
    if (x.stdin_b64 && x.stdin_size)
        co_return AgentError{"stdin: stdin_b64 and stdin_size can't both be given", Verdict::Failed, ErrorCode::Usage};
    if (x.stdin_b64) {
        auto bytes = core::base64_decode(*x.stdin_b64);
        if (!bytes) co_return AgentError{"stdin: " + bytes.error().message(), Verdict::Failed, ErrorCode::Usage};
        request.stdin_bytes = std::string(bytes->begin(), bytes->end());
    }
    // Output read from the cluster but not yet queued as frames stays under
    // this; a slow agent then holds the command rather than our memory.
    constexpr std::size_t kOutputInFlight = 4u << 20;
    auto flow = std::make_shared<kube::ExecFlow>(kOutputInFlight);
    request.flow = flow;

    // The stream's reader, the exec task and the frame loop run on one
    // strand: they wake one another there, without a hand-off between
    // threads for every chunk.
    auto strand = std::make_shared<core::StrandExecutor>();
    core::JoinHandle<> taking;
    auto stdin_fault = std::make_shared<std::optional<std::string>>();
    if (x.stdin_size) {
        auto [pieces_tx, pieces_rx] = core::channel<std::string>();
        request.stdin_size = *x.stdin_size;
        request.stdin_pieces = std::move(pieces_rx);
        taking = core::spawn(*strand, take_stdin_frames(context.session, std::move(pieces_tx), stdin_fault));
    }
    auto [tx, rx] = core::channel<ExecItem>();
    auto running = core::spawn(*strand, run_exec_task(p.client, std::move(request), tx));
    auto leaving = core::spawn(*strand, watch_agent_leaving(context.session.wait_client_gone(), tx));
    { auto drop = std::move(tx); }
    auto pumping = core::spawn(*strand, pump_exec_output(std::move(rx), flow, context.session, std::move(running)));
    auto outcome = co_await pumping;
    // Settled before the session it reads can go.
    taking.abort();
    (void)co_await taking;
    if (!outcome) co_return AgentError{"cancelled", Verdict::Failed, ErrorCode::Failed};
    if (*stdin_fault) co_return AgentError{**stdin_fault, Verdict::Failed, ErrorCode::Usage};
    co_return std::move(*outcome);
}

// A slow reader holds the log's reading here rather than growing the frame queue.
core::Task<bool> send_log_piece(RequestContext& context, std::string piece) {
    auto sending = context.session.send_frame_when_room(agent::frame::Out{1, core::base64_encode(piece)});
    co_return co_await std::move(sending);
}

core::Task<HandlerResult> run_logs(const agent::op::KubeLogs& l, const Prepared& p, RequestContext& context) {
    kube::AgentLogRequest request{p.ns, l.pod, l.container, l.tail, l.since_seconds, l.previous, l.timestamps};
    auto call_31 = kube::agent_logs(p.client, std::move(request), [&context](std::string piece) {
        return send_log_piece(context, std::move(piece));
    });
    auto done = co_await std::move(call_31);
    if (!done) co_return failure_from_error(done.error());
    // A log cut short because the agent left is still a success: nobody is
    // there to see the rest.
    co_return 0;
}

// None for an operation that is no Kubernetes request of ours.
core::Task<std::optional<kube::OpResult<kube::OpReply>>> run_reply_op(const agent::Op& op, const Prepared& p) {
    using namespace agent::op;
    if (const auto* g = std::get_if<KubeGet>(&op)) {
        // Both enumerations follow the protocol's order of output words.
        kube::AgentGetRequest r{p.context,        g->kind,         p.ns,
                                g->name,          g->selector,     g->all_namespaces,
                                g->show_secrets,  static_cast<kube::AgentOutput>(g->output)};
        auto call_32 = kube::agent_get(p.client, std::move(r));
        auto got = co_await std::move(call_32);
        co_return std::move(got);
    }
    // Each task is made first and awaited apart: no temporaries live in an awaiting expression.
    std::optional<core::Task<kube::OpResult<kube::OpReply>>> task;
    if (const auto* d = std::get_if<KubeDelete>(&op)) {
        task.emplace(kube::agent_delete(p.client, p.context, d->kind, p.ns, d->name));
    } else if (const auto* s = std::get_if<KubeScale>(&op)) {
        task.emplace(kube::agent_scale(p.client, p.context, s->kind, p.ns, s->name, s->replicas));
    } else if (const auto* r = std::get_if<KubeRestart>(&op)) {
        task.emplace(kube::agent_restart(p.client, p.context, r->kind, p.ns, r->name));
    } else if (const auto* desc = std::get_if<KubeDescribe>(&op)) {
        task.emplace(kube::agent_describe(p.client, p.context, desc->kind, p.ns, desc->name));
    } else if (const auto* e = std::get_if<KubeEvents>(&op)) {
        task.emplace(kube::agent_events(p.client, p.context, p.ns, e->all_namespaces, e->for_object));
    }
    if (!task) co_return std::nullopt;
    auto done = co_await std::move(*task);
    co_return std::move(done);
}

}  // namespace

std::string kube_target_label(const std::string& context, const std::string& ns, bool cluster_scoped,
                              bool all_namespaces) {
    if (cluster_scoped) return context;
    if (all_namespaces) return context + " \xC2\xB7 all namespaces";
    return context + " \xC2\xB7 " + ns;
}

bool agent_read_only_mode_on(const std::optional<std::string>& context) {
    const auto prefs = ReadOnlyPrefs::load();
    return read_only_mode_on(prefs, context ? std::optional<std::string_view>(*context) : std::nullopt);
}

std::string stdin_summary(const std::string& bytes) {
    std::string out = "stdin: " + std::to_string(bytes.size()) + " bytes";
    if (bytes.empty() || !core::valid_utf8(bytes) || bytes.find('\0') != std::string::npos) return out;
    std::string head;
    std::size_t lines = 0, at = 0;
    while (at < bytes.size() && lines < 10 && head.size() < 1000) {
        auto end = bytes.find('\n', at);
        std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        head += "\n" + line;
        ++lines;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (head.size() > 1000) {
        head.resize(1000);
        while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80) head.pop_back();
        if (!head.empty() && static_cast<unsigned char>(head.back()) >= 0xC0) head.pop_back();
    }
    return out + head;
}

core::Task<HandlerResult> run_agent_kube_op(agent::Op op, std::shared_ptr<AgentBackend> backend,
                                            RequestContext& context) {
    const auto& target = target_of(op);
    const auto contexts = kube::read_kube_contexts();
    auto chosen = kube::choose_agent_context(contexts, target.context);
    if (!chosen) co_return AgentError{chosen.error().chain(), Verdict::Failed, ErrorCode::Failed};
    Prepared p;
    p.context = *chosen;
    // What is known without the cluster: the namespace from the kubeconfig,
    // the type's scope from the context's cached discovery or the built-in
    // types, so a refusal is logged as the request reads.
    p.ns = requested_or_context_namespace(target, contexts, p.context);
    if (auto kind = kind_of(op))
        if (auto known = kube::known_resource_type(p.context, *kind)) p.cluster_scoped = !known->namespaced;
    Presentation shown = present(op, p);
    // An end before the cluster is reached is logged with these texts.
    const auto ends_early = [&](AgentError e) {
        context.target = shown.target;
        context.detail = shown.detail;
        return e;
    };
    if (shown.write && agent_read_only_mode_on(p.context)) {
        context.verdict = Verdict::Blocked;
        co_return ends_early(AgentError{kReadOnly, Verdict::Blocked, ErrorCode::Disabled});
    }
    const auto* apply = std::get_if<agent::op::KubeApply>(&op);
    if (apply) {
        auto parsed = kube::parse_manifest(apply->manifest);
        if (!parsed) co_return ends_early(AgentError{parsed.error().text(), Verdict::Failed, ErrorCode::Usage});
    }
    if (auto bad = check_path_names(op, p); !bad)
        co_return ends_early(AgentError{bad.error().message(), Verdict::Failed, ErrorCode::Failed});
    // A refusal is settled from the context and the request's class alone,
    // before any credential plugin, connection or discovery: an agent kept
    // off a context learns nothing of it (not even which kinds it has), and
    // the context's credentials are never sent for it.
    const agent::AccessTarget access = agent::access::Kube{p.context, shown.write};
    if (auto refused = refused_by_policy(access, *backend, context)) co_return ends_early(std::move(*refused));

    const bool streaming = std::holds_alternative<agent::op::KubeLogs>(op) || std::holds_alternative<agent::op::KubeExec>(op);
    auto made = kube::agent_kube_client(*chosen, streaming);
    if (!made) co_return failure_from_error(made.error());
    p.client = made->client;
    p.ns = target.namespace_ && !target.namespace_->empty() ? *target.namespace_ : p.client->default_namespace();
    if (auto kind = kind_of(op)) {
        auto call_37 = kube::resolve_resource_type(p.client, p.context, *kind);
        auto type = co_await std::move(call_37);
        if (!type) co_return failure_from_error(type.error());
        p.cluster_scoped = !type->namespaced;
    }
    shown = present(op, p);
    context.target = shown.target;
    context.detail = shown.detail;
    if (const auto* s = std::get_if<agent::op::KubeScale>(&op)) {
        auto call_38 = kube::resolve_scale_target(p.client, p.context, s->kind);
        auto checked = co_await std::move(call_38);
        if (!checked) co_return failure_from_error(checked.error());
    } else if (const auto* r = std::get_if<agent::op::KubeRestart>(&op)) {
        auto call_39 = kube::resolve_restart_target(p.client, p.context, r->kind);
        auto checked = co_await std::move(call_39);
        if (!checked) co_return failure_from_error(checked.error());
    } else if (const auto* x = std::get_if<agent::op::KubeExec>(&op)) {
        // The owner is not asked to approve a run that can't happen.
        auto checking = kube::exec_pod_refusal(p.client, p.ns, x->pod);
        if (auto refused = co_await std::move(checking)) co_return failure_from_error(*refused);
    }
    auto call_40 = check_agent_access(AccessAsk{shown.title, shown.detail, shown.target, access}, backend, context);
    auto refused = co_await std::move(call_40);
    if (refused) co_return std::move(*refused);

    if (const auto* l = std::get_if<agent::op::KubeLogs>(&op)) {
        auto logs = run_logs(*l, p, context);
        co_return co_await std::move(logs);
    }
    if (const auto* x = std::get_if<agent::op::KubeExec>(&op)) {
        auto exec = run_exec(*x, p, context);
        co_return co_await std::move(exec);
    }
    if (apply) {
        auto call_41 = kube::agent_apply(p.client, p.context, apply->manifest, p.ns, apply->dry_run);
        auto applied = co_await std::move(call_41);
        // A failure reaches the agent alone, without the lines of what was applied before it.
        if (!applied.reply) co_return failure_from_error(applied.reply.error());
        send_reply(context, std::move(*applied.reply));
        co_return 0;
    }
    auto call_42 = run_reply_op(op, p);
    auto reply = co_await std::move(call_42);
    if (!reply) co_return AgentError{"not a Kubernetes request", Verdict::Failed, ErrorCode::Usage};
    if (!*reply) co_return failure_from_error(reply->error());
    send_reply(context, std::move(**reply));
    co_return 0;
}

}  // namespace kelmo::app
