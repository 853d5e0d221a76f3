// The generate-key and import-key sheets over a real local vault: their
// frames, field messages, the algorithm menu, the key-file chooser and the
// import read off the UI thread, checked against the real ssh-keygen.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>

#include <sys/stat.h>

#include "app/kit/app_file_prompter.h"
#include "app/ssh/keychain/identity_sheet.h"
#include "app/ssh/keychain/key_sheets.h"
#include "platform/file_prompt.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class KeySheetsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        prompter = std::make_shared<platform::FakeFilePrompter>();
        t->app().set_global(AppFilePrompter{prompter});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            s.view = SshView::Keychain;
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice), [&](const void* e) {
            toasts.push_back(static_cast<const SshNotice*>(e)->text);
        });
        settle();
    }
    void TearDown() override {
        sub = {};
        SshWorkspaceTest::TearDown();
    }
    void open_sheet(OpenSheet sheet) {
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.open_sheet(sheet, win, cx);
            return 0;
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
    SheetSpec spec() {
        return act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            return s.render_sheet_content(*s.sheet, win, cx);
        });
    }
    std::vector<vault::SshKey> keys() {
        std::vector<vault::SshKey> out;
        for (const auto& [id, item] : read().items)
            if (const auto* k = std::get_if<vault::SshKey>(&item.item)) out.push_back(*k);
        return out;
    }
    // A check mark icon drawn inside the element.
    bool checked(std::string_view id) {
        const auto& nodes = w->window().frame_nodes();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!nodes[i].id || !w->find(id) || nodes[i].bounds != w->find(id)->bounds) continue;
            for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
                if (nodes[j].source && nodes[j].source->ends_with("check.svg")) return true;
        }
        return false;
    }
    std::filesystem::path scratch(const std::string& name) {
        auto p = dir.parent_path() / "keys" / name;
        std::filesystem::create_directories(p.parent_path());
        return p;
    }

    std::shared_ptr<platform::FakeFilePrompter> prompter;
    std::vector<std::string> toasts;
    Subscription sub;
};

TEST_F(KeySheetsTest, FramesByKind) {
    const vault::Uuid edited = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        auto id = s.vault->save_item_blocking(std::nullopt, *s.target_vault(),
                                              vault::Identity{"Deploy", "deploy", std::string("pw"), std::nullopt});
        s.reload_from_vault();
        return *id;
    });
    const struct {
        OpenSheet sheet;
        const char* title;
        const char* confirm;
        float width;
        SshField first;
        PrimaryState state;
        const char* first_text;
    } cases[] = {
        {OpenSheet{SshSheet::GenerateKey}, "Generate key", "Generate", 420, SshField::KeyName, PrimaryState::Disabled,
         ""},
        {OpenSheet{SshSheet::ImportKey}, "Import key", "Import", 460, SshField::KeyName, PrimaryState::Disabled, ""},
        {OpenSheet{SshSheet::Identity}, "New identity", "Create", 420, SshField::IdentityName, PrimaryState::Disabled,
         ""},
        {OpenSheet{SshSheet::Identity, edited}, "Edit identity", "Save", 420, SshField::IdentityName,
         PrimaryState::Enabled, "Deploy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        open_sheet(c.sheet);
        const SheetSpec s = spec();
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.primary_label, c.confirm);
        EXPECT_EQ(s.primary_variant, SshButtonVariant::Positive);
        EXPECT_EQ(s.primary_state, c.state);
        EXPECT_EQ(read().field_text(c.first), c.first_text) << "filled from the item, or emptied";
        EXPECT_FLOAT_EQ(s.width, c.width);
        EXPECT_FLOAT_EQ(w->find("ssh-modal-card")->bounds.size.width, c.width);
        EXPECT_EQ(s.cancel_label, "Cancel");
        EXPECT_FALSE(s.subtitle);
        EXPECT_FALSE(s.busy);
        EXPECT_TRUE(s.footer);
        EXPECT_TRUE(read().input(c.first).read().focus_handle().is_focused(w->window()));
        EXPECT_FALSE(w->has_text("Enter a label.")) << "no message before a confirm attempt";
    }
}

TEST_F(KeySheetsTest, GenerateChecksMenuAndReopening) {
    open_sheet(OpenSheet{SshSheet::GenerateKey});
    type(SshField::KeyName, "   ");
    EXPECT_EQ(spec().primary_state, PrimaryState::Disabled) << "blank is empty after trimming";
    EXPECT_FALSE(w->has_text("Enter a label."));
    w->press("enter");
    redraw();
    EXPECT_TRUE(read().sheet) << "Enter on a blank label keeps the sheet";
    EXPECT_TRUE(w->has_text("Enter a label."));
    EXPECT_TRUE(toasts.empty());
    type(SshField::KeyName, "work");
    EXPECT_FALSE(w->has_text("Enter a label."));
    EXPECT_EQ(spec().primary_state, PrimaryState::Enabled);
    type(SshField::KeyPassphrase, "hunter2");

    w->click("dd-KeyAlgorithm");
    redraw();
    ASSERT_TRUE(w->find("alg-Ed25519")) << w->dump();
    EXPECT_TRUE(checked("alg-Ed25519"));
    EXPECT_TRUE(w->has_text("Fast and small. Use this unless a server can't."));
    EXPECT_TRUE(w->has_text("For old servers"));
    w->click("alg-Rsa4096");
    settle();
    EXPECT_FALSE(read().dropdown);
    EXPECT_EQ(w->text("dd-KeyAlgorithm"), "RSA 4096");
    w->click("dd-KeyAlgorithm");
    settle();
    EXPECT_TRUE(checked("alg-Rsa4096"));
    EXPECT_FALSE(checked("alg-Ed25519"));

    // A row chosen once another sheet is open only closes the menu.
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.open_sheet(OpenSheet{SshSheet::ImportKey}, win, cx);
        s.dropdown = SshDropdown{SshDropdownKind::KeyAlgorithm};
        choose_key_algorithm(s, vault::KeyAlgorithm::EcdsaP256, cx);
        return 0;
    });
    EXPECT_FALSE(read().dropdown);
    EXPECT_EQ(read().generate_algorithm, vault::KeyAlgorithm::Ed25519) << "opening a key sheet starts over";

    // Nothing typed before carries into the next opening, the passphrase least of all.
    open_sheet(OpenSheet{SshSheet::GenerateKey});
    EXPECT_EQ(read().field_text(SshField::KeyName), "");
    EXPECT_EQ(read().field_text(SshField::KeyPassphrase), "");
    EXPECT_EQ(w->text("dd-KeyAlgorithm"), "ED25519");

    // The menu's choice reaches the generation; the label is trimmed, the passphrase kept as typed.
    type(SshField::KeyName, "  laptop  ");
    type(SshField::KeyPassphrase, " two words ");
    w->click("dd-KeyAlgorithm");
    settle();
    w->click("alg-EcdsaP384");
    settle();
    w->click("ssh-modal-primary");
    EXPECT_FALSE(read().sheet);
    // The toast comes with the task's end; the vault's own change watch may show the key sooner.
    ASSERT_TRUE(t->run_until([&] { return !toasts.empty() && keys().size() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(keys()[0].label, "laptop");
    EXPECT_EQ(keys()[0].algorithm, vault::KeyAlgorithm::EcdsaP384);
    EXPECT_EQ(keys()[0].passphrase, std::optional<std::string>(" two words "));
    EXPECT_EQ(toasts.back(), "Key generated");
}

TEST_F(KeySheetsTest, FadeKeepsTheFormAndANewSheetReplacesIt) {
    open_sheet(OpenSheet{SshSheet::GenerateKey});
    type(SshField::KeyName, "kept-label");
    w->press("escape");
    EXPECT_FALSE(read().sheet);
    frame();
    ASSERT_TRUE(w->find("ssh-modal-card")) << "fading out";
    EXPECT_TRUE(w->text("ssh-modal-card")->starts_with("Generate keyLabel"));
    EXPECT_EQ(read().field_text(SshField::KeyName), "kept-label") << "the form as it was";
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.open_sheet(OpenSheet{SshSheet::ImportKey}, win, cx);
        return 0;
    });
    redraw();
    EXPECT_TRUE(w->text("ssh-modal-card")->starts_with("Import key")) << "replaced at once";
}

TEST_F(KeySheetsTest, ImportReadsThePastedKeyLikeSshKeygen) {
    const std::string base = scratch("enc").string();
    run("rm -f " + base + "*; ssh-keygen -q -t ed25519 -N ' pw ' -C y -f " + base);
    const std::string text = slurp(base);
    ASSERT_NE(text.find("PRIVATE KEY"), std::string::npos);

    open_sheet(OpenSheet{SshSheet::ImportKey});
    type(SshField::KeyName, "  laptop  ");
    type(SshField::KeyPrivate, "hello");
    EXPECT_TRUE(w->has_text("Paste an OpenSSH or PEM private key")) << "shown while typing";
    EXPECT_EQ(spec().primary_state, PrimaryState::Enabled) << "the reader judges the text, not the button";
    w->press("enter");
    ASSERT_TRUE(t->run_until([&] { return !toasts.empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(toasts.back().starts_with("Key import failed: ")) << toasts.back();
    EXPECT_TRUE(read().sheet);

    type(SshField::KeyPrivate, text);
    EXPECT_FALSE(w->has_text("Paste an OpenSSH or PEM private key"));
    type(SshField::KeyPassphrase, "pw");
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return toasts.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_TRUE(toasts.back().starts_with("Key import failed: ")) << "a wrong passphrase: " << toasts.back();
    EXPECT_TRUE(read().sheet);
    EXPECT_EQ(read().field_text(SshField::KeyPrivate), text) << "the text is kept for another try";

    type(SshField::KeyPassphrase, " pw ");
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return toasts.size() == 3 && keys().size() == 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(read().sheet);
    EXPECT_EQ(toasts.back(), "Key imported");
    const vault::SshKey k = keys().front();
    EXPECT_EQ(k.label, "laptop");
    EXPECT_EQ(k.passphrase, std::optional<std::string>(" pw "));
    EXPECT_EQ(k.algorithm, vault::KeyAlgorithm::Ed25519);
    const std::string listed = run("ssh-keygen -l -f " + base + ".pub");
    ASSERT_FALSE(k.fingerprint.empty());
    EXPECT_NE(listed.find(" " + k.fingerprint + " "), std::string::npos) << listed << " vs " << k.fingerprint;
}

TEST_F(KeySheetsTest, ImportGivenUpWhileReadingStoresNothing) {
    const std::string base = scratch("plain").string();
    run("rm -f " + base + "*; ssh-keygen -q -t ed25519 -N '' -C y -f " + base);
    open_sheet(OpenSheet{SshSheet::ImportKey});
    type(SshField::KeyName, "k");
    type(SshField::KeyPrivate, slurp(base));
    // The reader's answer waits for the UI thread, so these steps come first whatever its speed.
    ws.update([&](SshWorkspace& s, Context<SshWorkspace>& cx) {
        s.submit_sheet(w->window(), cx);
        EXPECT_TRUE(s.sheet) << "open while the key is read";
        const SheetSpec busy = s.render_sheet_content(*s.sheet, w->window(), cx);
        EXPECT_TRUE(busy.busy);
        s.close_sheet(w->window(), cx);
        s.open_sheet(OpenSheet{SshSheet::ImportKey}, w->window(), cx);
        EXPECT_FALSE(s.render_sheet_content(*s.sheet, w->window(), cx).busy) << "the read was the last sheet's";
    });
    // The given-up read still ends; its answer is dropped.
    ASSERT_TRUE(t->run_until(
        [&] { return read().outcomes_awaited == 0; },
        std::chrono::seconds(30)));
    EXPECT_TRUE(read().sheet) << "the new sheet stays";
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(KeySheetsTest, ChooseFileFillsTheForm) {
    const auto key = scratch("id_work");
    const std::string key_text = "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----";
    std::ofstream(key) << key_text << "\n \n";
    const auto big = scratch("big");
    std::ofstream(big) << std::string(kMaxKeyFileBytes + 1, 'a');
    const auto exact = scratch("exact");
    std::ofstream(exact) << std::string(kMaxKeyFileBytes, 'b');
    const auto odd = scratch("odd");
    std::ofstream(odd) << "a\xff" "b";
    const auto missing = scratch("missing");
    const auto fifo = scratch("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using Paths = std::vector<std::filesystem::path>;
    const struct {
        const char* name;
        std::optional<Paths> answer;  // none: cancelled
        const char* label_before;
        std::string key_after;
        std::string label_after;
        std::string toast;
    } cases[] = {
        {"cancelled", std::nullopt, "", "", "", ""},
        {"empty label takes the file name, the key its whole text", Paths{key, big}, "", key_text + "\n \n", "id_work",
         ""},
        {"a typed label stays", Paths{key}, "mine", key_text + "\n \n", "mine", ""},
        {"1 MiB is still a key file", Paths{exact}, "x", std::string(kMaxKeyFileBytes, 'b'), "x", ""},
        {"a byte that is not UTF-8 becomes the replacement character", Paths{odd}, "x", "a\xEF\xBF\xBD" "b", "x", ""},
        {"too large", Paths{big}, "", "", "", "Reading " + big.string() + " failed: the file is too large for a key"},
        {"unreadable", Paths{missing}, "", "", "",
         "Reading " + missing.string() + " failed: No such file or directory"},
        {"a pipe would never end", Paths{fifo}, "", "", "",
         "Reading " + fifo.string() + " failed: it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_sheet(OpenSheet{SshSheet::ImportKey});
        type(SshField::KeyName, c.label_before);
        toasts.clear();
        // The fake answers in order: one answer queued per case.
        prompter->open_answers.push_back(platform::OpenFileResult(c.answer));
        const std::size_t asked = prompter->open_requests.size();
        w->click("key-file");
        ASSERT_EQ(prompter->open_requests.size(), asked + 1);
        EXPECT_EQ(prompter->open_requests.back().title, "Import");
        EXPECT_FALSE(prompter->open_requests.back().multiple);
        EXPECT_FALSE(prompter->open_requests.back().directories);
        if (c.answer) {
            ASSERT_TRUE(t->run_until(
                [&] { return !toasts.empty() || !read().field_text(SshField::KeyPrivate).empty(); },
                std::chrono::seconds(10)));
        }
        EXPECT_EQ(read().field_text(SshField::KeyPrivate), c.key_after);
        EXPECT_EQ(read().field_text(SshField::KeyName), c.label_after.empty() ? c.label_before : c.label_after);
        EXPECT_EQ(toasts.empty() ? "" : toasts.back(), c.toast);
    }
}

TEST_F(KeySheetsTest, FailuresAndNoVaultCloseTheSheetAndSaySo) {
    const std::string base = scratch("novault").string();
    run("rm -f " + base + "*; ssh-keygen -q -t ed25519 -N '' -C y -f " + base);
    const struct {
        SshSheet kind;
        std::vector<std::pair<SshField, std::string>> fields;
        const char* toast;
    } cases[] = {
        {SshSheet::GenerateKey, {{SshField::KeyName, "k"}}, "Generating the key failed: the vault isn't open"},
        {SshSheet::ImportKey, {{SshField::KeyName, "k"}, {SshField::KeyPrivate, slurp(base)}},
         "Saving the key failed: the vault isn't open"},
        {SshSheet::Identity, {{SshField::IdentityName, "d"}, {SshField::IdentityUser, "deploy"}},
         "Saving the identity failed: the vault isn't open"},
    };
    // A vault that refuses: the label and its error.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault_filter = vault::Uuid::random();
        return 0;
    });
    open_sheet(OpenSheet{SshSheet::GenerateKey});
    type(SshField::KeyName, "k");
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !toasts.empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(toasts.back().starts_with("Generating the key failed: ")) << toasts.back();
    EXPECT_GT(toasts.back().size(), std::string("Generating the key failed: ").size());
    EXPECT_TRUE(keys().empty());

    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault_filter.reset();
        s.vault.reset();
        return 0;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        open_sheet(OpenSheet{c.kind});
        for (const auto& [f, text] : c.fields) type(f, text);
        toasts.clear();
        w->click("ssh-modal-primary");
        ASSERT_TRUE(t->run_until([&] { return !toasts.empty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(toasts.back(), c.toast);
        EXPECT_FALSE(read().sheet);
    }
}

}  // namespace
}  // namespace kelmo::app::test
