// The staging folder of agent transfers: private, swept of what earlier runs
// left, and a fresh name per transfer.
#include "app/agents/agent_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/records/agents_state.h"

namespace kelmo::app {
namespace {

namespace fs = std::filesystem;

// A name is stale when it has the whole form agent-pid-number and its pid is either this process
// or one that isn't running. The last four rows break that form (no number, a letter for the
// number, no second dash, another name altogether), so the sweep must leave them alone even though
// 999999999 is a dead pid.
TEST(AgentTransfer, StaleNames) {
    const std::uint64_t own = static_cast<std::uint64_t>(::getpid());
    const struct {
        std::string name;
        bool stale;
    } cases[] = {
        {"agent-" + std::to_string(own) + "-3", true},  // this process numbers anew
        {"agent-999999999-1", true},                    // nobody runs under that pid
        {"agent-1-5", false},                           // a live process's transfer
        {"agent-999999999-", false},
        {"agent-999999999-x", false},
        {"agent-999999999", false},
        {"notes.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(stale_transfer_name(c.name, own), c.stale) << c.name;
}

TEST(AgentTransfer, TheFolderIsMadePrivateAndSweptAndNamesGrow) {
    char pattern[] = "/tmp/kelmo-transfer-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path data = pattern;
    const fs::path tmp = data / "tmp";
    // The folder exists with mode 0755 beforehand, so the check below proves that an existing
    // folder is tightened, not just that a new one is made private.
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 0755);
    const std::string own = std::to_string(::getpid());
    for (const std::string& name : {"agent-" + own + "-7", std::string("agent-999999999-2"), std::string("agent-1-1"),
                                   std::string("keep.txt")})
        std::ofstream(tmp / name) << "x";

    prepare_agent_transfer_folder(data);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in st_mode beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(tmp / ("agent-" + own + "-7")));
    EXPECT_FALSE(fs::exists(tmp / "agent-999999999-2"));
    EXPECT_TRUE(fs::exists(tmp / "agent-1-1"));
    EXPECT_TRUE(fs::exists(tmp / "keep.txt"));

    auto [tx, rx] = core::channel<AgentEvent>();
    AgentBackend backend(std::move(tx));
    backend.data_directory = data / "fresh";
    // Nothing here creates "fresh", so asking for a path has to make the folder too, again with
    // mode 0700.
    const auto first = agent_transfer_path(backend);
    backend.next_number();  // an approval takes a number in between
    const auto second = agent_transfer_path(backend);
    EXPECT_EQ(first, data / "fresh" / "tmp" / ("agent-" + own + "-1"));
    EXPECT_EQ(second.filename(), "agent-" + own + "-3");
    ASSERT_EQ(::stat((data / "fresh" / "tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::error_code ec;
    fs::remove_all(data, ec);
}

}  // namespace
}  // namespace kelmo::app
