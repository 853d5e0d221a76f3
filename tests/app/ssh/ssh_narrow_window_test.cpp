// The SSH side's demo in a 900 x 700 window: the host editor makes the
// sidebar collapse and cuts long names with "…", the active terminal tab
// reads whole, transfer cards keep clear of the SFTP selection bar, and the
// fingerprint of a member waiting to be confirmed stays whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/terminal_tab.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/clipboard.h"
#include "support/vault_service.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;

std::vector<gui::FrameNode> inside(gui::TestWindow& w, const gui::FrameNode& target) {
    const auto& nodes = w.window().frame_nodes();
    std::vector<gui::FrameNode> out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].id != target.id) continue;
        for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j) out.push_back(nodes[j]);
        break;
    }
    return out;
}

bool intersects(const gui::Bounds& a, const gui::Bounds& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

class SshNarrowWindowTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        for (const char* name : {"KELMO_SSH_SERVER", "KELMO_SSH_CONNECT", "KELMO_SSH_TRUST", "KELMO_SSH_MODAL",
                                 "KELMO_SSH_DROPDOWN", "KELMO_SSH_MENU", "KELMO_SFTP_OPEN", "KELMO_SFTP_CLOSE_AT",
                                 "KELMO_SFTP_EDIT", "KELMO_SFTP_PATH"})
            env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        env.push_back(std::make_unique<ScopedEnv>("KELMO_SSH_DEMO", "1"));
    }
    void TearDown() override {
        ws = {};
        t.reset();
        while (!env.empty()) env.pop_back();
        WorkspaceTest::TearDown();
    }
    void set(const char* name, const char* value) { env.push_back(std::make_unique<ScopedEnv>(name, value)); }

    gui::TestWindow start(std::string_view view) {
        set("KELMO_SSH_VIEW", std::string(view).c_str());
        gui::TestWindow w = open({900, 700});
        const auto ssh = read().ssh_workspace;
        EXPECT_TRUE(t->run_until(
            [&] {
                t->advance(50ms);
                w.draw();
                return ssh.read().ready && !ssh.read().demo_state_pending && ssh.read().demo_seed;
            },
            60s));
        t->advance(600ms);
        w.draw();
        t->advance(400ms);
        w.draw();
        return w;
    }
    const SshWorkspace& ssh() { return read().ssh_workspace.read(); }

    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(SshNarrowWindowTest, TheHostEditorCollapsesTheSidebarAndNamesEndInAnEllipsis) {
    auto w = start("editor");
    ASSERT_TRUE(ssh().host_draft) << w.dump();
    ASSERT_TRUE(w.find("ssh-editor-column"));
    EXPECT_FALSE(read().sidebar_visible) << "sidebar, list and editor do not fit side by side";
    EXPECT_FALSE(w.find("sidebar-pane"));
    const auto list = *w.bounds("ssh-hosts");
    EXPECT_GE(list.size.width, 360) << "the list keeps its room";
    const float right = list.origin.x + list.size.width;
    int titles = 0;
    for (const auto& box : w.find_all("ssh-host-title"))
        for (const auto& n : inside(w, box))
            if (n.kind == "text" && !n.text.empty()) {
                ++titles;
                EXPECT_TRUE(n.truncated || n.bounds.origin.x + n.bounds.size.width <= box.bounds.origin.x + box.bounds.size.width + 0.5f)
                    << n.text << " is cut without an ellipsis";
            }
    EXPECT_GT(titles, 3);
    for (const auto& box : w.find_all("ssh-grp-label"))
        for (const auto& n : inside(w, box))
            if (n.kind == "text") {
                EXPECT_LE(n.bounds.origin.x + n.bounds.size.width, right) << n.text << " runs out";
            }
}

// Beside the editor the rows' tags give way before the date: a chip is shown whole or left out, never cut to
// a sliver at the box's edge, and the date keeps the room.
TEST_F(SshNarrowWindowTest, TagChipsThatDoNotFitAreLeftOutWhole) {
    auto w = start("editor");
    int shown = 0, left_out = 0;
    bool db_primary = false;
    for (const auto& row : w.window().frame_nodes()) {
        if (!row.id || row.id->path.back().name != "ssh-host-row") continue;
        const auto nodes = inside(w, row);
        const auto named = [&](std::string_view name) {
            return std::find_if(nodes.begin(), nodes.end(),
                                [&](const gui::FrameNode& n) { return n.id && n.id->path.back().name == name; });
        };
        const auto box = named("ssh-host-tags");
        if (box == nodes.end()) continue;
        const gui::Bounds b = box->bounds;
        for (const auto& n : nodes) {
            if (!n.id || (n.id->path.back().name != "ssh-host-tag" && n.id->path.back().name != "ssh-host-tag-more"))
                continue;
            const gui::Bounds c = n.bounds;
            const bool whole = c.left() >= b.left() - 0.5f && c.right() <= b.right() + 0.5f &&
                               c.top() >= b.top() - 0.5f && c.bottom() <= b.bottom() + 0.5f;
            EXPECT_TRUE(whole || !intersects(b, c))
                << "a sliver of a chip at " << c.left() << ".." << c.right() << " in " << b.left() << ".." << b.right();
            whole ? ++shown : ++left_out;
        }
        for (const auto& n : nodes)
            if (n.kind == "text" && intersects(n.bounds, b)) {
                EXPECT_FALSE(n.truncated) << "a chip's text cut: " << n.text;
            }
        if (std::any_of(nodes.begin(), nodes.end(), [](const gui::FrameNode& n) { return n.text == "db-primary"; })) {
            db_primary = true;
            const auto date = named("ssh-host-date");
            ASSERT_NE(date, nodes.end()) << w.dump();
            EXPECT_GE(date->bounds.size.width, b.size.width) << "the tags give way before the date";
        }
    }
    EXPECT_TRUE(db_primary) << w.dump();
    EXPECT_GT(shown, 3);
    EXPECT_GT(left_out, 0) << "the list beside the editor is too narrow for every tag";
}

// Every chip, the active one too, is as wide as its label says (the latency shares the chip with the title);
// a title that does not fit ends in an ellipsis.
TEST_F(SshNarrowWindowTest, TheActiveTabIsAsWideAsTheOthers) {
    auto w = start("terminal");
    ASSERT_GE(ssh().terminal_tabs.size(), 2u);
    ASSERT_TRUE(ssh().active_tab);
    for (const TerminalTab& tab : ssh().terminal_tabs) {
        const auto chip = w.find("ssh-tab#" + std::to_string(tab.id));
        ASSERT_TRUE(chip) << w.dump();
        const auto b = w.bounds("ssh-tab#" + std::to_string(tab.id));
        ASSERT_TRUE(b);
        EXPECT_NEAR(b->size.width, terminal_tab_width(tab.label), 0.5f) << tab.label;
        bool label = false;
        for (const auto& n : inside(w, *chip))
            if (n.kind == "text" && (n.text == tab.label || n.truncated)) label = true;
        EXPECT_TRUE(label) << tab.label;
    }
}

TEST_F(SshNarrowWindowTest, TransferCardsKeepClearOfTheSelectionBar) {
    auto w = start("sftp");
    ASSERT_TRUE(ssh().sftp);
    ASSERT_GE(ssh().sftp->selected.size(), 2u);
    const auto bar = w.bounds("sftp-bulk");
    ASSERT_TRUE(bar) << w.dump();
    ASSERT_TRUE(w.find("sftp-transfers"));
    for (const auto& n : inside(w, *w.find("sftp-transfers"))) {
        if (n.id && n.id->path.back().name.starts_with("sftp-tr-") && n.kind != "text") {
            EXPECT_FALSE(intersects(n.bounds, *bar)) << n.id->path.back().name << " covers the selection bar";
        }
    }
    // "Copy paths" takes its click: the selected paths reach the clipboard.
    w.click("sftp-bulk-copy");
    const auto copied = gui::read_clipboard_text(t->app());
    ASSERT_TRUE(copied);
    EXPECT_NE(copied->find("deploy.sh"), std::string::npos) << *copied;
}

TEST_F(SshNarrowWindowTest, APendingMembersFingerprintStaysWhole) {
    kelmo::test::VaultService service(kelmo::test::VaultServiceOptions{false});
    const std::string url = service.url();
    set("KELMO_SSH_SERVER", url.c_str());
    auto w = start("members");
    // The organisation loads on the blocking pool.
    auto confirm_shown = [&] {
        for (const auto& n : w.window().frame_nodes())
            if (n.id && n.id->path.back().name.starts_with("mem-confirm-")) return true;
        return false;
    };
    ASSERT_TRUE(t->run_until(
        [&] {
            t->advance(50ms);
            w.draw();
            return confirm_shown();
        },
        60s))
        << w.dump();
    bool pending = false;
    const auto& nodes = w.window().frame_nodes();
    for (const auto& n : nodes) {
        if (!n.id || !n.id->path.back().name.starts_with("mem-fp-")) continue;
        const std::string uid = n.id->path.back().name.substr(7);
        const bool confirm = w.find("mem-confirm-" + uid).has_value();
        for (const auto& text : inside(w, n))
            if (text.kind == "text" && confirm) {
                pending = true;
                EXPECT_FALSE(text.truncated) << "the fingerprint to compare: " << text.text;
            }
    }
    EXPECT_TRUE(pending) << w.dump();
}

}  // namespace
}  // namespace kelmo::app::test
