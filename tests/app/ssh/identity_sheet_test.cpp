// The identity sheet over a real local vault: the checks that keep it open,
// the key dropdown, and an edit that keeps the item's id and its vault.
#include <gtest/gtest.h>

#include "app/ssh/keychain/identity_sheet.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;

class IdentitySheetTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        key = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            vault::SshKey k;
            k.label = "laptop";
            k.private_key = "placeholder";
            k.fingerprint = "SHA256:abcdefghijklmnopqrstuvwxyz";
            auto id = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), k);
            s.reload_from_vault();
            s.show_view(SshView::Keychain, cx);
            return *id;
        });
        settle();
    }
    void type(SshField f, const std::string& text) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.set_field_text(f, text, cx);
            return 0;
        });
        redraw();
    }
    std::vector<std::pair<Uuid, vault::Identity>> identities() {
        std::vector<std::pair<Uuid, vault::Identity>> out;
        for (const auto& [id, item] : read().items)
            if (const auto* i = std::get_if<vault::Identity>(&item.item)) out.emplace_back(id, *i);
        return out;
    }
    void open_identity(std::optional<Uuid> id = std::nullopt) {
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.open_sheet(OpenSheet{SshSheet::Identity, id}, win, cx);
            return 0;
        });
        settle();
    }
    void pick_key(const std::string& row) {
        t->advance(std::chrono::milliseconds(300));
        w->click("dd-IdentityKey");
        settle();
        w->click(row);
        settle();
        EXPECT_FALSE(read().dropdown) << "a choice closes the menu";
    }
    bool confirm_enabled() {
        return act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
                   return s.render_sheet_content(*s.sheet, win, cx).primary_state;
               }) == PrimaryState::Enabled;
    }
    // The colour of the trigger's text: faint while it is a prompt.
    Hsla trigger_text_color() {
        const auto trigger = w->find("dd-IdentityKey");
        for (const auto& n : w->window().frame_nodes())
            if (n.text == "No key" && trigger->bounds.contains(n.bounds.center())) return n.text_color;
        ADD_FAILURE() << "no \"No key\" in the trigger";
        return {};
    }
    Uuid key;
};

TEST_F(IdentitySheetTest, UsernameRuleWhileTyping) {
    open_identity();
    EXPECT_FALSE(confirm_enabled());
    EXPECT_EQ(trigger_text_color(), theme().text_faint) << "no key chosen: the prompt style";
    type(SshField::IdentityName, "Deploy");
    const struct {
        const char* user;
        bool ok;
    } cases[] = {{"deploy", true},      {" deploy ", true},   {"a.b-c_d@e$", true}, {"A1", true},
                 {"bad user", false},   {"r\u00f6ot", false}, {"x/y", false},      {"   ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        type(SshField::IdentityUser, c.user);
        EXPECT_EQ(confirm_enabled(), c.ok);
        const bool blank = std::string_view(c.user).find_first_not_of(' ') == std::string_view::npos;
        EXPECT_EQ(w->has_text("Use letters, numbers, dots, dashes or underscores."), !c.ok && !blank)
            << "a wrong character shows while typing";
        EXPECT_FALSE(w->has_text("Enter a username.")) << "blank shows only after a confirm attempt";
    }
    w->press("enter");
    redraw();
    EXPECT_TRUE(read().sheet);
    EXPECT_TRUE(w->has_text("Enter a username."));

    // The menu: "No key" first, then each key with its algorithm and short fingerprint.
    w->click("dd-IdentityKey");
    settle();
    EXPECT_TRUE(w->has_text("Password only"));
    EXPECT_TRUE(w->has_text("ED25519 \u00b7 SHA256:abcdefghijkl\u2026"));
    EXPECT_LT(w->bounds("ik-none")->origin.y, w->bounds("ik-" + key.text())->origin.y);
}

TEST_F(IdentitySheetTest, DeletedKeyAndHoldingVault) {
    vault::Identity made{"ops", "ops", std::nullopt, key};
    const Uuid id = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        auto saved = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), made);
        EXPECT_TRUE(s.vault->delete_item_blocking(key));
        s.reload_from_vault();
        return *saved;
    });
    const Uuid home = *read().target_vault();
    open_identity(id);
    EXPECT_EQ(read().field_text(SshField::IdentityName), "ops");
    EXPECT_EQ(w->text("dd-IdentityKey"), "No key");
    EXPECT_EQ(trigger_text_color(), theme().text) << "a key that is gone reads as a value";
    t->advance(std::chrono::milliseconds(300));
    w->click("dd-IdentityKey");
    settle();
    EXPECT_TRUE(w->find("ik-none"));
    EXPECT_TRUE(w->has_text("Password only"));
    EXPECT_FALSE(w->find("ik-" + key.text())) << "the deleted key is not offered";
    w->click("dd-IdentityKey");
    settle();

    // The switcher shows another vault: the edit still goes where the identity lives.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault_filter = Uuid::random();
        return 0;
    });
    type(SshField::IdentityUser, "ops2");
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !identities().empty() && identities().front().second.username == "ops2"; },
                             std::chrono::seconds(30)));
    for (const auto& [item_id, item] : read().items)
        if (item_id == id) {
            EXPECT_EQ(item.vault_id, home);
        }

    // Cancel, then a new identity: nothing of the last one carries over.
    open_identity(id);
    w->press("escape");
    open_identity();
    EXPECT_EQ(read().field_text(SshField::IdentityName), "");
    EXPECT_EQ(read().field_text(SshField::IdentityUser), "");
    EXPECT_EQ(w->text("dd-IdentityKey"), "No key");
}

TEST_F(IdentitySheetTest, ChecksKeyPickerAndEdit) {
    open_identity();
    ASSERT_TRUE(w->find("dd-IdentityKey"));
    type(SshField::IdentityName, " deploy ");
    type(SshField::IdentityUser, "bad user");
    w->click("ssh-modal-primary");
    redraw();
    EXPECT_TRUE(read().sheet) << "a user name with a blank keeps the sheet open";
    EXPECT_TRUE(w->has_text("Use letters, numbers, dots, dashes or underscores."));
    type(SshField::IdentityUser, " deploy.bot ");
    type(SshField::IdentityPassword, " s3cret ");
    pick_key("ik-" + key.text());
    EXPECT_EQ(w->text("dd-IdentityKey"), "laptop");
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return identities().size() == 1; }, std::chrono::seconds(30)));
    const auto [id, made] = identities().front();
    EXPECT_EQ(made, (vault::Identity{"deploy", "deploy.bot", " s3cret ", key}));

    // Editing fills the inputs and keeps the id; choosing no key clears it.
    act([&](SshWorkspace& s, Window& w2, Context<SshWorkspace>& cx) {
        s.open_sheet(OpenSheet{SshSheet::Identity, id}, w2, cx);
        return 0;
    });
    settle();
    EXPECT_EQ(read().field_text(SshField::IdentityUser), "deploy.bot");
    EXPECT_TRUE(w->has_text("Edit identity"));
    type(SshField::IdentityName, "deploy 2");
    type(SshField::IdentityPassword, "");
    pick_key("ik-none");
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !identities().empty() && identities().front().second.label == "deploy 2"; },
                             std::chrono::seconds(30)));
    ASSERT_EQ(identities().size(), 1u);
    EXPECT_EQ(identities().front().first, id);
    EXPECT_EQ(identities().front().second, (vault::Identity{"deploy 2", "deploy.bot", std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace kelmo::app::test
