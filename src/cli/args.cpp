/*
 * Turns the words of a kelmo command line into an Invocation, or into a message for the user when
 * they don't parse. parse_command_line first takes out the flags that hold for every command, then
 * picks the command from the first one or two words. For most ssh and kube commands split_flags
 * then sorts the remaining words into flags, positionals and the words after `--`, and build makes
 * the typed operation from them. Files are neither read nor written here: their paths are only
 * stored in the RemoteCommand. A std::string inside Parsed is the error message.
 */
#include "cli/args.h"

#include <array>
#include <charconv>
#include <limits>

#include "core/ascii.h"

namespace kelmo::cli {
namespace {

using namespace kelmo::agent;

// canonical is the key under which split_flags stores the value, so aliases such as -n and
// --namespace end up as one flag. A flag without takes_value is stored with an empty value, and
// its presence alone counts.
struct FlagSpec {
    std::string_view word, canonical;
    bool takes_value;
};

// The array size has to match the entries: too many don't compile, and too few leave blank entries
// at the end. The table is shared by all commands, and build reads only the flags its command
// knows.
constexpr std::array<FlagSpec, 28> kKnownFlags = {{
    {"--json", "json", false},           {"--agent", "agent", true},
    {"--context", "context", true},      {"-n", "namespace", true},
    {"--namespace", "namespace", true},  {"-A", "all-namespaces", false},
    {"--all-namespaces", "all-namespaces", false},
    {"-l", "selector", true},            {"--selector", "selector", true},
    {"-o", "output", true},              {"--output", "output", true},
    {"-c", "container", true},           {"--container", "container", true},
    {"--tail", "tail", true},            {"--since", "since", true},
    {"-p", "previous", false},           {"--previous", "previous", false},
    {"--timestamps", "timestamps", false},
    {"-i", "stdin", false},              {"--stdin", "stdin", false},
    {"-f", "filename", true},            {"--filename", "filename", true},
    {"--dry-run", "dry-run", false},     {"--replicas", "replicas", true},
    {"--for", "for", true},              {"--show-secrets", "show-secrets", false},
    {"-h", "help", false},               {"--help", "help", false},
}};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }


bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed decimal number with optional fraction and exponent, or inf,
// infinity, nan: such words are values, not flags.
bool reads_as_float(std::string_view s) {
    // `-5`, `-.5` and `-1.5e3` pass, while `-1h` stops at the h and `-1e` has no exponent digits,
    // so split_flags looks both up as flags.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (core::ascii_iequal(s, "inf") || core::ascii_iequal(s, "infinity") || core::ascii_iequal(s, "nan")) return true;
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

// Reads a whole word as a signed decimal number, with nothing left over. The magnitude is read
// unsigned first and then checked against Int, so a value out of range gives nullopt instead of
// wrapping.
template <class Int>
std::optional<Int> parse_int(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    std::uint64_t mag = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    if (!neg) {
        if (mag > max) return std::nullopt;
        return static_cast<Int>(mag);
    }
    // The negative side reaches one further than the positive: for int32, 2147483648 is refused
    // without a minus and returned as min with one. It has its own branch because for int64 that
    // magnitude doesn't fit before it is negated.
    if (mag > max + 1) return std::nullopt;
    if (mag == max + 1) return std::numeric_limits<Int>::min();
    return static_cast<Int>(-static_cast<std::int64_t>(mag));
}

// A null pointer means the flag wasn't given, which differs from a flag given with an empty value.
// The pointer leads into a.flags, so it is good only while that entry lives.
const std::string* flag(const SplitArgs& a, std::string_view name) {
    auto it = a.flags.find(std::string(name));
    return it == a.flags.end() ? nullptr : &it->second;
}
bool has(const SplitArgs& a, std::string_view name) { return flag(a, name) != nullptr; }
std::optional<std::string> opt_flag(const SplitArgs& a, std::string_view name) {
    if (const auto* v = flag(a, name)) return *v;
    return std::nullopt;
}

KubeTarget kube_target_of(const SplitArgs& a) { return {opt_flag(a, "context"), opt_flag(a, "namespace")}; }

std::string join(const std::vector<std::string>& words, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

std::string strip_prefixes(std::string s, std::string_view prefix) {
    while (starts_with(s, prefix)) s.erase(0, prefix.size());
    return s;
}

// The command words of ssh run and kube exec: everything after `--`, else the
// positionals after the first.
std::vector<std::string> command_words(const SplitArgs& a) {
    // An empty rest, as after a trailing `--`, falls back to the positionals, so `ssh run web
    // uptime --` still runs uptime.
    if (a.rest && !a.rest->empty()) return *a.rest;
    if (a.positionals.size() <= 1) return {};
    return {a.positionals.begin() + 1, a.positionals.end()};
}

using Result = Parsed<RemoteCommand>;

// Builds the operation for one command from its split words. The group is tested for ssh alone,
// and first, because `get` exists in both groups. Everything after that is taken as kube, and a
// command matched by no branch is built as apply, so callers must pass names that kube_command
// returned and handle contexts themselves.
Result build(std::string_view group, std::string_view command, const SplitArgs& a) {
    const auto& p = a.positionals;
    RemoteCommand out;
    if (group == "ssh" && command == "run") {
        if (p.empty()) return std::string("ssh run needs a host: kelmo ssh run <host> -- <command>");
        auto words = command_words(a);
        if (words.empty()) return std::string("ssh run needs a command: kelmo ssh run <host> -- <command>");
        out.stdin = has(a, "stdin");
        // ssh run carries one command string, so the words are joined with spaces, while kube exec
        // keeps them as a list.
        out.op = op::SshRun{p[0], join(words), std::nullopt};
        return out;
    }
    if (group == "ssh" && command == "put") {
        if (p.size() != 2) return std::string("ssh put needs a local file and <host>:<path>");
        auto spec = parse_remote_spec(p[1]);
        if (!spec) return std::string("ssh put needs <host>:<path> as its second argument");
        out.upload_path = p[0];
        out.op = op::SshPut{spec->first, spec->second, 0};
        return out;
    }
    if (group == "ssh" && command == "get") {
        if (p.empty() || p.size() > 2)
            return std::string("ssh get needs <host>:<path> and a local path (or - for stdout)");
        auto spec = parse_remote_spec(p[0]);
        if (!spec) return std::string("ssh get needs <host>:<path> as its first argument");
        // Without a local path the file takes the last part of the remote one: /var/log/app.log is
        // saved as app.log.
        out.download_path = p.size() == 2 ? p[1] : default_download_name(spec->second);
        out.op = op::SshGet{spec->first, spec->second};
        return out;
    }
    if (command == "get") {
        op::KubeGet g;
        if (p.empty()) return std::string("kube get needs a kind, like `kelmo kube get pods`");
        // One word may be `pods` or `pods/web`; the first slash splits kind from name. Unlike in
        // parse_object_ref, a kind alone is enough here, and name is then left unset.
        if (p.size() == 1) {
            auto slash = p[0].find('/');
            if (slash != std::string::npos) {
                g.kind = p[0].substr(0, slash);
                g.name = p[0].substr(slash + 1);
            } else {
                g.kind = p[0];
            }
        } else if (p.size() == 2) {
            g.kind = p[0];
            g.name = p[1];
        } else {
            return std::string("kube get takes a kind and at most one name");
        }
        if (const auto* o = flag(a, "output")) {
            auto f = parse_output_format(*o);
            if (!f) return "-o " + *o + ": use json, yaml, wide or name";
            g.output = *f;
        }
        g.target = kube_target_of(a);
        g.all_namespaces = has(a, "all-namespaces");
        g.selector = opt_flag(a, "selector");
        g.show_secrets = has(a, "show-secrets");
        out.op = std::move(g);
        return out;
    }
    if (command == "describe" || command == "delete" || command == "scale" || command == "restart") {
        // These four commands need exactly one object, so they share the reading of `deploy/web`
        // or `deploy web`; name only goes into the error text.
        const std::string name = "kube " + std::string(command);
        auto ref = parse_object_ref(p, name);
        if (auto* e = std::get_if<std::string>(&ref)) return *e;
        auto& r = std::get<ObjectRef>(ref);
        auto target = kube_target_of(a);
        if (command == "describe") out.op = op::KubeDescribe{target, r.kind, r.name};
        else if (command == "delete") out.op = op::KubeDelete{target, r.kind, r.name};
        else if (command == "restart") out.op = op::KubeRestart{target, r.kind, r.name};
        else {
            const auto* v = flag(a, "replicas");
            if (!v) return std::string("kube scale needs --replicas N");
            auto n = parse_int<std::int32_t>(*v);
            // parse_int accepts a minus, so negative counts are refused here; 0 is allowed.
            if (!n || *n < 0) return "--replicas " + *v + ": use a number, 0 or more";
            out.op = op::KubeScale{target, r.kind, r.name, *n};
        }
        return out;
    }
    if (command == "logs") {
        if (p.size() != 1) return std::string("kube logs needs one pod: kelmo kube logs <pod> [-c container]");
        op::KubeLogs l;
        // Both `pod/web` and `pods/web` name the pod web; repeated prefixes go too, since
        // strip_prefixes loops.
        l.pod = strip_prefixes(strip_prefixes(p[0], "pod/"), "pods/");
        if (const auto* t = flag(a, "tail")) {
            l.tail = parse_int<std::int64_t>(*t);
            if (!l.tail) return "--tail " + *t + ": use a number of lines";
        }
        if (const auto* s = flag(a, "since")) {
            l.since_seconds = parse_duration_seconds(*s);
            if (!l.since_seconds) return "--since " + *s + ": use 30s, 5m, 2h or 1d";
        }
        l.target = kube_target_of(a);
        l.container = opt_flag(a, "container");
        l.previous = has(a, "previous");
        l.timestamps = has(a, "timestamps");
        out.op = std::move(l);
        return out;
    }
    if (command == "exec") {
        if (p.empty()) return std::string("kube exec needs a pod: kelmo kube exec <pod> -- <command>");
        auto words = command_words(a);
        if (words.empty()) return std::string("kube exec needs a command: kelmo kube exec <pod> -- <command>");
        out.stdin = has(a, "stdin");
        op::KubeExec e;
        e.target = kube_target_of(a);
        e.pod = strip_prefixes(p[0], "pod/");
        e.container = opt_flag(a, "container");
        e.command = std::move(words);
        out.op = std::move(e);
        return out;
    }
    if (command == "events") {
        op::KubeEvents e;
        e.target = kube_target_of(a);
        e.all_namespaces = has(a, "all-namespaces");
        // --for wins when a positional is given too.
        if (const auto* f = flag(a, "for")) e.for_object = *f;
        else if (!p.empty()) e.for_object = p[0];
        out.op = std::move(e);
        return out;
    }
    // apply
    const auto* file = flag(a, "filename");
    if (!file) return std::string("kube apply needs -f <file> (or -f - for stdin)");
    out.manifest_path = *file;
    out.op = op::KubeApply{kube_target_of(a), "", has(a, "dry-run")};
    return out;
}

RemoteCommand remote(Op op) {
    RemoteCommand r;
    r.op = std::move(op);
    return r;
}

std::string unknown_command(std::string_view word) {
    return "unknown command `" + std::string(word) + "`. Run `kelmo help`.";
}

// Canonical command of a kube word, or empty.
std::string_view kube_command(std::string_view w) {
    // These words come back as w itself, so the view is good only as long as the string behind it.
    if (w == "get" || w == "describe" || w == "exec" || w == "apply" || w == "delete" || w == "scale") return w;
    if (w == "contexts" || w == "ctx") return "contexts";
    if (w == "logs" || w == "log") return "logs";
    if (w == "events" || w == "ev") return "events";
    if (w == "restart" || w == "rollout-restart") return "restart";
    return {};
}

}  // namespace

// Sorts words into flags, positionals and rest. The first `--` ends the options, and what follows
// goes to rest untouched. With stop_after_first_positional and no `--`, everything after the first
// positional becomes rest: `-n dev web ls -l` gives namespace dev, positional web and rest `ls
// -l`.
Parsed<SplitArgs> split_flags(const std::vector<std::string>& words, bool stop_after_first_positional) {
    SplitArgs out;
    std::optional<std::size_t> end_of_options;
    // Looked for ahead of the main loop, because a `--` further on turns the stop rule off: in
    // `web -c app -- ls` the -c after the pod is still a flag.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == "--") {
            end_of_options = i;
            break;
        }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (end_of_options && i == *end_of_options) {
            out.rest = std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        }
        if (stop_after_first_positional && out.positionals.size() == 1 && !end_of_options) {
            out.rest = std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            break;
        }
        const std::string& w = words[i];
        // A lone `-` is a positional, and so is a negative number such as `-5`.
        if (w.size() > 1 && w[0] == '-' && !reads_as_float(w)) {
            std::string flag_word = w;
            std::optional<std::string> inline_value;
            auto eq = w.find('=');
            // A long flag splits at its first `=`, a short one only when the `=` follows its
            // letter: `-n=dev` splits, while `-ab=c` is looked up whole and refused.
            if (eq != std::string::npos && (eq == 2 || starts_with(w, "--"))) {
                flag_word = w.substr(0, eq);
                inline_value = w.substr(eq + 1);
            }
            const FlagSpec* spec = nullptr;
            for (const auto& f : kKnownFlags)
                if (f.word == flag_word) {
                    spec = &f;
                    break;
                }
            if (!spec) return "unknown flag " + flag_word + ". Run `kelmo help` for the flags each command takes.";
            std::string value;
            if (spec->takes_value) {
                // Without `=` the following word is the value even if it starts with a dash, which
                // lets `-f -` through.
                if (inline_value) value = *inline_value;
                else if (i + 1 < words.size()) value = words[++i];
                else return flag_word + " needs a value";
            }
            // A flag given twice, also by an alias, keeps its last value.
            out.flags[std::string(spec->canonical)] = std::move(value);
            continue;
        }
        out.positionals.push_back(w);
    }
    return out;
}

Parsed<ObjectRef> parse_object_ref(const std::vector<std::string>& p, std::string_view command) {
    if (p.size() == 2) return ObjectRef{p[0], p[1]};
    if (p.size() == 1) {
        auto slash = p[0].find('/');
        // Both sides of the slash must have text: `/web` and `deploy/` get the error. Two separate
        // words are taken as they are.
        if (slash != std::string::npos && slash > 0 && slash + 1 < p[0].size())
            return ObjectRef{p[0].substr(0, slash), p[0].substr(slash + 1)};
    }
    return std::string(command) + " needs a kind and a name, like `deploy/web` or `deploy web`";
}

std::optional<std::pair<std::string, std::string>> parse_remote_spec(std::string_view word) {
    auto colon = word.find(':');
    // The first colon splits, so `web:/a:b` is host web and path /a:b. An empty host or an empty
    // path gives nullopt.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == word.size()) return std::nullopt;
    return std::pair{std::string(word.substr(0, colon)), std::string(word.substr(colon + 1))};
}

// Accepts blanks around the text and one unit letter at its end: `5m` is 5 * 60 = 300, and a bare
// `90` means seconds.
std::optional<std::int64_t> parse_duration_seconds(std::string_view text) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && ws(text.front())) text.remove_prefix(1);
    while (!text.empty() && ws(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t unit = 1;
    switch (text.back()) {
    case 'd': unit = 86400; break;
    case 'h': unit = 3600; break;
    case 'm': unit = 60; break;
    case 's': unit = 1; break;
    default:
        if (!is_digit(text.back())) return std::nullopt;
        unit = 0;
    }
    if (unit != 0) {
        text.remove_suffix(1);
        if (text.empty()) return std::nullopt;
    } else {
        unit = 1;
    }
    auto n = parse_int<std::int64_t>(text);
    if (!n || *n < 0) return std::nullopt;
    // Tested by division, as signed overflow is undefined: with d the largest n allowed is max /
    // 86400.
    if (*n > std::numeric_limits<std::int64_t>::max() / unit) return std::nullopt;
    return *n * unit;
}

std::optional<OutputFormat> parse_output_format(std::string_view t) {
    if (t.empty() || t == "table") return OutputFormat::Table;
    if (t == "wide") return OutputFormat::Wide;
    if (t == "json") return OutputFormat::Json;
    if (t == "yaml" || t == "yml") return OutputFormat::Yaml;
    if (t == "name") return OutputFormat::Name;
    return std::nullopt;
}

std::string default_download_name(std::string_view remote_path) {
    auto slash = remote_path.rfind('/');
    // A path ending in a slash has no last part and gives `download`.
    auto last = slash == std::string_view::npos ? remote_path : remote_path.substr(slash + 1);
    return last.empty() ? std::string("download") : std::string(last);
}

// Works in three steps: take the global flags out of the words before `--`, answer help requests,
// then choose by the first word. --agent, --json and --help therefore work at any place before
// `--`, and the other flags stay in left for split_flags.
Parsed<Invocation> parse_command_line(const std::vector<std::string>& words) {
    Invocation inv;
    std::size_t end = words.size();
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == "--") {
            end = i;
            break;
        }
    bool help = false;
    std::vector<std::string> left;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // `--` and all after it are copied as they are, so a --json meant for the remote command
        // reaches it.
        if (i >= end) {
            left.push_back(w);
            continue;
        }
        if (w.size() >= 8 && starts_with(w, "--agent") && w[7] == '=') {
            inv.agent = w.substr(8);
        } else if (w == "--agent") {
            // The name must come before `--`, which is why the limit is end and not the word
            // count.
            if (i + 1 >= end) return std::string("--agent needs a name, like --agent claude");
            inv.agent = words[++i];
        } else if (w == "--json") {
            inv.json = true;
        } else if (w == "--help" || w == "-h") {
            help = true;
        } else {
            left.push_back(w);
        }
    }
    // Help is answered before the command is checked and keeps at most two words: `kube get pods
    // --help` asks for the topic `kube get`. A flag ends the topic early.
    if (help) {
        std::vector<std::string> topic;
        for (const auto& w : left) {
            if (topic.size() == 2 || (!w.empty() && w[0] == '-')) break;
            topic.push_back(w);
        }
        inv.command = HelpCommand{topic.empty() ? std::nullopt : std::optional(join(topic))};
        return inv;
    }
    if (left.empty()) {
        inv.command = HelpCommand{};
        return inv;
    }
    const std::string& first = left[0];
    const bool kube = first == "kube" || first == "k8s" || first == "k";
    const bool agents = first == "agent" || first == "agents";
    // A group name alone shows its help. Handling one word here also makes sure that left[1]
    // exists below.
    if (left.size() == 1) {
        if (kube) inv.command = HelpCommand{"kube"};
        else if (first == "ssh") inv.command = HelpCommand{"ssh"};
        else if (agents) inv.command = HelpCommand{"agent"};
        else if (first == "help") inv.command = HelpCommand{};
        else if (first == "-V" || first == "version" || first == "--version") inv.command = VersionCommand{};
        else if (first == "status") inv.command = remote(op::Status{});
        else return unknown_command(first);
        return inv;
    }
    const std::string& second = left[1];
    if (first == "help") {
        inv.command = HelpCommand{join(left, 1)};
        return inv;
    }
    if (agents) {
        AgentCommand a;
        if (second == "install" || second == "update") a.action = AgentAction::Install;
        else if (second == "remove" || second == "uninstall") a.action = AgentAction::Remove;
        else if (second == "status") a.action = AgentAction::Status;
        else return "unknown command `agent " + second + "`. Use install, remove or status";
        a.agents.assign(left.begin() + 2, left.end());
        inv.command = std::move(a);
        return inv;
    }
    const auto split = [&](std::size_t from, bool stop) {
        return split_flags(std::vector<std::string>(left.begin() + static_cast<std::ptrdiff_t>(from), left.end()),
                           stop);
    };
    const auto finish = [&](Result r) -> Parsed<Invocation> {
        if (auto* e = std::get_if<std::string>(&r)) return *e;
        inv.command = std::move(std::get<RemoteCommand>(r));
        return inv;
    };
    if (first == "status") {
        // Split only to refuse flags that aren't known; the words themselves aren't used.
        auto s = split(1, false);
        if (auto* e = std::get_if<std::string>(&s)) return *e;
        inv.command = remote(op::Status{});
        return inv;
    }
    if (first == "ssh") {
        if (second == "hosts" || second == "ls" || second == "list") {
            inv.command = remote(op::SshHosts{});
            return inv;
        }
        std::string_view cmd = second == "run" || second == "exec"       ? "run"
                               : second == "put" || second == "upload"   ? "put"
                               : second == "get" || second == "download" ? "get"
                                                                         : "";
        if (cmd.empty()) return "unknown command `ssh " + second + "`. Try: kelmo help ssh";
        // The stop rule is on for run alone, so options after the host belong to the remote
        // command: `ssh run web ls -l` passes -l to ls.
        auto s = split(2, cmd == "run");
        if (auto* e = std::get_if<std::string>(&s)) return *e;
        return finish(build("ssh", cmd, std::get<SplitArgs>(s)));
    }
    if (kube) {
        auto cmd = kube_command(second);
        if (cmd.empty()) return "unknown command `kube " + second + "`. Try: kelmo help kube";
        if (cmd == "contexts") {
            inv.command = remote(op::KubeContexts{});
            return inv;
        }
        auto s = split(2, cmd == "exec");
        if (auto* e = std::get_if<std::string>(&s)) return *e;
        return finish(build("kube", cmd, std::get<SplitArgs>(s)));
    }
    return unknown_command(first);
}

}  // namespace kelmo::cli
