// The identity sheet over a real local vault: the checks that keep it open,
// the key picker, and an edit that keeps the item's id.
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
    Uuid key;
};

TEST_F(IdentitySheetTest, ChecksKeyPickerAndEdit) {
    act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
        s.open_sheet(OpenSheet{SshSheet::Identity}, w, cx);
        return 0;
    });
    settle();
    ASSERT_TRUE(w->find("ik-none"));
    type(SshField::IdentityName, " deploy ");
    type(SshField::IdentityUser, "bad user");
    w->click("ssh-modal-primary");
    redraw();
    EXPECT_TRUE(read().sheet) << "a user name with a blank keeps the sheet open";
    EXPECT_TRUE(w->has_text("Use letters, numbers, dots, dashes or underscores."));
    type(SshField::IdentityUser, " deploy.bot ");
    type(SshField::IdentityPassword, " s3cret ");
    w->click("ik-" + key.text());
    redraw();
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
    w->click("ik-none");
    redraw();
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !identities().empty() && identities().front().second.label == "deploy 2"; },
                             std::chrono::seconds(30)));
    ASSERT_EQ(identities().size(), 1u);
    EXPECT_EQ(identities().front().first, id);
    EXPECT_EQ(identities().front().second, (vault::Identity{"deploy 2", "deploy.bot", std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace kelmo::app::test
