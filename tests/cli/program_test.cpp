// The console program's own output for help, version and usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "cli/help.h"
#include "core/whitespace.h"
#include "platform/process.h"
#include "kelmo_test_paths.h"

namespace kelmo::cli {
namespace {

const std::string kCli = std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli";

// Runs the program to its end with the given arguments after its path and returns its exit status,
// stdout and stderr. EXPECT_TRUE is used because a gtest ASSERT can't return from a function with
// a value; a failed run is therefore reported here and the caller goes on with a default
// ProcessOutput.
platform::ProcessOutput run(std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.argv = {kCli};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    // Both paths are meant not to exist, so the answers checked below can't depend on an installed
    // app or its data.
    spec.env = {{"KELMO_APP", "/nonexistent"}, {"KELMO_DATA_DIR", "/nonexistent/kelmo-test"}};
    auto out = platform::run_process(spec, {}, std::chrono::seconds(30));
    EXPECT_TRUE(out.ok());
    return out.ok() ? std::move(*out) : platform::ProcessOutput{};
}

// The program prints the version of the file VERSION, trimmed.
TEST(ConsoleProgram, PrintsTheVersionFile) {
    // Read from the environment at run time, unlike KELMO_BINARY_DIR. The test must stop on null,
    // since building a std::string from it is undefined.
    const char* source = std::getenv("KELMO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "/VERSION");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    const std::string version(core::trim_whitespace(text));
    // A file that fails to open also reads as empty text, so it ends the test here.
    ASSERT_FALSE(version.empty());
    for (const char* w : {"--version", "-V", "version"}) {
        auto v = run({w});
        EXPECT_EQ(v.status.code, 0);
        EXPECT_EQ(v.out, "kelmo " + version + "\n") << w;
    }
}

TEST(ConsoleProgram, VersionHelpAndUsage) {
    // `version` is accepted alone; with a further argument it becomes a usage error, sent to
    // stderr with stdout left empty.
    auto extra = run({"version", "extra"});
    EXPECT_EQ(extra.status.code, 2);
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(extra.err, "kelmo: unknown command `version`. Run `kelmo help`.\n");
    // With `--json` the error moves to stdout and stderr stays empty. The upper-case KUBE also
    // shows that command names are case-sensitive.
    auto json = run({"KUBE", "get", "pods", "--json"});
    EXPECT_EQ(json.status.code, 2);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out, "{\n  \"error\": {\n    \"code\": \"usage\",\n    \"message\": \"unknown command `KUBE`. Run "
                        "`kelmo help`.\"\n  }\n}\n");
    // --json after `--` still picks the JSON form of a usage error.
    auto late = run({"ssh", "run", "--", "--json"});
    EXPECT_EQ(late.status.code, 2);
    // rfind from position 0 can match only at index 0, which makes it a starts-with check.
    EXPECT_EQ(late.out.rfind("{\n  \"error\"", 0), 0u);
    auto exit_help = run({"help", "exit"});
    EXPECT_EQ(exit_help.status.code, 0);
    EXPECT_EQ(exit_help.out,
              "Exit codes:\n"
              "  0  ok\n"
              "  1  the operation failed (the message says why)\n"
              "  2  bad usage\n"
              "  3  denied by the owner, or access is Off for that host or context\n"
              "  4  Kelmo isn't installed or didn't start\n"
              "  5  the vault is locked and wasn't unlocked in time\n"
              "  6  no such host, context or resource\n"
              "  `ssh run` and `kube exec` exit with the remote command's own code; a code the system\n"
              "  cannot carry (outside 0-255, such as 256 or -1) exits with 255, and `--json` still gives\n"
              "  the command's own number as \"exit_code\".\n");
    // `--json` leaves the help text as it is.
    EXPECT_EQ(run({"--json", "help"}).out, help_text_for(std::nullopt));
    EXPECT_EQ(run({"kube", "logs", "-h"}).out, help_text_for("kube"));
}

TEST(ConsoleHelp, TopicChoice) {
    const auto general = help_text_for(std::nullopt);
    EXPECT_EQ(general.rfind("kelmo \xE2\x80\x94 Kubernetes and SSH", 0), 0u);
    // A topic that isn't recognised falls back to the general text.
    EXPECT_EQ(help_text_for("KUBE"), general);
    EXPECT_EQ(help_text_for("exit-codes"), help_text_for("exit"));
    EXPECT_EQ(help_text_for("  ssh  "), help_text_for("ssh"));
    EXPECT_EQ(help_text_for("kube logs"), help_text_for("k8s"));
    EXPECT_EQ(help_text_for("agents"), help_text_for("agent"));
    const auto kube = help_text_for("kube");
    // The sixteenth line names a custom resource by plural and group.
    std::size_t at = 0;
    for (int i = 0; i < 15; ++i) at = kube.find('\n', at) + 1;
    EXPECT_EQ(kube.substr(at, kube.find('\n', at) - at),
              "      crd, \xE2\x80\xA6) or any CRD's (e.g. certificates.cert-manager.io). Secret values come back");
    for (auto t : {general, kube, help_text_for("ssh"), help_text_for("agent"), help_text_for("exit")}) {
        // Keeps `size() - 2` below from wrapping on a short text. The two checks after it require
        // exactly one newline at the end.
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t.back(), '\n');
        EXPECT_NE(t[t.size() - 2], '\n');
    }
}

}  // namespace
}  // namespace kelmo::cli
