// Text typed key by key into the SSH sheets reaches the vault as typed: the
// sheet's card takes Space and Enter for itself only while it holds the focus,
// never while one of its inputs does.
#include <gtest/gtest.h>

#include <functional>

#include "app/ssh/snippets/snippets_page.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
using vault::Uuid;

// Opens each sheet of a table, types into its inputs key by key, confirms, and waits until the
// vault holds the text with its spaces. The fixture prepares a window with a local account and
// collects notices. Typing goes through the focused input, so a card that grabbed Space or Enter
// would show up as a missing character or an early submit. Results are read from the workspace's
// item copy, which follows a save with a delay, hence the waiting.
class SheetTypingTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        // Subscribed only after the account exists, so the list holds notices from the sheets
        // under test; `sub` keeps the subscription alive.
        sub = collect_notices(toasts);
        settle();
    }
    // Focuses the input and types into it one key at a time.
    void type_into(SshField f, std::string_view text) {
        act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>&) {
            s.input(f).read().focus_handle().focus(window);
            return 0;
        });
        // Sends key events to whatever has the focus, so the focus must be set first. Setting the
        // field's text directly would bypass the path under test.
        w->type_text(text);
        redraw();
    }
    template <class T>
    std::vector<T> stored() {
        // Filters by the type held in each item's variant and returns copies, so the result stays
        // valid when the workspace reloads.
        std::vector<T> out;
        for (const auto& [id, item] : read().items)
            if (const auto* v = std::get_if<T>(&item.item)) out.push_back(*v);
        return out;
    }

    std::vector<std::string> toasts;
    // Declared after `toasts` and therefore destroyed before it: the subscription ends while the
    // list it writes to still exists.
    Subscription sub;
};

TEST_F(SheetTypingTest, SpacesTypedIntoSheetInputsAreStored) {
    vault::Host h;
    h.label = "db-host";
    h.address = "10.0.3.5";
    const Uuid host = save(h);
    settle();

    // One row per sheet: how to open it, what to type, an optional pick, and the test for the
    // stored result. An empty `choose` is skipped in the loop.
    struct Case {
        const char* name;
        std::function<void(SshWorkspace&, Window&, Context<SshWorkspace>&)> open;
        std::vector<std::pair<SshField, const char*>> typed;
        std::function<void()> choose;  // dropdown picks a sheet needs
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {"snippet",
         [](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) { open_snippet_sheet(s, std::nullopt, win, cx); },
         {{SshField::SnippetName, "my snippet"}, {SshField::SnippetCommand, "touch /tmp/my dir"}},
         {},
         [&] {
             // Both fields contain spaces, so label and script must match in the same item.
             for (const auto& v : stored<vault::Snippet>())
                 if (v.label == "my snippet" && v.script == "touch /tmp/my dir") return true;
             return false;
         }},
        {"tunnel",
         [](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) { open_tunnel_sheet(s, std::nullopt, win, cx); },
         {{SshField::TunnelName, "my tun"},
          {SshField::TunnelLocalPort, "15432"},
          {SshField::TunnelTargetHost, "127.0.0.1"},
          {SshField::TunnelTargetPort, "5432"}},
         [&] {
             // The rows exist only after the panel has been drawn, so a redraw must come between
             // the two clicks. The row's id is built from the id of the saved host.
             w->click("dd-ForwardHost");
             redraw();
             w->click("fh-" + host.text());
             redraw();
         },
         [&] {
             for (const auto& v : stored<vault::PortForward>())
                 if (v.label == "my tun") return true;
             return false;
         }},
        {"generated key",
         [](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
             s.open_sheet(OpenSheet{SshSheet::GenerateKey}, win, cx);
         },
         {{SshField::KeyName, "my key"}, {SshField::KeyPassphrase, " two words "}},
         {},
         [&] {
             // The spaces at both ends must survive too: a passphrase is stored untrimmed, as a
             // changed one would no longer unlock the key.
             for (const auto& v : stored<vault::SshKey>())
                 if (v.label == "my key" && v.passphrase == std::optional<std::string>(" two words ")) return true;
             return false;
         }},
        {"identity",
         [](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
             s.open_sheet(OpenSheet{SshSheet::Identity}, win, cx);
         },
         {{SshField::IdentityName, "my id"}, {SshField::IdentityUser, "deploy"}, {SshField::IdentityPassword, "pass word"}},
         {},
         [&] {
             for (const auto& v : stored<vault::Identity>())
                 if (v.label == "my id" && v.password == std::optional<std::string>("pass word")) return true;
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            c.open(s, win, cx);
            return 0;
        });
        settle();
        ASSERT_TRUE(read().sheet);
        for (const auto& [field, text] : c.typed) {
            type_into(field, text);
            // Checked before submitting, to tell a lost key press from a fault in saving.
            EXPECT_EQ(read().field_text(field), text);
        }
        if (c.choose) c.choose();
        w->click("ssh-modal-primary");
        // Saving runs in the background. On a timeout the last notice is printed, which usually
        // names the reason.
        EXPECT_TRUE(t->run_until(c.stored, 30s)) << (toasts.empty() ? "" : toasts.back());
        // Lets the closed sheet fade out before the next row opens its own.
        settle();
    }
}

}  // namespace
}  // namespace kelmo::app::test
