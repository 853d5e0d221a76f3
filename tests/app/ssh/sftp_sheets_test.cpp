// The SFTP browser's name and delete sheets: their texts and checks, and new
// folder, rename and delete on a browser connected to the real sshd; without a
// session they say so and send nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_sheets.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ssh::test::Sshd;
using ssh::test::TempDir;
using vault::Uuid;

// Runs each test in a workspace with a fresh local account, already on the SFTP page. The helpers
// fall into two groups: those that change the workspace inside act(), and those that run the loop
// until a listing has arrived. Many of the helpers read the browser or the sheet without a check,
// so a test must have opened that first.
class SftpSheetsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        // HOME is redirected before the window opens, so that whatever the workspace looks up
        // there comes from the test's own folder.
        home.emplace("HOME", (dir / "home").c_str());
        fs::create_directories(dir / "home");
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.vault_status = s.vault->status();
            s.reload_from_vault();
            s.show_view(SshView::Sftp, cx);
            return 0;
        });
        // The callback gets an untyped pointer; the cast holds because the subscription is for
        // SshNotice alone. Subscribing comes after the account is made, so toasts starts with what
        // the test itself causes.
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    // The browser and the terminal tabs are dropped inside an update, while the workspace still
    // exists, and only then does the base take down the rest.
    void TearDown() override {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.sftp.reset();
            s.terminal_tabs.clear();
            return 0;
        });
        SshWorkspaceTest::TearDown();
    }
    // Saves what a connection needs, in order: the key first, since the host refers to it by the
    // id that save returns, then the server's public key as a known host, then the host itself.
    Uuid host_on(const Sshd& sshd) {
        vault::SshKey k;
        k.label = "test key";
        k.private_key = sshd.private_key("ed25519");
        const Uuid key = save(k);
        auto kh = sshd.known_host();
        // The label is built from the same address and port as the host below; if the two
        // differed, the trusted key would not belong to the host being opened.
        save(vault::KnownHost{ssh::target_label("127.0.0.1", sshd.port()), kh.key_type, kh.public_key, "", std::nullopt});
        vault::Host h;
        h.label = "loop";
        h.address = "127.0.0.1";
        h.port = sshd.port();
        h.username = sshd.user();
        h.key = key;
        return save(h);
    }
    // Looks at the browser's listing, not at the disk, so it turns true only once a new listing
    // has been applied.
    bool listed(const std::string& name) {
        for (const auto& e : read().sftp->entries)
            if (e.name == name) return true;
        return false;
    }
    // Redraws even when the time runs out, so that clicks and text checks afterwards work on the
    // current state.
    bool wait(const std::function<bool()>& f) {
        const bool ok = t->run_until(f, 30s);
        redraw();
        return ok;
    }
    // Waits for the listing that follows a change.
    bool wait_listing(const std::function<bool()>& f) {
        // The loading check comes first, so f sees a finished listing. It can also pass on the
        // listing from before the change, so f has to be something that was false until then.
        return wait([&] { return !read().sftp->loading && f(); });
    }
    // Replaces the whole text of the field at once, without key events; the keyboard test below
    // covers real typing.
    void type_name(const char* text) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.set_field_text(SshField::ItemName, text, cx);
            return 0;
        });
        redraw();
    }
    // Submits by way of the name field, not the primary button, so it also reaches the checks
    // while that button is disabled.
    void confirm() {
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.submit_current(SshField::ItemName, win, cx);
            return 0;
        });
        redraw();
    }
    // Replaces the selection as a whole and does not redraw; a test that goes on to click
    // something drawn from it must redraw or settle first.
    void select(std::set<std::string> names) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.sftp->selected = {names.begin(), names.end()};
            return 0;
        });
    }
    // Builds the sheet's content anew from the current state, so each call shows the effect of the
    // last typed name. A sheet must be open, as it is dereferenced here.
    SheetSpec spec() {
        return act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            return s.render_sheet_content(*s.sheet, win, cx);
        });
    }

    std::optional<ScopedEnv> home;
    std::vector<std::string> toasts;
    // Declared after toasts and therefore destroyed before it, since the callback writes into that
    // list.
    Subscription sub;
};

// One long run in which each part uses what the last one left: "logs" is created and later blocks
// a rename, "a.txt" becomes "c.txt" and is then deleted with "data" and "b.txt". Moving or
// dropping a part changes what the later ones find.
TEST_F(SftpSheetsTest, NewFolderRenameAndDeleteOnSshd) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    TempDir remote;
    fs::create_directories(fs::path(remote.path()) / "data" / "deep");
    ssh::test::write_file(remote.path() + "/data/deep/x.txt", "x");
    ssh::test::write_file(remote.path() + "/a.txt", "a");
    ssh::test::write_file(remote.path() + "/b.txt", "b");
    const Uuid host = host_on(sshd);
    settle();
    w->click("sftp-host-" + host.text());
    ASSERT_TRUE(read().sftp);
    // The session alone is not enough: the first listing must have ended too, or its answer could
    // still be on the way when the test navigates.
    ASSERT_TRUE(wait([&] { return read().sftp->session && !read().sftp->loading; })) << read().sftp->error.value_or("");
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sftp_navigate(s, remote.path(), cx);
        return 0;
    });
    ASSERT_TRUE(wait_listing([&] { return read().sftp->path == remote.path(); }));
    settle();

    // New folder: the checks, a refusal that keeps the sheet, then the folder made inside the current one.
    w->click("sftp-mkdir");
    frame();
    ASSERT_TRUE(read().sheet);
    SheetSpec s = spec();
    EXPECT_EQ(s.title, "New folder");
    EXPECT_EQ(s.primary_label, "Create");
    EXPECT_EQ(s.primary_variant, SshButtonVariant::Positive);
    EXPECT_EQ(s.primary_state, PrimaryState::Disabled);
    EXPECT_EQ(s.width, 380);
    EXPECT_FALSE(w->has_text("Enter a name.")) << "a blank name waits for a confirm";
    // " .. " shows that blanks are trimmed before the check: it becomes ".." and is refused like
    // the plain one.
    for (const char* bad : {"a/b", "..", " .. ", "."}) {
        type_name(bad);
        EXPECT_TRUE(w->has_text("Names can't contain / or be . or ..")) << bad;
        EXPECT_EQ(spec().primary_state, PrimaryState::Disabled) << bad;
        confirm();
        EXPECT_TRUE(read().sheet) << bad;
    }
    // Unlike a bad name, an empty one shows its message only after this confirm.
    type_name("");
    confirm();
    EXPECT_TRUE(read().sheet);
    EXPECT_TRUE(w->has_text("Enter a name."));
    type_name("  logs  ");
    EXPECT_EQ(spec().primary_state, PrimaryState::Enabled);
    confirm();
    EXPECT_FALSE(read().sheet);
    // The sheet is already closed here although the server's answer is still awaited; the folder
    // counts as made when a later listing holds it.
    ASSERT_TRUE(wait_listing([&] { return listed("logs"); }));
    EXPECT_TRUE(fs::is_directory(remote.path() + "/logs")) << "trimmed and joined with one slash";

    // Rename from the context menu: pre-filled and enabled; the new name stays selected.
    select({"a.txt"});
    // Puts the context menu at a fixed point without a right click; the redraw after it is what
    // makes its entries clickable.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp->menu = std::pair<float, float>{600, 300};
        return 0;
    });
    redraw();
    w->click("sftp-ctx-mv");
    redraw();
    ASSERT_TRUE(read().sheet);
    s = spec();
    EXPECT_EQ(s.title, "Rename");
    EXPECT_EQ(s.primary_label, "Rename");
    EXPECT_EQ(s.primary_variant, SshButtonVariant::Primary);
    EXPECT_EQ(s.primary_state, PrimaryState::Enabled);
    EXPECT_EQ(read().field_text(SshField::ItemName), "a.txt");
    type_name("c.txt");
    w->click("ssh-modal-primary");
    // Both halves are needed: the new name alone would also be listed after a copy.
    ASSERT_TRUE(wait_listing([&] { return listed("c.txt") && !listed("a.txt"); }));
    EXPECT_EQ(ssh::test::read_file(remote.path() + "/c.txt"), "a");
    EXPECT_EQ(read().sftp->selected, (std::unordered_set<std::string>{"c.txt"}));

    // A rename onto a name that is taken fails on the server; the folder is listed again all the same.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_sftp_name_sheet(s, remote.path() + "/c.txt", win, cx);
        return 0;
    });
    type_name("logs");
    // The names in the listing stay the same when the rename fails, so they can't show that the
    // folder was read again. A generation above this one, with loading over, does.
    const auto generation = read().sftp->generation;
    confirm();
    ASSERT_TRUE(wait_listing([&] { return !toasts.empty() && read().sftp->generation > generation; }));
    // Only the start of the text is compared, because the rest is the reason given for the
    // failure.
    EXPECT_EQ(toasts.front().rfind("Rename failed: ", 0), 0u) << toasts.front();
    toasts.clear();

    // Delete: one folder, then several entries; folders go with everything in them.
    select({"data"});
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_sftp_delete_sheet(s, win, cx);
        return 0;
    });
    s = spec();
    EXPECT_EQ(s.title, "Delete data?");
    EXPECT_EQ(s.subtitle, std::optional<std::string>("The folder and everything in it is removed from the server."));
    EXPECT_EQ(s.primary_variant, SshButtonVariant::Danger);
    EXPECT_EQ(s.width, 400);
    // Closes the sheet without confirming, so "data" is still there for the deletion of several
    // entries.
    act([&](SshWorkspace& s2, Window& win, Context<SshWorkspace>& cx) {
        s2.close_sheet(win, cx);
        return 0;
    });
    // Leaves "logs" out on purpose: it is the entry that must survive the deletion.
    select({"data", "b.txt", "c.txt"});
    // The closed sheet fades out over the page first.
    settle();
    w->click("sftp-bulk-rm");
    frame();
    s = spec();
    EXPECT_EQ(s.title, "Delete 3 items?");
    EXPECT_EQ(s.subtitle, std::optional<std::string>("They're removed from the server, folders with everything in them."));
    // The sheet keeps the entries it was opened with, whatever the selection does meanwhile.
    select({});
    w->click("ssh-modal-primary");
    ASSERT_TRUE(wait_listing([&] { return !listed("data") && !listed("b.txt") && !listed("c.txt"); }));
    // "data" held "deep/x.txt", so its absence on disk shows that the deletion went down through
    // the levels.
    EXPECT_FALSE(fs::exists(remote.path() + "/data"));
    EXPECT_TRUE(listed("logs"));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(toasts.empty()) << toasts.front();
}

// A name typed key by key, spaces and all, is the folder made on the server; Enter confirms it.
TEST_F(SftpSheetsTest, NameTypedOnTheKeyboardKeepsItsSpaces) {
    Sshd sshd(Sshd::Options{{"Subsystem sftp /usr/lib/openssh/sftp-server"}});
    ASSERT_TRUE(sshd.ok()) << sshd.why_not();
    TempDir remote;
    const Uuid host = host_on(sshd);
    settle();
    w->click("sftp-host-" + host.text());
    ASSERT_TRUE(wait([&] { return read().sftp && read().sftp->session && !read().sftp->loading; }));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sftp_navigate(s, remote.path(), cx);
        return 0;
    });
    ASSERT_TRUE(wait_listing([&] { return read().sftp->path == remote.path(); }));
    settle();
    w->click("sftp-mkdir");
    frame();
    ASSERT_TRUE(read().sheet);
    // Key events go to whatever has the focus, so the name field must have it before the typing
    // starts.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>&) {
        s.input(SshField::ItemName).read().focus_handle().focus(win);
        return 0;
    });
    w->type_text("my dir");
    // Checked before Enter, so that a space lost in the field is told apart from one lost on the
    // way to the server.
    EXPECT_EQ(read().field_text(SshField::ItemName), "my dir");
    w->press("enter");
    ASSERT_TRUE(wait_listing([&] { return listed("my dir"); })) << (toasts.empty() ? "" : toasts.back());
    EXPECT_TRUE(fs::is_directory(remote.path() + "/my dir"));
}

// Names chosen that the listing no longer holds: "Copy paths" copies the empty text and "Delete" opens no
// sheet; one chosen entry's "Copy path" says "Copied path".
TEST_F(SftpSheetsTest, ChosenNamesOutsideTheListingCopyAndDeleteNothing) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        s.sftp->selected = {"gone.txt", "old.log"};
        return 0;
    });
    settle();
    // A known text goes in first; reading back "" then proves that the copy wrote the empty text
    // and did not just leave the clipboard alone.
    t->clipboard().write_text("before");
    w->click("sftp-bulk-copy");
    EXPECT_EQ(t->clipboard().read_text(), "");
    EXPECT_EQ(toasts, std::vector<std::string>{"Copied 0 paths"});
    w->click("sftp-bulk-rm");
    frame();
    EXPECT_FALSE(read().sheet) << "nothing to delete";

    toasts.clear();
    select({});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        copy_selected_sftp_paths(s, cx);
        return 0;
    });
    EXPECT_EQ(toasts, std::vector<std::string>{"Copied 0 paths"});

    toasts.clear();
    // A listed name this time: the folder "/home/deploy" and "nginx.conf" join to the single path
    // expected below.
    select({"nginx.conf"});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp->menu = std::pair<float, float>{600, 300};
        return 0;
    });
    redraw();
    w->click("sftp-ctx-copy");
    EXPECT_EQ(t->clipboard().read_text(), "/home/deploy/nginx.conf");
    EXPECT_EQ(toasts, std::vector<std::string>{"Copied path"});
}

// Goes through rename, new folder and delete on a browser that has a listing but no session. Each
// one closes its sheet and reports its failure, and the toasts are compared at the end in that
// order.
TEST_F(SftpSheetsTest, WithoutASessionNothingIsSent) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        s.sftp->selected = {"nginx.conf"};
        return 0;
    });
    settle();
    const std::string folder = read().sftp->path;
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_sftp_name_sheet(s, folder + "/nginx.conf", win, cx);
        return 0;
    });
    type_name("site.conf");
    confirm();
    EXPECT_FALSE(read().sheet);
    EXPECT_EQ(read().sftp->selected, (std::unordered_set<std::string>{"site.conf"})) << "marked before the session check";
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_sftp_name_sheet(s, std::nullopt, win, cx);
        return 0;
    });
    EXPECT_EQ(read().field_text(SshField::ItemName), "") << "a new folder starts empty";
    type_name("logs");
    confirm();
    // The renamed name is not listed (nothing was sent): delete an entry that is.
    select({"nginx.conf"});
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_sftp_delete_sheet(s, win, cx);
        EXPECT_TRUE(s.sheet);
        s.submit_sheet(win, cx);
        return 0;
    });
    EXPECT_FALSE(read().sheet);
    EXPECT_EQ(toasts, (std::vector<std::string>{"Rename failed: SFTP isn't connected",
                                                "New folder failed: SFTP isn't connected",
                                                "Delete failed: SFTP isn't connected"}));
    // Without a browser the name sheet stays open.
    toasts.clear();
    // The sheet is opened while the browser exists and the browser is dropped afterwards, so the
    // confirm finds a sheet with nothing to act on: it stays open and no toast appears.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_sftp_name_sheet(s, std::nullopt, win, cx);
        s.sftp.reset();
        return 0;
    });
    type_name("logs");
    confirm();
    EXPECT_TRUE(read().sheet);
    EXPECT_TRUE(toasts.empty());
}

}  // namespace
}  // namespace kelmo::app::test
