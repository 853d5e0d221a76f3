// Confirming the snippet, group and delete sheets against a real local vault:
// what is stored, the toasts, and what happens without an open vault.
#include <gtest/gtest.h>

#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;
using vault::Uuid;

class ItemSheetsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.vault_status = s.vault->status();
            s.reload_from_vault();
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    // Opens the sheet, fills the fields and confirms it.
    void submit(OpenSheet sheet, std::vector<std::pair<SshField, std::string>> fields = {}) {
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.open_sheet(sheet, win, cx);
            for (const auto& [f, text] : fields) s.set_field_text(f, text, cx);
            s.submit_sheet(win, cx);
            return 0;
        });
        frame();
    }
    bool wait_toast() { return t->run_until([&] { return !toasts.empty(); }, 30s); }
    bool stored(const Uuid& id) {
        for (const auto& [item_id, item] : read().items)
            if (item_id == id) return true;
        return false;
    }

    std::vector<std::string> toasts;
    Subscription sub;
};

TEST_F(ItemSheetsTest, DeleteNamesTheItemOrSaysWhyNot) {
    vault::Host h;
    h.label = "   ";
    h.address = "10.0.0.9";
    const Uuid host = save(h);
    submit(OpenSheet{SshSheet::DeleteItem, host});
    EXPECT_FALSE(read().sheet);
    ASSERT_TRUE(wait_toast());
    EXPECT_EQ(toasts, std::vector<std::string>{"Deleted 10.0.0.9"}) << "a blank label gives the address";
    EXPECT_FALSE(stored(host));

    toasts.clear();
    vault::Snippet sn;
    sn.label = "tail";
    sn.script = "tail -f x";
    const Uuid kept = save(sn);
    // A vault locked meanwhile refuses the delete; the item stays.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.open_sheet(OpenSheet{SshSheet::DeleteItem, kept}, win, cx);
        s.vault->lock();
        s.submit_sheet(win, cx);
        return 0;
    });
    ASSERT_TRUE(wait_toast());
    EXPECT_EQ(toasts.front().rfind("Delete failed: ", 0), 0u) << toasts.front();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->unlock_blocking("correct-horse-battery"));
        s.reload_from_vault();
        return 0;
    });
    EXPECT_TRUE(stored(kept));
}

TEST_F(ItemSheetsTest, AGroupMadeInTheEditorGoesToItsHost) {
    vault::Host h;
    h.label = "web";
    h.address = "10.0.0.3";
    const Uuid host = save(h);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Hosts, cx);
        s.select_host(host, cx);
        return 0;
    });
    ASSERT_TRUE(read().host_draft);
    submit(OpenSheet{SshSheet::NewGroup}, {{SshField::ItemName, "Frontends"}});
    EXPECT_FALSE(read().sheet);
    ASSERT_TRUE(t->run_until([&] {
        for (const auto& [id, item] : read().items)
            if (const auto* hh = std::get_if<vault::Host>(&item.item); hh && id == host) return hh->group.has_value();
        return false;
    }, 30s));
    std::optional<Uuid> group;
    Uuid host_vault;
    for (const auto& [id, item] : read().items) {
        if (id == host) {
            group = std::get<vault::Host>(item.item).group;
            host_vault = item.vault_id;
        }
    }
    bool found = false;
    for (const auto& [id, item] : read().items) {
        if (group && id == *group) {
            found = true;
            EXPECT_EQ(std::get<vault::HostGroup>(item.item).name, "Frontends");
            EXPECT_EQ(item.vault_id, host_vault);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(read().host_draft->host.group, group) << "the editor's copy carries it too";
    EXPECT_TRUE(toasts.empty()) << toasts.front();
}

TEST_F(ItemSheetsTest, RefusalsKeepTheSheetAndNoVaultClosesIt) {
    // Blank required fields: the sheet stays, no toast, nothing stored.
    const std::size_t before = read().items.size();
    submit(OpenSheet{SshSheet::Snippet}, {{SshField::SnippetName, "tail"}, {SshField::SnippetCommand, "   "}});
    EXPECT_TRUE(read().sheet);
    EXPECT_TRUE(w->has_text("Enter a command."));
    submit(OpenSheet{SshSheet::NewGroup}, {{SshField::ItemName, "  "}});
    EXPECT_TRUE(read().sheet);
    t->run_until_parked();
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(read().items.size(), before);

    // A group made with no editor open goes to the target vault and changes no host.
    submit(OpenSheet{SshSheet::NewGroup}, {{SshField::ItemName, " Staging "}});
    EXPECT_FALSE(read().sheet);
    ASSERT_TRUE(t->run_until([&] {
        for (const auto& [id, item] : read().items)
            if (const auto* g = std::get_if<vault::HostGroup>(&item.item)) return g->name == "Staging";
        return false;
    }, 30s));
    for (const auto& [id, item] : read().items) {
        if (std::holds_alternative<vault::HostGroup>(item.item)) {
            EXPECT_EQ(item.vault_id, *read().target_vault());
        }
    }
    EXPECT_TRUE(toasts.empty()) << toasts.front();

    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault.reset();
        return 0;
    });
    submit(OpenSheet{SshSheet::Snippet}, {{SshField::SnippetName, "tail"}, {SshField::SnippetCommand, "tail -f x"}});
    EXPECT_FALSE(read().sheet);
    submit(OpenSheet{SshSheet::NewGroup}, {{SshField::ItemName, "prod"}});
    EXPECT_FALSE(read().sheet);
    EXPECT_EQ(toasts, (std::vector<std::string>{"Saving the snippet failed: the vault isn't open",
                                                "New group failed: the vault isn't open"}));
}

}  // namespace
}  // namespace kelmo::app::test
