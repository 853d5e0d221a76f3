// The host editor: the form checks and readers, and the self-saving editor
// over a real local vault in a headless window.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/editor/host_draft.h"
#include "app/ssh/sftp/sftp_browser.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using std::chrono::milliseconds;

// One table drives all the checks. Limits stand in pairs, such as 65535 with 65536 and 3600 with
// 3601, so a bound that moves by one fails a row. Ports take spaces around the number and a
// leading plus, and 99999999999, which does not fit in 32 bits, has to fail like any number that
// is too large. The name " . " is trimmed before it is compared, while "..." is an ordinary name.
TEST(FormValidators, FieldChecks) {
    const struct {
        // A lambda without captures converts to this pointer, which lets validate_port with its
        // second argument share the table. True lets an empty port pass, false demands one.
        FieldMessage (*check)(std::string_view);
        const char* text;
        const char* message;  // "" passes
    } cases[] = {
        {validate_host_address, "[fe80::1%eth0]", ""},
        {validate_host_address, "web_1.example.com", ""},
        {validate_host_address, "  ", "Enter an address."},
        {validate_host_address, "web 1", "Use a hostname or IP address."},
        {validate_host_address, "h\u00e9", "Use a hostname or IP address."},
        {[](std::string_view s) { return validate_port(s, true); }, "", ""},
        {[](std::string_view s) { return validate_port(s, true); }, " +22 ", ""},
        {[](std::string_view s) { return validate_port(s, true); }, "65535", ""},
        {[](std::string_view s) { return validate_port(s, true); }, "0", "Use a port from 1 to 65535."},
        {[](std::string_view s) { return validate_port(s, true); }, "65536", "Use a port from 1 to 65535."},
        {[](std::string_view s) { return validate_port(s, true); }, "-22", "Use a port from 1 to 65535."},
        {[](std::string_view s) { return validate_port(s, false); }, " ", "Enter a port."},
        {validate_identifier, "svc$@corp.example-1_x", ""},
        {validate_identifier, "", ""},
        {validate_identifier, "ada lovelace", "Use letters, numbers, dots, dashes or underscores."},
        {validate_identifier, "jos\u00e9", "Use letters, numbers, dots, dashes or underscores."},
        {validate_keepalive, "", ""},
        {validate_keepalive, "+30", ""},
        {validate_keepalive, "3600", ""},
        {validate_keepalive, "3601", "Use 0 to 3600 seconds."},
        {validate_keepalive, "+", "Use 0 to 3600 seconds."},
        {validate_keepalive, "1.5", "Use 0 to 3600 seconds."},
        {validate_keepalive, "99999999999", "Use 0 to 3600 seconds."},
        {validate_file_name, "...", ""},
        {validate_file_name, ".bashrc", ""},
        {validate_file_name, " . ", "Names can't contain / or be . or .."},
        {validate_file_name, "a/b", "Names can't contain / or be . or .."},
        {validate_file_name, "", "Enter a name."},
        {validate_server_address, " http://vault.local ", ""},
        {validate_server_address, "ftp://x", "Start with https://"},
        {validate_server_address, "https://", "Use a URL like https://vault.example.com."},
        {validate_server_address, "https:///x", "Use a URL like https://vault.example.com."},
        {validate_server_address, "", "Enter your server's URL."},
    };
    for (const auto& c : cases) {
        // Names the input in a failure, since all the rows fail on the same line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.check(c.text).value_or(""), c.message);
    }
}

TEST(FormValidators, EnvListsTagsDigitsAndMatchers) {
    // Commas and line breaks both separate entries, empty pieces are dropped, and spaces around
    // name and value are trimmed. The first equals sign splits an entry, so "A=1=2" is A with the
    // value "1=2", and "B=" is a variable with an empty value.
    auto env = parse_env_list("LANG=en_US.UTF-8, EDITOR = vim,, A=1=2\nB=");
    EXPECT_FALSE(env.error);
    EXPECT_EQ(env.pairs, (vault::EnvList{{"LANG", "en_US.UTF-8"}, {"EDITOR", "vim"}, {"A", "1=2"}, {"B", ""}}));
    // A piece without an equals sign is an error, and the message quotes that piece so the user
    // can find it in a long list.
    EXPECT_EQ(parse_env_list("A=1, PATH").error.value_or(""), "Write PATH as NAME=value.");
    EXPECT_EQ(validate_env_list("=1").value_or(""), "Names use letters, numbers and underscores.");
    EXPECT_EQ(validate_env_list("1-A=x").value_or(""), "Names use letters, numbers and underscores.");
    // A leading digit is accepted, so it was the dash that failed "1-A" above.
    EXPECT_FALSE(validate_env_list("1A=x"));
    EXPECT_TRUE(parse_env_list(" ,\n, ").pairs.empty());
    EXPECT_EQ(split_list_field("a, b,,\nc"), (std::vector<std::string>{"a", "b", "c"}));
    // The input holds nine digits and six come back, so the filter drops other characters and also
    // cuts the length.
    EXPECT_EQ(filter_digits("12-34 56 789"), "123456");
    // These are Arabic-Indic digits. They count as digits in Unicode, but the filter keeps ASCII
    // ones only.
    EXPECT_EQ(filter_digits("\u0661\u0662"), "");

    vault::Snippet snip{"Tail nginx", "sudo tail -f /var/log/nginx/error.log", {"logs"}};
    // Every word of the query has to match, but the words may match in different fields: "nginx"
    // is in the title and "logs" is the tag. A blank query matches everything.
    EXPECT_TRUE(snippet_matches_query("nginx logs", snip));
    EXPECT_FALSE(snippet_matches_query("nginx postgres", snip));
    EXPECT_TRUE(snippet_matches_query("   ", snip));
    vault::PortForward pg;
    pg.label = "Postgres";
    pg.bind_port = 5432;
    pg.remote_host = "db";
    pg.remote_port = 5432;
    EXPECT_TRUE(tunnel_matches_query("127.0.0.1:5432", pg));
    EXPECT_FALSE(tunnel_matches_query("socks", pg));
    // The remote host and port are still set, but a dynamic forward has no fixed target, so the
    // route and the search use SOCKS in their place.
    pg.kind = vault::ForwardKind::Dynamic;
    EXPECT_TRUE(tunnel_matches_query("socks", pg));
    EXPECT_EQ(tunnel_route(pg), "127.0.0.1:5432 \u2192 SOCKS");
    vault::KnownHost kh{"github.com", "ssh-ed25519", "AAAAsecret", "SHA256:abc", std::nullopt};
    // The query is in lower case and the fingerprint starts with "SHA256", so case is ignored.
    EXPECT_TRUE(known_host_matches_query("github sha256:abc", kh));
    EXPECT_FALSE(known_host_matches_query("aaaasecret", kh)) << "the public key is not searched";
    // The second argument holds positions, not values. Position 7 lies past the end and is
    // skipped.
    EXPECT_EQ(keep_chosen_entries(std::vector<int>{10, 11, 12}, {0, 2, 7}), (std::vector<int>{10, 12}));
}

TEST(HostForm, FillAndCommitMapping) {
    vault::Host h = empty_host(30);
    // The texts are addressed by position: 0 is the label, 1 the address, 2 the port, 4 the
    // password, 5 the environment, 6 the keepalive, 7 the tags and 8 the notes. The failures of
    // validate_host_form carry the same numbers, so a field that moves changes both.
    HostFormTexts t = host_form_texts(h);
    EXPECT_EQ(t[2], "") << "port 22 shows empty";
    EXPECT_EQ(t[6], "30");
    t = {" web ", " 10.0.0.12 ", " +2222 ", " root ", " pw ", "A=1, B = two", "", "web,prod,,web\nlinux ", " n "};
    EXPECT_TRUE(validate_host_form(t).empty());
    // Builds a host from h and the texts and returns it. The calls further down start from the
    // same h again, with other texts.
    const vault::Host b = host_from_form(h, t);
    EXPECT_EQ(b.label, "web");
    EXPECT_EQ(b.address, "10.0.0.12");
    EXPECT_EQ(b.port, 2222);
    EXPECT_EQ(b.password, " pw ") << "passwords are kept as typed";
    EXPECT_EQ(b.env, (vault::EnvList{{"A", "1"}, {"B", "two"}}));
    // The host came with 30 and the field was emptied. Blank means 0 here, not "keep the old
    // value".
    EXPECT_EQ(b.keepalive_secs, 0u);
    // Empty pieces are dropped, but the repeated "web" stays: the list is split and trimmed, not
    // made unique.
    EXPECT_EQ(b.tags, (std::vector<std::string>{"web", "prod", "web", "linux"}));
    EXPECT_EQ(b.notes, " n ");
    // Going back to texts gives the tidy form and not what was typed: " +2222 " returns as "2222"
    // and "B = two" as "B=two".
    const HostFormTexts back = host_form_texts(b);
    EXPECT_EQ(back[2], "2222");
    EXPECT_EQ(back[5], "A=1, B=two");
    EXPECT_EQ(back[7], "web, prod, web, linux");
    t[2] = "";
    t[4] = "";
    EXPECT_EQ(host_from_form(h, t).port, 22);
    // An empty field gives a host without a password, which is not the same as one whose password
    // is an empty text.
    EXPECT_FALSE(host_from_form(h, t).password);
    t[1] = "";
    t[2] = "0";
    t[6] = "3601";
    // All the failures are reported, not just the first, and in the order of the fields.
    const auto failed = validate_host_form(t);
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed[0], (std::pair<std::size_t, std::string>{1, "Enter an address."}));
    EXPECT_EQ(failed[1], (std::pair<std::size_t, std::string>{2, "Use a port from 1 to 65535."}));
    EXPECT_EQ(failed[2], (std::pair<std::size_t, std::string>{6, "Use 0 to 3600 seconds."}));
}

// A list field shows every item ", "-joined, an empty one (a tag or a variable without name and value) keeping
// its separators wherever it stands.
TEST(HostForm, ListFieldsJoinEveryItem) {
    using Tags = std::vector<std::string>;
    const struct {
        Tags tags;
        std::string text;
    } tags[] = {
        {{}, ""}, {{"a"}, "a"}, {{"a", "b"}, "a, b"}, {{"", "b"}, ", b"}, {{"a", ""}, "a, "}, {{"", ""}, ", "},
        {{"a", "", "c"}, "a, , c"},
    };
    vault::Host h = empty_host(30);
    for (const auto& c : tags) {
        h.tags = c.tags;
        EXPECT_EQ(host_form_texts(h)[7], c.text) << ::testing::PrintToString(c.tags);
    }
    const struct {
        vault::EnvList env;
        std::string text;
    } envs[] = {
        {{}, ""}, {{{"A", "1"}}, "A=1"}, {{{"A", ""}, {"B", "x=y"}}, "A=, B=x=y"}, {{{"", ""}, {"B", "2"}}, "=, B=2"},
    };
    for (const auto& c : envs) {
        h.env = c.env;
        EXPECT_EQ(host_form_texts(h)[5], c.text) << c.text;
    }
    // The pair without name and value still yields its equals sign, so the result has as many
    // texts as the list has entries.
    EXPECT_EQ(env_entry_texts({{"A", "1"}, {"", ""}, {"B", "two"}}), (std::vector<std::string>{"A=1", "=", "B=two"}));
}

// The tests share a vault with an account, a window that shows the whole form, and the notices
// raised so far. Input goes through focus and key presses. Saving needs the test clock to move or
// an explicit commit, and wait_saved() then lets the write finish.
class HostEditorTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 1700});  // the whole editor without scrolling
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    // Types into the input as the keyboard does, so the change handler runs.
    void type_into(SshField f, std::string_view text) {
        // Focus is set inside an update and the keys are sent after it. Selecting all and deleting
        // first makes the text replace what was in the field.
        act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>&) {
            s.input(f).read().focus_handle().focus(window);
            return 0;
        });
        w->press("ctrl-a backspace");
        w->type_text(text);
    }
    // Reads the vault itself and not the workspace's list, so it shows what has really been
    // stored. The copies it returns can be compared with a later call.
    std::vector<std::pair<vault::Uuid, vault::LocalItem>> hosts() {
        std::vector<std::pair<vault::Uuid, vault::LocalItem>> out;
        for (auto& [id, item] : read().vault->items())
            if (std::holds_alternative<vault::Host>(item.item)) out.emplace_back(id, item);
        return out;
    }
    // Waits only while a write is under way. If none has started it returns at once, so the
    // autosave pause has to be passed, or a commit made, before the call.
    void wait_saved() {
        ASSERT_TRUE(t->run_until([&] { return !std::holds_alternative<HostSaving>(read().save_status); },
                                 std::chrono::seconds(30)));
        redraw();
    }
    std::vector<std::string> toasts;
    gui::Subscription sub;
};

TEST_F(HostEditorTest, NewHostIsStoredOnceItHasAnAddress) {
    w->click("hosts-new");
    settle();
    ASSERT_TRUE(read().host_draft);
    EXPECT_EQ(w->text("editor-title").value_or(""), "New host");
    EXPECT_FALSE(w->find("editor-more"));
    EXPECT_FALSE(w->has_text("Enter an address.")) << "quiet until typed into";
    w->click("editor-connect");
    // The click must leave the draft as it was: still open and still without an id.
    EXPECT_TRUE(read().host_draft && !read().host_draft->host_id) << "Connect is disabled";

    type_into(SshField::HostLabel, "  ");
    // 500 ms is longer than the autosave pause, so a store that was going to happen would have
    // started by now.
    t->advance(milliseconds(500));
    redraw();
    EXPECT_FALSE(w->has_text("Enter an address.")) << "typing into the label leaves the blank address quiet";
    EXPECT_TRUE(hosts().empty()) << "a host without address is never stored";
    EXPECT_EQ(w->text("editor-title").value_or(""), "New host") << "a label of spaces counts as blank";

    type_into(SshField::HostAddress, "web host");
    redraw();
    EXPECT_TRUE(w->has_text("Use a hostname or IP address.")) << "typed into, the address speaks at once";
    EXPECT_FALSE(w->has_text("Enter an address."));

    type_into(SshField::HostAddress, "10.0.0.12");
    EXPECT_EQ(w->text("editor-title").value_or(""), "10.0.0.12");
    EXPECT_TRUE(hosts().empty()) << "the autosave waits for a pause";
    // The editor waits on the test clock, so the pause is skipped by advancing it. At 460 ms the
    // pause has to be over.
    t->advance(milliseconds(460));
    wait_saved();
    ASSERT_EQ(hosts().size(), 1u) << "four keystrokes of a burst, one store";
    // Revision 1 shows that the item was written once and not updated again for later keys.
    EXPECT_EQ(hosts()[0].second.revision, 1u);
    // The new id has to reach the draft. Without it the next commit would create a second host
    // instead of updating this one.
    EXPECT_EQ(read().host_draft->host_id, hosts()[0].first);
    EXPECT_EQ(read().selected_host, hosts()[0].first);
    EXPECT_TRUE(w->find("editor-more"));
    EXPECT_TRUE(w->find("editor-saved"));
    t->advance(milliseconds(1600));
    redraw();
    EXPECT_FALSE(w->find("editor-saved")) << "the check goes after 1.5 s";

    type_into(SshField::HostPort, "2222");
    // Enter commits at once: the clock is not advanced before the wait.
    w->press("enter");
    wait_saved();
    ASSERT_EQ(hosts().size(), 1u) << "later commits update the same item";
    EXPECT_EQ(std::get<vault::Host>(hosts()[0].second.item).port, 2222);
    EXPECT_TRUE(toasts.empty());
}

// Enter submits the editor: a new host, typed into or not, then shows why it can't be stored; the next new
// host starts quiet again.
TEST_F(HostEditorTest, EnterOnANewHostSaysWhatItLacks) {
    w->click("hosts-new");
    settle();
    ASSERT_TRUE(read().host_draft);
    // Enter only reaches the editor if one of its inputs has the focus, and a new draft puts it in
    // the label.
    ASSERT_TRUE(read().input(SshField::HostLabel).read().focus_handle().is_focused(w->window()));
    EXPECT_FALSE(w->has_text("Enter an address."));
    EXPECT_TRUE(w->press("enter"));
    redraw();
    EXPECT_TRUE(w->has_text("Enter an address.")) << "the submitted form shows its blank address";
    // Moves past the autosave pause too, so neither the Enter nor the delay may have stored
    // anything.
    t->advance(milliseconds(500));
    settle();
    EXPECT_TRUE(hosts().empty());
    EXPECT_TRUE(toasts.empty()) << "the message stands under the field, not in a toast";

    w->click("hosts-new");
    settle();
    EXPECT_FALSE(w->has_text("Enter an address.")) << "a new draft is not submitted yet";
    // The label is now filled in and the address still blank, so the message comes from the submit
    // and not from typing into the address.
    type_into(SshField::HostLabel, "web");
    EXPECT_TRUE(w->press("enter"));
    redraw();
    EXPECT_TRUE(w->has_text("Enter an address."));
    EXPECT_TRUE(hosts().empty());

    w->click("hosts-new");
    settle();
    EXPECT_FALSE(w->has_text("Enter an address.")) << "a new draft starts untouched";
}

TEST_F(HostEditorTest, BadInputOnAStoredHostKeepsTheItem) {
    vault::Uuid id;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        vault::Host h = empty_host(30);
        h.label = "web";
        h.address = "10.0.0.1";
        // Stored directly through the vault and then selected, so the editor opens on an item that
        // already has an id.
        id = *s.vault->save_item_blocking(std::nullopt, s.vault->vaults()[0].id, h);
        s.reload_from_vault();
        s.select_host(id, cx);
        return 0;
    });
    settle();
    EXPECT_EQ(read().field_text(SshField::HostPort), "");
    EXPECT_EQ(read().field_text(SshField::HostKeepalive), "30");
    // A copy of the stored items taken before the edit. Comparing them whole also covers fields
    // that the test does not name.
    const auto before = hosts();
    type_into(SshField::HostPort, "0");
    t->advance(milliseconds(500));
    redraw();
    EXPECT_TRUE(w->has_text("Use a port from 1 to 65535."));
    EXPECT_EQ(hosts(), before) << "the item is unchanged";
    EXPECT_TRUE(toasts.empty());
    w->click("editor-close");
    EXPECT_FALSE(read().host_draft);
    EXPECT_EQ(hosts(), before) << "closing with a failing check stores nothing";

    // An unchanged commit stores nothing; a switch commits at once.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.select_host(id, cx);
        return 0;
    });
    settle();
    w->press("enter");
    EXPECT_EQ(hosts(), before);
    // A switch has no typing to wait for, so its change is saved without moving the clock.
    w->click("host-agent-row");
    wait_saved();
    EXPECT_TRUE(std::get<vault::Host>(hosts()[0].second.item).agent_forwarding);
    type_into(SshField::HostLabel, "web-2");
    // The label is still within the autosave pause when the editor is closed, so closing has to
    // commit it or the edit would be lost.
    w->click("editor-close");
    wait_saved();
    EXPECT_EQ(std::get<vault::Host>(hosts()[0].second.item).label, "web-2") << "closing commits the last edit";
}

TEST_F(HostEditorTest, EachBadFieldShowsItsMessageAndStoresNothing) {
    const struct {
        SshField field;
        const char* text;
        const char* message;
    } bad[] = {
        {SshField::HostPort, "70000", "Use a port from 1 to 65535."},
        {SshField::HostPort, "0", "Use a port from 1 to 65535."},
        {SshField::HostEnv, "A", "Write A as NAME=value."},
    };
    // Each row gets a host of its own, so text left over from one row can't affect the next.
    for (const auto& b : bad) {
        vault::Uuid id;
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            vault::Host h = empty_host(30);
            h.label = std::string("web-") + b.text;
            h.address = "10.0.0.1";
            id = *s.vault->save_item_blocking(std::nullopt, s.vault->vaults()[0].id, h);
            s.reload_from_vault();
            s.select_host(id, cx);
            return 0;
        });
        settle();
        // One stored state is checked against all three ways to commit: the autosave pause, Enter
        // and closing the editor.
        const auto before = hosts();
        type_into(b.field, b.text);
        t->advance(milliseconds(500));
        redraw();
        EXPECT_TRUE(w->has_text(b.message)) << b.text;
        w->press("enter");
        t->advance(milliseconds(500));
        settle();
        EXPECT_EQ(hosts(), before) << b.text;
        w->click("editor-close");
        settle();
        EXPECT_EQ(hosts(), before) << b.text;
    }
    EXPECT_TRUE(toasts.empty());
}

// Needs neither an account nor the editor's helpers, so it uses the base fixture and collects the
// notices itself.
TEST_F(SshWorkspaceTest, NewHostWithoutAVaultSaysSoAndOpensNothing) {
    open({1440, 900});
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        // Dropping the vault and asking for a host happen in the same update, so nothing can react
        // to the loss in between.
        s.vault.reset();
        s.new_host(window, cx);
        return 0;
    });
    settle();
    EXPECT_EQ(toasts, std::vector<std::string>{"New host failed: no vault to save into"});
    EXPECT_FALSE(read().host_draft);
}

// A vault task reports its failure by its label: at once without a vault, and as cancelled when the operation
// ends without a result.
TEST_F(SshWorkspaceTest, VaultTasksReportByTheirLabel) {
    open({1440, 900});
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        // The operation throws and so leaves no Status behind. The notice then reads as cancelled
        // and does not show the text of the exception. The task ends outside this call, hence the
        // wait below.
        s.run_vault_task("Saving the snippet", std::nullopt,
                         [](vault::Vault&) -> Status { throw std::runtime_error("lost"); }, cx);
        return 0;
    });
    ASSERT_TRUE(t->run_until([&] { return !toasts.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(toasts, std::vector<std::string>{"Saving the snippet failed: the task was cancelled"});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.vault.reset();
        // This operation would succeed if it ran. The failure can therefore only come from the
        // check for an open vault.
        s.run_vault_task("Saving the snippet", std::nullopt, [](vault::Vault&) -> Status { return {}; }, cx);
        return 0;
    });
    ASSERT_EQ(toasts.size(), 2u) << "at once, inside the call";
    EXPECT_EQ(toasts[1], "Saving the snippet failed: the vault isn't open");
}

TEST_F(HostEditorTest, PickersAndTiles) {
    vault::Uuid a, b, ident;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        const vault::Uuid v = s.vault->vaults()[0].id;
        vault::Host h = empty_host(0);
        h.label = "a";
        h.address = "a.example.com";
        a = *s.vault->save_item_blocking(std::nullopt, v, h);
        // The same object is stored again under a new id, now without a label, to serve as the
        // jump host to pick.
        h.label = "";
        h.address = "b.example.com";
        b = *s.vault->save_item_blocking(std::nullopt, v, h);
        ident = *s.vault->save_item_blocking(std::nullopt, v, vault::Identity{"Deploy", "deploy", "pw", std::nullopt});
        s.reload_from_vault();
        s.select_host(a, cx);
        return 0;
    });
    settle();
    w->click("dd-HostJump");
    settle();
    EXPECT_TRUE(w->find("HostJump-none"));
    EXPECT_TRUE(w->has_text("b.example.com")) << "a blank label shows the address";
    // Rows are numbered by entry: the host being edited is not offered, so b is the only one.
    EXPECT_FALSE(w->find("HostJump-1")) << "the host being edited is not offered";
    // The text of a row is its title and its second line run together. With no label and no user
    // both are the bare address, which is why it appears twice.
    EXPECT_EQ(w->text("HostJump-0"), "b.example.comb.example.com") << "no user: no at sign";
    w->click("HostJump-0");
    wait_saved();
    EXPECT_FALSE(read().dropdown);
    // Reads host a from the vault again on each call. If it were gone, the default host returned
    // would fail the checks that expect a value.
    auto stored = [&] {
        for (auto& [id, item] : hosts())
            if (id == a) return std::get<vault::Host>(item.item);
        return vault::Host{};
    };
    // The jump host is stored as the id of the other item, not as its address.
    EXPECT_EQ(stored().jump_host, b);
    EXPECT_TRUE(w->has_text("b.example.com"));

    w->click("dd-HostIdentity");
    settle();
    EXPECT_TRUE(w->has_text("deploy \u00b7 password"));
    w->click("HostIdentity-0");
    wait_saved();
    EXPECT_EQ(stored().identity, ident);

    // A preset fills in the icon and the colour together.
    w->click("host-preset-os-ubuntu");
    wait_saved();
    EXPECT_EQ(stored().icon, "os-ubuntu");
    EXPECT_EQ(stored().color, "#e95420");
    // The first click sets this colour in place of the preset's. The wait after it lets that write
    // end before the second click takes the colour away.
    w->click("host-color-#16a34a");
    wait_saved();
    w->click("host-color-#16a34a");
    wait_saved();
    EXPECT_FALSE(stored().color) << "a second click clears the colour";
    // This tile stands for having no icon of one's own, so the stored value becomes empty.
    w->click("host-icon-os");
    wait_saved();
    EXPECT_FALSE(stored().icon);
}

// A dropdown whose menu does not fit under its trigger opens above it, so the second click on the trigger
// closes the menu and picks nothing.
TEST_F(HostEditorTest, AMenuNearTheWindowBottomOpensAboveItsTrigger) {
    vault::Uuid host;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        const vault::Uuid v = s.vault->vaults()[0].id;
        // Three keys give the menu enough rows to be taller than the 80 px that the window will
        // leave below the trigger.
        for (const char* label : {"ci-deploy", "laptop", "backup"}) {
            vault::SshKey k;
            k.label = label;
            EXPECT_TRUE(s.vault->save_item_blocking(std::nullopt, v, k));
        }
        vault::Host h = empty_host(0);
        h.label = "beta";
        h.address = "beta.example.com";
        host = *s.vault->save_item_blocking(std::nullopt, v, h);
        s.reload_from_vault();
        s.select_host(host, cx);
        return 0;
    });
    settle();
    // The trigger is measured in the tall window to work out where the new bottom edge goes, and
    // measured again after the resize because the layout may have moved it.
    const auto at_full = w->bounds("dd-HostKey");
    ASSERT_TRUE(at_full);
    w->resize({1440, at_full->bottom() + 80});
    settle();
    const auto trigger = w->bounds("dd-HostKey");
    ASSERT_TRUE(trigger);
    w->click("dd-HostKey");
    settle();
    ASSERT_TRUE(read().dropdown);
    const auto panel = w->bounds("ssh-dd-HostKey");
    ASSERT_TRUE(panel);
    EXPECT_LE(panel->bottom(), trigger->top()) << "above the trigger, clear of it";
    // Opening upwards must not push the panel out at the top either: 8 px stay free.
    EXPECT_GE(panel->top(), 8.f);

    // This clicks the trigger's place again. A panel lying over it would take the click and pick a
    // key.
    w->click("dd-HostKey");
    settle();
    EXPECT_FALSE(read().dropdown) << "the second click closes the menu";
    EXPECT_FALSE(w->find("ssh-dd-HostKey"));
    for (auto& [id, item] : hosts()) {
        if (id == host) {
            EXPECT_FALSE(std::get<vault::Host>(item.item).key) << "no key was picked";
        }
    }
    EXPECT_TRUE(toasts.empty());
}

TEST_F(HostEditorTest, EscapeOrder) {
    w->click("hosts-new");
    settle();
    w->click("dd-HostGroup");
    settle();
    ASSERT_TRUE(read().dropdown);
    // The three calls run in one update. Each closes just the topmost thing: first the dropdown,
    // then the editor, and with nothing left the call returns false.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(s.dismiss_topmost(window, cx));
        EXPECT_FALSE(s.dropdown);
        EXPECT_TRUE(s.host_draft);
        EXPECT_TRUE(s.dismiss_topmost(window, cx));
        EXPECT_FALSE(s.host_draft);
        // The closed draft is kept so that the column still has something to show while it slides
        // out.
        EXPECT_TRUE(s.closed_editor_draft);
        EXPECT_FALSE(s.dismiss_topmost(window, cx));
        return 0;
    });
    settle();
    EXPECT_FALSE(w->find("ssh-editor")) << "the column has slid out";
}

// A new host's first write is still running when the editor goes on: the result reaches only the draft it was
// made for, and what is committed meanwhile lands on the one item that write made.
TEST_F(HostEditorTest, ANewHostIsStoredOnceAndOnlyAsItself) {
    // Maps address to label, so one comparison covers both which hosts exist and what they are
    // called.
    auto labels = [&] {
        std::map<std::string, std::string> out;  // address -> label
        for (auto& [id, item] : hosts()) {
            const auto& h = std::get<vault::Host>(item.item);
            out[h.address] = h.label;
        }
        return out;
    };
    // Waits for at least n hosts and for no write to be under way. With n = 0 it only waits for
    // the write to end.
    auto settled = [&](std::size_t n) {
        return t->run_until(
            [&] { return hosts().size() >= n && !std::holds_alternative<HostSaving>(read().save_status); },
            std::chrono::seconds(30));
    };
    const struct {
        const char* name;
        // Runs in one update, so no write ends in between.
        std::function<void(SshWorkspace&, Window&, Context<SshWorkspace>&)> steps;
        std::map<std::string, std::string> stored;
        bool second_draft_stored;  // the editor ends on another new host that has no id
    } cases[] = {
        {"edited while its first write runs",
         [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
             // The second commit comes before the first write has returned an id. It has to wait
             // for that id, or the vault would end up with two hosts at 10.0.0.1.
             s.new_host(w, cx);
             s.set_field_text(SshField::HostAddress, "10.0.0.1", cx);
             s.save_host_editor(cx);
             s.set_field_text(SshField::HostLabel, "web", cx);
             s.save_host_editor(cx);
         },
         {{"10.0.0.1", "web"}}, false},
        {"another new host opened while it is written",
         [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
             // The result of the first write arrives when the editor already shows another draft,
             // which must not take over its id.
             s.new_host(w, cx);
             s.set_field_text(SshField::HostAddress, "10.0.0.2", cx);
             s.save_host_editor(cx);
             s.new_host(w, cx);
         },
         {{"10.0.0.2", ""}}, true},
        {"edited, then the editor closed, while it is written",
         [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
             // No draft is open any more when the write ends, but the label committed by closing
             // still has to reach the stored item.
             s.new_host(w, cx);
             s.set_field_text(SshField::HostAddress, "10.0.0.3", cx);
             s.save_host_editor(cx);
             s.set_field_text(SshField::HostLabel, "db", cx);
             s.close_host_editor(cx);
         },
         {{"10.0.0.3", "db"}}, false},
    };
    for (const auto& c : cases) {
        act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            // Removes the hosts of the case before, because the map compared below has to hold
            // this case's hosts and no others.
            for (auto& [id, item] : s.vault->items())
                if (std::holds_alternative<vault::Host>(item.item)) {
                    EXPECT_TRUE(s.vault->delete_item_blocking(id));
                }
            s.reload_from_vault();
            c.steps(s, w, cx);
            return 0;
        });
        ASSERT_TRUE(settled(1)) << c.name;
        // The second write of a case, when there is one, ends too.
        t->run_until([&] { return labels() == c.stored; }, std::chrono::seconds(30));
        // The wait above may run out without a result. This comparison then fails and prints both
        // maps.
        EXPECT_EQ(labels(), c.stored) << c.name;
        if (c.second_draft_stored) {
            ASSERT_TRUE(read().host_draft) << c.name;
            EXPECT_FALSE(read().host_draft->host_id) << c.name << ": the other new host is not the stored one";
            settle();
            type_into(SshField::HostAddress, "10.0.0.9");
            t->advance(milliseconds(460));
            ASSERT_TRUE(settled(2)) << c.name;
            EXPECT_EQ(labels(), (std::map<std::string, std::string>{{"10.0.0.2", ""}, {"10.0.0.9", ""}})) << c.name;
        }
        // The message is put together only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(toasts.empty()) << c.name << ": " << toasts.front();
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.close_host_editor(cx);
            return 0;
        });
        // Closing may start a write of its own. It has to end before the next case clears the
        // vault.
        settled(0);
    }
}

// The editor's "Connect" opens the stored host in a terminal on the real sshd; "editor-more" opens the host's
// menu beside the button.
TEST_F(HostEditorTest, ConnectAndMoreActOnTheStoredHost) {
    ssh::test::Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    const vault::Uuid host = host_on_sshd(sshd, "loop");
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.select_host(host, cx);
        return 0;
    });
    settle();
    // Measured before the click, since the menu's position is worked out from the button's centre:
    // 200 px to the left and 10 px below it.
    const auto more = *w->bounds("editor-more");
    w->click("editor-more");
    ASSERT_TRUE(read().host_menu);
    EXPECT_EQ(read().host_menu->host, host);
    EXPECT_NEAR(read().host_menu->at.x, more.origin.x + more.size.width / 2 - 200, 1.0f);
    EXPECT_NEAR(read().host_menu->at.y, more.origin.y + more.size.height / 2 + 10, 1.0f);
    EXPECT_TRUE(w->find("hctx-connect")) << "the host's menu is drawn";
    // The menu has to go first, as its backdrop would take the click meant for Connect.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) { return s.dismiss_topmost(window, cx); });
    settle();
    w->click("editor-connect");
    // The tab exists and the page has changed as soon as the click returns. The connection itself
    // takes longer, hence the wait below, which shows the tab's status text if it runs out.
    ASSERT_EQ(read().terminal_tabs.size(), 1u);
    EXPECT_EQ(read().terminal_tabs[0].host_id, host);
    EXPECT_EQ(read().view, SshView::Terminal);
    ASSERT_TRUE(t->run_until(
        [&] { return read().terminal_tabs[0].status.kind == TabStatus::Kind::Connected; }, std::chrono::seconds(30)))
        << read().terminal_tabs[0].status.text;
}

}  // namespace
}  // namespace kelmo::app::test
