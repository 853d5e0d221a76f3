// The SFTP side in the whole window: the transfer cards bottom right, 18 px
// above the window's lower edge, and lifted above the toast stack while toasts
// show; on a real sshd, a failure's notice drawn as an error toast whatever its
// words, and a typed file kept in view as the viewer first opens.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <chrono>

#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "ssh/records.h"
#include "ssh/sshd_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;

TEST_F(WorkspaceTest, TransferCardsStandAboveTheToasts) {
    auto w = open({1200, 800});
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            // A transfer that fails at once: its card stays until dismissed.
            sftp_transfer_list(s, sc).start("backup.tar", false, "/srv", {},
                                            [](ssh::ProgressSender) -> core::Task<Status> {
                                                co_return Error("the link went away");
                                            });
        });
    });
    const auto finished = [&] {
        const auto& list = read().ssh_workspace.read().sftp_transfers;
        return list && !list->records().empty() && list->records().back().finished;
    };
    ASSERT_TRUE(t->run_until(finished, 30s));
    w.draw();
    const auto cards = [&] {
        auto b = w.bounds("sftp-transfers");
        EXPECT_TRUE(b);
        return b ? b->origin.y + b->size.height : 0.0f;
    };
    EXPECT_NEAR(cards(), 800 - 18, 0.5f) << "no toast: 18 px above the lower edge";

    act([&](Workspace& x, auto& cx) { x.show_toast(cx, "Copied ssh command"); });
    t->advance(400ms);  // the stack's height settles
    w.draw();
    const auto toasts = w.bounds("kelmo-toasts");
    ASSERT_TRUE(toasts);
    ASSERT_GT(toasts->size.height, 1.0f);
    EXPECT_NEAR(cards(), toasts->origin.y - 8, 0.5f) << "8 px above the stack's top";
    EXPECT_NEAR(toasts->origin.y + toasts->size.height, 800 - 18, 0.5f);
}

// Six failed transfers: the four newest are drawn, oldest on top, none with "Show"; "x" dismisses one and
// the next older card comes back.
TEST_F(WorkspaceTest, TransferCardsShowTheFourNewest) {
    auto w = open({1200, 800});
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            for (int i = 0; i < 6; ++i)
                sftp_transfer_list(s, sc).start("f" + std::to_string(i), false, "", {"/tmp/kelmo-none"},
                                                [](ssh::ProgressSender) -> core::Task<Status> {
                                                    co_return Error("refused");
                                                });
        });
    });
    const auto all_failed = [&] {
        const auto& list = read().ssh_workspace.read().sftp_transfers;
        if (!list || list->records().size() != 6) return false;
        for (const auto& r : list->records())
            if (!r.finished) return false;
        return true;
    };
    ASSERT_TRUE(t->run_until(all_failed, 30s));
    t->advance(400ms);
    w.draw();
    EXPECT_FALSE(w.find("sftp-tr-1"));
    EXPECT_FALSE(w.find("sftp-tr-2"));
    for (int id = 3; id <= 6; ++id) {
        ASSERT_TRUE(w.find("sftp-tr-" + std::to_string(id))) << id;
        EXPECT_FALSE(w.find("sftp-tr-show-" + std::to_string(id))) << "a failed download has no Show";
    }
    EXPECT_LT(w.bounds("sftp-tr-3")->origin.y, w.bounds("sftp-tr-6")->origin.y) << "the newest is lowest";
    EXPECT_TRUE(w.has_text("refused"));
    w.click("sftp-tr-x-6");
    t->advance(400ms);
    w.draw();
    EXPECT_FALSE(w.find("sftp-tr-6"));
    EXPECT_TRUE(w.find("sftp-tr-2"));
}

// The whole window in SSH mode on its SFTP page, browsing this sshd through the host chooser (an account with a
// key for it and its host key trusted).
class SftpWindowTest : public WorkspaceTest {
protected:
    const SshWorkspace& ssh() { return read().ssh_workspace.read(); }
    // An account with a key for this sshd and its host key trusted, and the host "loop" on it.
    vault::Uuid add_host(const ssh::test::Sshd& sshd) {
        vault::Uuid host;
        act([&](Workspace& x, auto& cx) {
            x.set_ssh_mode(cx, true);
            x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>&) {
                EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
                s.vault_status = s.vault->status();
                const auto save = [&](vault::VaultItem item) {
                    return *s.vault->save_item_blocking(std::nullopt, *s.target_vault(), std::move(item));
                };
                vault::SshKey k;
                k.label = "test key";
                k.private_key = sshd.private_key("ed25519");
                const vault::Uuid key = save(k);
                const auto kh = sshd.known_host();
                save(vault::KnownHost{ssh::target_label("127.0.0.1", sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
                vault::Host h;
                h.label = "loop";
                h.address = "127.0.0.1";
                h.port = sshd.port();
                h.username = sshd.user();
                h.key = key;
                host = save(h);
                s.reload_from_vault();
            });
        });
        return host;
    }
    void browse(gui::TestWindow& w, const ssh::test::Sshd& sshd) {
        const vault::Uuid host = add_host(sshd);
        act([&](Workspace& x, auto&) {
            x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) { s.show_view(SshView::Sftp, sc); });
        });
        t->advance(400ms);
        w.draw();
        w.click("sftp-host-" + host.text());
        ASSERT_TRUE(t->run_until([&] { return ssh().sftp && ssh().sftp->session && !ssh().sftp->loading; }, 60s))
            << (ssh().sftp ? ssh().sftp->error.value_or("") : "no browser");
        w.draw();
    }
    // Types the path into the path entry, opened by a double-click on the crumbs.
    void enter_path(gui::TestWindow& w, const std::string& path) {
        w.click("sftp-crumbs", 2);
        w.draw();
        ASSERT_TRUE(ssh().sftp->editing_path);
        w.type_text(path);
        ASSERT_TRUE(w.press("enter"));
    }
    void TearDown() override {
        if (t) act([](Workspace& x, auto&) {
            x.ssh_workspace.update([](SshWorkspace& s, auto&) {
                s.sftp.reset();
                s.terminal_tabs.clear();
            });
        });
        WorkspaceTest::TearDown();
    }
};

// A typed path with nothing there, on a real sshd: its "Can't open …" toast has no word of failure in its title, and
// is drawn as an error (the red mark's triangle, not the check).
TEST_F(SftpWindowTest, ATypedPathWithNothingThereToastsAsAnError) {
    ssh::test::Sshd sshd(ssh::test::Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    KELMO_REQUIRE_SSHD(sshd);
    auto w = open({1440, 900});
    browse(w, sshd);
    enter_path(w, "/nowhere-kelmo");
    const auto shown = [&]() -> const Toast* {
        for (const auto& toast : read().toasts.toasts())
            if (toast.title.starts_with("Can't open /nowhere-kelmo: ")) return &toast;
        return nullptr;
    };
    ASSERT_TRUE(t->run_until([&] { return shown() != nullptr; }, 60s));
    t->advance(400ms);
    w.draw();
    std::vector<std::string> icons;
    for (const auto& n : ui::testing::descendants(w, "kelmo-toast-" + std::to_string(shown()->id)))
        if (n.source) icons.push_back(*n.source);
    EXPECT_EQ(icons.front(), "icons/alert-triangle.svg") << shown()->title;
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "icons/check.svg"), 0);
}

// A file far down another folder, typed while no file is open, whose folder's listing lands before the next frame
// (as on a quick link): the viewer that opens with it moves the list into a shorter place in the frame that brings
// the row into view, and the row is still in view once the new place is laid out.
TEST_F(SftpWindowTest, ATypedFileStaysInViewAsTheViewerFirstOpens) {
    ssh::test::Sshd sshd(ssh::test::Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    KELMO_REQUIRE_SSHD(sshd);
    ssh::test::TempDir remote;
    const std::string deep = remote.path() + "/deep";
    std::filesystem::create_directories(deep);
    for (int i = 1; i <= 90; ++i) ssh::test::write_file(fmt::format("{}/f{:02}.txt", deep, i), "x\n");
    auto w = open({1440, 900});
    browse(w, sshd);
    enter_path(w, deep);
    ASSERT_TRUE(t->run_until([&] { return ssh().sftp->path == deep && !ssh().sftp->loading; }, 60s));
    const std::vector<ssh::SftpEntry> listed = ssh().sftp->entries;
    const auto at = std::find_if(listed.begin(), listed.end(), [](const auto& e) { return e.name == "f85.txt"; });
    ASSERT_NE(at, listed.end());
    enter_path(w, remote.path());
    ASSERT_TRUE(t->run_until([&] { return ssh().sftp->path == remote.path() && !ssh().sftp->loading; }, 60s));
    ASSERT_FALSE(find_file_viewer(ssh())) << "no file is open yet";

    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            finish_path_lookup(s, deep + "/f85.txt", SftpPathProbe{*at}, sc);
            apply_sftp_listing(*s.sftp, s.sftp->tab_id, s.sftp->generation, deep, listed);
        });
    });
    ASSERT_TRUE(t->run_until([&] {
        const FileViewerState* v = find_file_viewer(ssh());
        return !ssh().sftp->loading && v && !v->tabs.empty() && v->tabs.front().content.kind == FileTabContent::Kind::Editor;
    }, 60s));
    t->advance(400ms);
    w.draw();
    EXPECT_EQ(ssh().sftp->selected, std::unordered_set<std::string>{"f85.txt"});
    const auto row = w.bounds("sftp-" + std::to_string(at - listed.begin()));
    const auto list = w.bounds("sftp-list");
    ASSERT_TRUE(row && list) << "the row is drawn";
    EXPECT_GE(row->origin.y, list->origin.y);
    EXPECT_LE(row->center().y, list->origin.y + list->size.height);
}

// A failed transfer's card stays in the corner of every SSH page; over an ended session the terminal's Reconnect
// rises above it, so a click on it reaches the button and connects the tab to the sshd again.
TEST_F(SftpWindowTest, ReconnectStandsAboveAFailedTransfersCard) {
    ssh::test::Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto w = open({1440, 900});
    const vault::Uuid host = add_host(sshd);
    std::uint64_t id = 0;
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            id = *s.connect_host(host, false, std::nullopt, w.window(), sc).second;
            sftp_transfer_list(s, sc).start("config.yml", false, "/srv", {}, [](ssh::ProgressSender) -> core::Task<Status> {
                co_return Error("Cannot create /home/ada/Downloads/config.yml");
            });
        });
    });
    const auto tab = [&]() -> const TerminalTab* {
        for (const TerminalTab& t : ssh().terminal_tabs)
            if (t.id == id) return &t;
        return nullptr;
    };
    const auto status_is = [&](TabStatus::Kind kind) {
        return t->run_until([&] {
            w.draw();
            return tab() && tab()->status.kind == kind;
        }, 60s);
    };
    ASSERT_TRUE(status_is(TabStatus::Kind::Connected));
    w.type_text("exit");
    w.press("enter");
    ASSERT_TRUE(status_is(TabStatus::Kind::Disconnected));
    t->advance(400ms);
    w.draw();
    w.draw();
    const auto button = w.bounds("ssh-reconnect");
    const auto cards = w.bounds("sftp-transfers");
    ASSERT_TRUE(button && cards) << "the failed card stays";
    EXPECT_LE(button->origin.y + button->size.height, cards->origin.y) << "the button stands above the card";
    const std::uint64_t generation = tab()->generation;
    w.click("ssh-reconnect");
    ASSERT_TRUE(status_is(TabStatus::Kind::Connected));
    EXPECT_GT(tab()->generation, generation);
}

}  // namespace
}  // namespace kelmo::app::test
