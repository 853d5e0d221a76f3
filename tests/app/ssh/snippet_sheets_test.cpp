// The snippet sheet and the snippet runner over a real local vault.
#include <gtest/gtest.h>

#include "app/ssh/snippets/snippets_page.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;

// Runs the snippet form and the snippet runner against a vault with a local account, which SetUp
// creates before each test. Items reach the vault either through the form or through save(), which
// bypasses it, and the workspace then reloads so that its item list and sheets see them. Text goes
// into fields through type(), and results are read from the drawn window, the workspace state and
// the stored items. Notices raised along the way are collected in toasts, so a test can also show
// that none appeared.
class SnippetSheetsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        // Subscribed after the account exists, so the list starts with whatever the test itself
        // causes. The callback receives an untyped pointer; the cast relies on the SshNotice type
        // id given in the same call.
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    // Sets the whole text at once instead of sending keys, then redraws so that messages and the
    // confirm button match the new text.
    void type(SshField f, const std::string& text) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.set_field_text(f, text, cx);
            return 0;
        });
        redraw();
    }
    // Stores a new item in the workspace's target vault and returns its id. A failed save is
    // recorded as a test failure and gives an empty id, so the test carries on.
    vault::Uuid save(vault::VaultItem item) {
        auto id = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            auto saved = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), item);
            EXPECT_TRUE(saved);
            s.reload_from_vault();
            return saved ? *saved : vault::Uuid{};
        });
        settle();
        return id;
    }
    // Reads the state from the button's look: a plain colour with more than half opacity counts as
    // enabled. A missing button, no background or a fill of another kind reads as disabled.
    bool primary_enabled() {
        const auto b = w->find("ssh-modal-primary");
        const auto* fill = b && b->background ? std::get_if<Hsla>(&*b->background) : nullptr;
        return fill && fill->a > 0.5f;
    }
    std::vector<std::string> toasts;
    // Declared after toasts, so it is destroyed before the vector its callback appends to.
    gui::Subscription sub;
};

TEST_F(SnippetSheetsTest, FormLabelsChecksAndConfirmState) {
    act([](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        open_snippet_sheet(s, std::nullopt, window, cx);
        return 0;
    });
    settle();
    EXPECT_TRUE(w->has_text("New snippet"));
    EXPECT_EQ(w->text("ssh-modal-primary"), "Create");
    for (const char* label : {"Label", "Script", "Tags"}) EXPECT_TRUE(w->has_text(label)) << label;
    EXPECT_FALSE(primary_enabled());
    // A label alone is not enough; the button needs a script as well.
    type(SshField::SnippetName, "logs");
    EXPECT_FALSE(primary_enabled());
    type(SshField::SnippetCommand, "   ");
    EXPECT_FALSE(primary_enabled()) << "a script of spaces is blank";
    // Enter on the blank script: its message, the sheet kept, no toast.
    w->press("enter");
    redraw();
    EXPECT_TRUE(w->has_text("Enter a command."));
    // Only the field at fault gets a message, as the label was already filled in.
    EXPECT_FALSE(w->has_text("Enter a label."));
    EXPECT_TRUE(read().sheet);
    // The leading spaces and the line break are deliberate: the blank check may ignore spaces, but
    // the stored script must keep them.
    type(SshField::SnippetCommand, "  journalctl -f\n  --unit nginx");
    EXPECT_FALSE(w->has_text("Enter a command."));
    EXPECT_TRUE(primary_enabled());
    w->click("ssh-modal-primary");
    // The snippet may not be in the item list right after the click, so the test pumps the app
    // until it appears, for at most 30 seconds.
    ASSERT_TRUE(t->run_until(
        [&] {
            for (const auto& [id, item] : read().items)
                if (std::holds_alternative<vault::Snippet>(item.item)) return true;
            return false;
        },
        std::chrono::seconds(30)));
    settle();
    vault::Uuid id;
    // Exactly one snippet can exist here, so the loop finds the one just created and keeps its id
    // for the editing checks below.
    for (const auto& [i, item] : read().items)
        if (const auto* s = std::get_if<vault::Snippet>(&item.item)) {
            id = i;
            EXPECT_EQ(s->script, "  journalctl -f\n  --unit nginx") << "the script is stored as typed";
            EXPECT_TRUE(s->tags.empty());
        }
    EXPECT_TRUE(toasts.empty());

    // Editing: the stored tags joined in order, the edit title and label.
    const vault::Uuid tagged = save(vault::Snippet{"tail", "tail -f x", {"web", "db"}});
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        open_snippet_sheet(s, tagged, window, cx);
        return 0;
    });
    settle();
    EXPECT_TRUE(w->has_text("Edit snippet"));
    EXPECT_EQ(w->text("ssh-modal-primary"), "Save");
    EXPECT_EQ(read().field_text(SshField::SnippetTags), "web, db");
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        // Opened straight after a tagged snippet: the field must be emptied, or "web, db" would
        // carry over to a snippet without tags.
        open_snippet_sheet(s, id, window, cx);
        return 0;
    });
    EXPECT_EQ(read().field_text(SshField::SnippetTags), "");
    // An empty first tag (stored by another client) keeps its separator: the field shows every stored tag.
    const vault::Uuid blank_first = save(vault::Snippet{"df", "df -h", {"", "db"}});
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        open_snippet_sheet(s, blank_first, window, cx);
        return 0;
    });
    EXPECT_EQ(read().field_text(SshField::SnippetTags), ", db");
}

TEST_F(SnippetSheetsTest, RunnerListsLiveTabsThenHostsAndRunsTheScript) {
    const vault::Uuid snippet = save(vault::Snippet{"uptime", "uptime", {}});
    auto open_runner = [&] {
        act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            // Opens the sheet directly with the snippet's id, the item the runner works on.
            s.open_sheet(OpenSheet{SshSheet::RunSnippet, snippet}, window, cx);
            return 0;
        });
        settle();
    };
    // With no host and no connected tab there is nothing to run on, so the sheet offers a hint and
    // a cancel button but no confirm button.
    open_runner();
    EXPECT_TRUE(w->has_text("Run uptime"));
    EXPECT_TRUE(w->has_text("Add a host first."));
    EXPECT_FALSE(w->find("ssh-modal-primary"));
    EXPECT_TRUE(w->find("ssh-modal-cancel"));

    vault::Host a, b, c;
    // Names ending in .invalid are reserved and do not resolve, and the first host points at the
    // local machine, so the test needs no outside server. The second host's label is only spaces,
    // so its row has to show the address.
    a.label = "alpha", a.address = "127.0.0.1", a.port = 1, a.color = "#3B6FF5";
    b.label = "  ", b.address = "beta.invalid";
    c.label = "gamma", c.address = "gamma.invalid";
    const vault::Uuid ha = save(a), hb = save(b), hc = save(c);
    const auto tabs = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < 3; ++i) ids.push_back(s.new_terminal(std::nullopt, "tab " + std::to_string(i), std::nullopt,
                                                                 std::nullopt, window, cx));
        // The statuses are written by hand. The middle tab is only Connecting, so the runner must
        // leave it out while keeping the two around it in order.
        s.find_tab(ids[0])->status = TabStatus{TabStatus::Kind::Connected, ""};
        s.find_tab(ids[1])->status = TabStatus{TabStatus::Kind::Connecting, ""};
        s.find_tab(ids[2])->status = TabStatus{TabStatus::Kind::Connected, ""};
        s.show_view(SshView::Snippets, cx);
        return ids;
    });
    open_runner();
    std::vector<std::string> order;
    // Nodes are read in frame order, which gives the order of the rows. An element's id holds its
    // parents' ids too, so the search takes the last match of a prefix and rejects it when another
    // part follows; children of a row are skipped that way.
    for (const auto& node : w->window().frame_nodes()) {
        if (!node.id) continue;
        const std::string id = node.id->to_string();
        for (const char* prefix : {"run-tab-", "run-host-"}) {
            const auto at = id.rfind(prefix);
            if (at != std::string::npos && id.find('>', at) == std::string::npos && id.find(' ', at) == std::string::npos)
                order.push_back(id.substr(at));
        }
    }
    // Drops neighbouring repeats only, which is enough when one row yields several nodes in a row.
    // A row listed twice in separate places would still show up as an error.
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::vector<std::string> expected{"run-tab-" + std::to_string(tabs[0]), "run-tab-" + std::to_string(tabs[2])};
    for (const auto& [id, item] : read().items)  // the hosts in the workspace's item order
        if (std::holds_alternative<vault::Host>(item.item)) expected.push_back("run-host-" + id.text());
    EXPECT_EQ(order, expected);
    // The label and the action text are read as one string, without a space between them.
    EXPECT_EQ(w->text("run-host-" + hb.text()), "beta.invalidNew session");
    EXPECT_EQ(w->text("run-tab-" + std::to_string(tabs[2])), "tab 2Open session");

    // A tab row: the terminal view with that tab active, the sheet closed.
    w->click("run-tab-" + std::to_string(tabs[2]));
    settle();
    EXPECT_FALSE(read().sheet);
    EXPECT_EQ(read().view, SshView::Terminal);
    EXPECT_EQ(read().active_tab, tabs[2]);

    // A host row opens a new tab that runs the snippet's script.
    open_runner();
    // Counted after the runner opens, so the difference comes from the click alone.
    const std::size_t before = read().terminal_tabs.size();
    w->click("run-host-" + ha.text());
    settle();
    EXPECT_FALSE(read().sheet);
    ASSERT_EQ(read().terminal_tabs.size(), before + 1);
    EXPECT_EQ(read().terminal_tabs.back().host_id, ha);
    EXPECT_EQ(read().terminal_tabs.back().startup_command, std::optional<std::string>("uptime"));
    // Waits for the connection attempt to end, so that it is no longer in progress when the runner
    // opens again.
    ASSERT_TRUE(t->run_until([&] { return !read().terminal_tabs.back().status.live(); }, std::chrono::seconds(30)));

    // The snippet deleted meanwhile: the sheet closes and no tab opens.
    open_runner();
    // The snippet is removed while its runner is still open, so the click below acts on an id that
    // no longer has an item.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->delete_item_blocking(snippet));
        s.reload_from_vault();
        return 0;
    });
    redraw();
    w->click("run-host-" + hc.text());
    settle();
    EXPECT_FALSE(read().sheet);
    // Still the one extra tab from the earlier host row.
    EXPECT_EQ(read().terminal_tabs.size(), before + 1);
}

}  // namespace
}  // namespace kelmo::app::test
