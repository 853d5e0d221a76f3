/*
 * Checks how command lines become typed commands, without running any of them. A line is split by
 * words(), parsed by parse_command_line, and unpacked by ok(), err(), op_of() or help_topic(),
 * depending on the expected result. The parser returns either an Invocation or an error text, and
 * the Invocation holds the global flags beside one command variant. The tests share no state, so
 * their order doesn't matter.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kelmo::cli {
namespace {

using namespace kelmo::agent;

// Splits at white space and knows no quotes, so a test line can't express an argument that
// contains a space. An empty line gives no words at all.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// ADD_FAILURE reports the parser's text but doesn't stop. The std::get after it then throws on an
// error result, which ends the test.
Invocation ok(const std::vector<std::string>& w) {
    auto r = parse_command_line(w);
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << "error: " << *e;
    return std::get<Invocation>(r);
}
Invocation ok(const std::string& line) { return ok(words(line)); }

// The placeholder for a line that parsed matches no expected error, so a wrongly accepted line
// fails the comparison and shows why.
std::string err(const std::string& line) {
    auto r = parse_command_line(words(line));
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return "(parsed)";
}

// T appears only in the result, so the caller has to name it. A command that isn't remote, or
// another operation than T, throws from std::get.
template <class T>
T op_of(const std::string& line) {
    auto inv = ok(line);
    return std::get<T>(std::get<RemoteCommand>(inv.command).op);
}

// Throws unless the line ends up as a help command, so it also checks that.
std::optional<std::string> help_topic(const std::string& line) {
    return std::get<HelpCommand>(ok(line).command).topic;
}

TEST(CliArgs, UsageErrorTexts) {
    // The texts are compared in full. Some show a step before the error: `k top` is reported as
    // `kube top`, so the alias is resolved first, and `kube logs api -5` complains about the pod
    // because -5 counts as a second word and not as a flag. 2147483648 is one more than a signed
    // 32-bit integer can hold.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"version extra", "unknown command `version`. Run `kelmo help`."},
        {"KUBE get pods", "unknown command `KUBE`. Run `kelmo help`."},
        {"bogus", "unknown command `bogus`. Run `kelmo help`."},
        {"ssh frob", "unknown command `ssh frob`. Try: kelmo help ssh"},
        {"k top", "unknown command `kube top`. Try: kelmo help kube"},
        {"agent list", "unknown command `agent list`. Use install, remove or status"},
        {"status --bogus", "unknown flag --bogus. Run `kelmo help` for the flags each command takes."},
        {"kube get pods -nprod", "unknown flag -nprod. Run `kelmo help` for the flags each command takes."},
        {"kube get pods -a", "unknown flag -a. Run `kelmo help` for the flags each command takes."},
        {"kube get pods -n", "-n needs a value"},
        {"status --agent", "--agent needs a name, like --agent claude"},
        {"-h --agent", "--agent needs a name, like --agent claude"},
        {"ssh run", "ssh run needs a host: kelmo ssh run <host> -- <command>"},
        {"ssh run web --", "ssh run needs a command: kelmo ssh run <host> -- <command>"},
        {"ssh put a", "ssh put needs a local file and <host>:<path>"},
        {"ssh put a web", "ssh put needs <host>:<path> as its second argument"},
        {"ssh get", "ssh get needs <host>:<path> and a local path (or - for stdout)"},
        {"ssh get :/x", "ssh get needs <host>:<path> as its first argument"},
        {"ssh get web:", "ssh get needs <host>:<path> as its first argument"},
        {"kube get", "kube get needs a kind, like `kelmo kube get pods`"},
        {"kube get a b c", "kube get takes a kind and at most one name"},
        {"kube get pods -o JSON", "-o JSON: use json, yaml, wide or name"},
        {"kube describe deploy/", "kube describe needs a kind and a name, like `deploy/web` or `deploy web`"},
        {"kube describe deploy web extra", "kube describe needs a kind and a name, like `deploy/web` or `deploy web`"},
        {"kube logs api -5", "kube logs needs one pod: kelmo kube logs <pod> [-c container]"},
        {"kube logs api --tail 10k", "--tail 10k: use a number of lines"},
        {"kube logs api --since 5M", "--since 5M: use 30s, 5m, 2h or 1d"},
        {"kube logs api --since m", "--since m: use 30s, 5m, 2h or 1d"},
        {"kube logs api --since -5m", "--since -5m: use 30s, 5m, 2h or 1d"},
        {"kube logs api --since 1.5h", "--since 1.5h: use 30s, 5m, 2h or 1d"},
        {"kube exec", "kube exec needs a pod: kelmo kube exec <pod> -- <command>"},
        {"kube exec api", "kube exec needs a command: kelmo kube exec <pod> -- <command>"},
        {"kube apply", "kube apply needs -f <file> (or -f - for stdin)"},
        {"kube scale deploy/web", "kube scale needs --replicas N"},
        {"kube scale deploy/web --replicas -1", "--replicas -1: use a number, 0 or more"},
        {"kube scale deploy/web --replicas 2147483648", "--replicas 2147483648: use a number, 0 or more"},
        {"kube scale deploy/web --replicas 1.5", "--replicas 1.5: use a number, 0 or more"},
    };
    // Prints the command line on a mismatch, since all the rows fail at this same place.
    for (const auto& [line, text] : cases) EXPECT_EQ(err(line), text) << line;
}

TEST(CliArgs, HelpTopics) {
    EXPECT_EQ(help_topic(""), std::nullopt);
    EXPECT_EQ(help_topic("help"), std::nullopt);
    EXPECT_EQ(help_topic("-h"), std::nullopt);
    EXPECT_EQ(help_topic("help whatever"), "whatever");
    // Aliases turn into the main name, while an unknown topic, as in the line above, is passed on
    // as typed.
    EXPECT_EQ(help_topic("k8s"), "kube");
    EXPECT_EQ(help_topic("agents"), "agent");
    // The topic stops at the command and its subcommand, so `pods` is left out.
    EXPECT_EQ(help_topic("kube get pods -h"), "kube get");
    // With a flag before the command words the help has no topic.
    EXPECT_EQ(help_topic("-n prod kube get -h"), std::nullopt);
    // A help flag wins over the unknown command, which would otherwise be an error.
    EXPECT_EQ(help_topic("bogus -h"), "bogus");
    EXPECT_TRUE(std::holds_alternative<VersionCommand>(ok("-V").command));
    EXPECT_TRUE(std::holds_alternative<VersionCommand>(ok("version").command));
}

TEST(CliArgs, GlobalFlags) {
    EXPECT_EQ(ok("--agent=codex status").agent, "codex");
    EXPECT_EQ(ok("status --agent codex").agent, "codex");
    // The last value of a repeated flag counts.
    EXPECT_EQ(ok("--agent codex --agent muse status").agent, "muse");
    // An explicit empty value is accepted, while `status --agent` with nothing behind it is an
    // error.
    EXPECT_EQ(ok("--agent= status").agent, "");
    // Behind `--` everything belongs to the remote command, even words that are flags of kelmo
    // itself.
    auto run = op_of<op::SshRun>("ssh run web -- ls -h --json");
    EXPECT_EQ(run.command, "ls -h --json");
    // Without `--` the flag is taken by kelmo although it stands behind `ls`, and the command
    // keeps only `ls`.
    auto inv = ok("ssh run web ls --json");
    EXPECT_TRUE(inv.json);
    EXPECT_EQ(std::get<op::SshRun>(std::get<RemoteCommand>(inv.command).op).command, "ls");
}

TEST(CliArgs, RemoteCommandsAndStdin) {
    const auto stdin_of = [](const std::string& line) { return std::get<RemoteCommand>(ok(line).command).stdin; };
    // The place of -i decides. Behind the host and without `--` it starts the remote command, so
    // stdin stays off. Before the host, or between the host and `--`, it is the flag that turns
    // stdin on.
    EXPECT_EQ(op_of<op::SshRun>("ssh run web -i ls").command, "-i ls");
    EXPECT_FALSE(stdin_of("ssh run web -i ls"));
    EXPECT_TRUE(stdin_of("ssh run -i web ls"));
    EXPECT_TRUE(stdin_of("ssh run web -i -- ls"));
    // With `--` present the command is what follows it, and the word between the host and `--` is
    // dropped.
    EXPECT_EQ(op_of<op::SshRun>("ssh run web extra -- ls").command, "ls");
    EXPECT_EQ(op_of<op::SshRun>("ssh exec web echo hi").command, "echo hi");
    // The two listing commands let an unknown flag pass, unlike `status --bogus`.
    EXPECT_TRUE(std::holds_alternative<op::SshHosts>(std::get<RemoteCommand>(ok("ssh hosts --bogus").command).op));
    EXPECT_TRUE(
        std::holds_alternative<op::KubeContexts>(std::get<RemoteCommand>(ok("kube contexts --x").command).op));
    // The words of the command stay separate here, while ssh run joins them into one string with
    // spaces.
    auto exec = op_of<op::KubeExec>("kube exec pods/api -- sh -c x");
    EXPECT_EQ(exec.pod, "pods/api");
    EXPECT_EQ(exec.command, (std::vector<std::string>{"sh", "-c", "x"}));
    EXPECT_EQ(op_of<op::KubeExec>("k exec pod/api env").pod, "api");
}

TEST(CliArgs, KubeFields) {
    // A slash with no name behind it is read as the kind alone, though `kube describe` refuses the
    // same form.
    auto g = op_of<op::KubeGet>("kube get pods/");
    EXPECT_EQ(g.kind, "pods");
    EXPECT_EQ(g.name, "");
    g = op_of<op::KubeGet>("kube get deploy api -n=prod --context c -A -l a=b -o yml --show-secrets");
    // Compares the whole struct, so a wrong value in a field is caught even if no flag here sets
    // it. -A and a namespace may stand together, and `yml` is taken as Yaml.
    EXPECT_EQ(g, (op::KubeGet{{std::string("c"), std::string("prod")}, "deploy", std::string("api"), true,
                              std::string("a=b"), OutputFormat::Yaml, true}));
    // An empty value falls back to the table, while an unknown one such as JSON in capitals is an
    // error.
    EXPECT_EQ(op_of<op::KubeGet>("kube get pods -o=").output, OutputFormat::Table);
    // The value -1 is taken although it begins with a dash. One day becomes 24 * 3600 = 86400
    // seconds.
    auto l = op_of<op::KubeLogs>("kube logs pod/pods/api --tail -1 --since 1d --previous=false");
    EXPECT_EQ(l.pod, "api");
    EXPECT_EQ(l.tail, -1);
    EXPECT_EQ(l.since_seconds, 86400);
    EXPECT_TRUE(l.previous);
    // A number without a unit counts as seconds.
    EXPECT_EQ(op_of<op::KubeLogs>("kube logs api --since 90").since_seconds, 90);
    EXPECT_EQ(op_of<op::KubeLogs>("kube logs api --since -0s").since_seconds, 0);
    EXPECT_EQ(op_of<op::KubeScale>("kube scale deploy/web --replicas +3").replicas, 3);
    EXPECT_EQ(op_of<op::KubeScale>("kube scale deploy web --replicas 0").name, "web");
    // The object given with --for wins over the one given as a plain word, which is used when the
    // flag is absent.
    EXPECT_EQ(op_of<op::KubeEvents>("kube events --for deploy/api pod/x").for_object, "deploy/api");
    EXPECT_EQ(op_of<op::KubeEvents>("kube ev pod/x").for_object, "pod/x");
    EXPECT_EQ(op_of<op::KubeRestart>("k8s rollout-restart ds/agent").kind, "ds");
}

TEST(CliArgs, SshPaths) {
    // Takes the optional path without a check, so it must be given a download line, for which the
    // parser sets one.
    const auto download = [](const std::string& line) {
        return *std::get<RemoteCommand>(ok(line).command).download_path;
    };
    // A path that ends in a slash has no last part to name the local file after, so the fixed name
    // `download` is used. `/etc/hosts` gives `hosts`.
    EXPECT_EQ(download("ssh get web:/var/log/"), "download");
    EXPECT_EQ(download("ssh get web:/etc/hosts"), "hosts");
    EXPECT_EQ(download("ssh download web:/etc/hosts -"), "-");
    // The split is at the first colon, so the second one stays in the remote path.
    auto put = ok("ssh put ./a.txt web:/tmp/a:b");
    const auto& r = std::get<RemoteCommand>(put.command);
    EXPECT_EQ(r.upload_path, "./a.txt");
    EXPECT_EQ(std::get<op::SshPut>(r.op).remote_path, "/tmp/a:b");
}

TEST(CliArgs, AgentCommands) {
    // `update` maps to the same action as `install`, and `uninstall` to the same as `remove`.
    auto a = std::get<AgentCommand>(ok("agents update codex muse").command);
    EXPECT_EQ(a.action, AgentAction::Install);
    EXPECT_EQ(a.agents, (std::vector<std::string>{"codex", "muse"}));
    EXPECT_EQ(std::get<AgentCommand>(ok("agent uninstall").command).action, AgentAction::Remove);
}

TEST(CliArgs, FloatLikeWordsArePositionals) {
    // A word that begins with a dash but reads as a number, infinity or NaN in any of these
    // spellings is an ordinary word, as is a lone dash. This lets `-` stand for stdout in `ssh
    // get`.
    for (const char* w : {"-5", "-1.5", "-2e3", "-inf", "-NaN", "-infinity", "-"}) {
        auto s = split_flags({w}, false);
        ASSERT_TRUE(std::holds_alternative<SplitArgs>(s)) << w;
        EXPECT_EQ(std::get<SplitArgs>(s).positionals.size(), 1u) << w;
    }
}

}  // namespace
}  // namespace kelmo::cli
