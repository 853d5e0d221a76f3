// Finding the helm program and running it: PATH order, folders passed over,
// the fixed fallbacks, and the outcome texts of small stand-in programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/task.h"
#include "kube/helm_ops/helm_program.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Each test gets an empty folder in which it builds shell scripts named helm, so no real helm is
// needed.
class HelmProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-helm-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path script(const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before it is made executable and run.
        std::ofstream(p) << "#!/bin/sh\n" << body;
        ::chmod(p.c_str(), 0755);
        return p;
    }
    // Each run passes the same arguments, one with a space in it, and one extra variable, so a
    // script can show exactly what reached it.
    Result<std::string> run(const fs::path& program, milliseconds limit = milliseconds(20000)) {
        return core::block_on(run_helm_program(program, {"a b", "--flag"}, {{"EXTRA", "1"}}, limit));
    }
    fs::path dir;
};

TEST_F(HelmProgramTest, FindsTheFirstFileOnPathThenTheFixedPaths) {
    fs::create_directories(dir / "one/helm");  // a folder of that name is passed over
    const fs::path second = script("two/helm", "exit 0\n");
    const std::string path = "relative:" + (dir / "one").string() + ":" + (dir / "two").string();
    EXPECT_EQ(find_helm_in(path, {}), second);
    const fs::path fixed = script("fixed/helm", "exit 0\n");
    // Nothing on PATH fits, so the fixed paths are tried in order: the first does not exist, the
    // second is a folder, the third is a file.
    EXPECT_EQ(find_helm_in((dir / "one").string(), {dir / "missing", dir / "one/helm", fixed}), fixed);
    EXPECT_EQ(find_helm_in("", {dir / "missing"}), std::nullopt);
}

TEST_F(HelmProgramTest, OutcomeTexts) {
    // Arguments arrive as they are (no shell), with the extra environment.
    const fs::path echo = script("echo/helm", "printf '%s|' \"$@\" \"$EXTRA\"\necho warned >&2\n");
    auto ok = run(echo);
    ASSERT_TRUE(ok) << ok.error().chain();
    EXPECT_EQ(*ok, "a b|--flag|1|") << "stderr warnings do not fail a zero exit";

    struct Case {
        std::string body;
        std::string message;
    };
    // An error printed on stdout is not picked up, space around the stderr text is trimmed, and a
    // byte that is not valid UTF-8 becomes the replacement character.
    for (const Case& c : std::vector<Case>{
             {"echo 'Error: only on stdout'\nexit 1\n", ""},
             {"printf '  Error: release: not found \\n\\n' >&2\nexit 1\n", "Error: release: not found"},
             {"printf 'bad \\377 byte' >&2\nexit 2\n", "bad \xEF\xBF\xBD byte"},
         }) {
        auto r = run(script("fail/helm", c.body));
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().message(), c.message) << c.body;
        EXPECT_TRUE(r.error().causes().empty()) << c.body;
    }

    // A program that cannot be started is reported differently from one that fails: a fixed
    // message, with the reason among the causes.
    auto missing = run(dir / "nothing/helm");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "running helm");
    EXPECT_FALSE(missing.error().causes().empty());

    // exec puts sleep in place of the shell, so the process that hits the limit is the one
    // started, with no child behind it.
    auto slow = run(script("slow/helm", "exec sleep 30\n"), milliseconds(1000));
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message(), "helm did not finish within 1 s");
}

// The revision number is turned into text, and both lines name the namespace and context outright.
TEST(HelmProgramArgs, RollbackAndUninstallLines) {
    EXPECT_EQ(helm_rollback_args("web", 3, "default", "prod"),
              (std::vector<std::string>{"rollback", "web", "3", "-n", "default", "--kube-context", "prod"}));
    EXPECT_EQ(helm_uninstall_args("web", "shop", "prod"),
              (std::vector<std::string>{"uninstall", "web", "-n", "shop", "--kube-context", "prod"}));
}

}  // namespace
}  // namespace kelmo::kube
