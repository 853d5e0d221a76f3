// The keychain page and its generate and import sheets, checked with the real ssh-keygen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "app/ssh/demo/demo_data.h"
#include "app/ssh/keychain/key_rows.h"
#include "app/ssh/sidebar/ssh_sidebar.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;

// Drives the keychain page through its window and holds the resulting keys against what ssh-keygen
// says about them. The fixture opens the page on a fresh local account; tests fill the sheet with
// type(), submit it and call wait_for_keys(), since keys arrive in the background. tmp_file() then
// puts key text on disk for ssh-keygen, which run() starts through the shell. run() returns
// standard output alone and drops the exit status, so an empty string can also mean that the
// command failed.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(KeyRows, ShortFingerprintAndSearch) {
    EXPECT_EQ(short_fingerprint("SHA256:abcdefghijklmnopqrstuvwxyz"), "SHA256:abcdefghijkl\u2026");
    // The ellipsis follows a SHA256 fingerprint even when nothing is cut. A long one keeps its
    // prefix of 7 characters and 12 more, 19 in all.
    EXPECT_EQ(short_fingerprint("SHA256:abc"), "SHA256:abc\u2026");
    // Other text is cut only beyond 24 characters: 24 stay as they are, 30 become 24 and an
    // ellipsis.
    EXPECT_EQ(short_fingerprint(std::string(24, 'x')), std::string(24, 'x'));
    EXPECT_EQ(short_fingerprint(std::string(30, 'x')), std::string(24, 'x') + "\u2026");
    // At 64 characters this is far over the limit of 24, yet it has to stay whole.
    EXPECT_EQ(short_fingerprint("ZRN-" + std::string(60, 'A')), "ZRN-" + std::string(60, 'A'));
    // Every word of the query must occur somewhere in the text, in any letter case. "ed25519" is
    // missing from the RSA row, so "laptop" alone does not save it; a blank query has no words and
    // matches.
    EXPECT_TRUE(sidebar_match("laptop ed25519", "Laptop ED25519 SHA256:abc"));
    EXPECT_FALSE(sidebar_match("laptop ed25519", "Laptop RSA 4096 SHA256:abc"));
    EXPECT_TRUE(sidebar_match("sha256:abc", "x y SHA256:AbC"));
    EXPECT_TRUE(sidebar_match("   ", "anything"));
}

class KeychainTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.view = SshView::Keychain;
            auto made = s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery");
            EXPECT_TRUE(made);
            s.reload_from_vault();
            return 0;
        });
        settle();
    }
    // Sets the field's whole text at once instead of sending keystrokes, so an empty string clears
    // what was there.
    void type(SshField f, const std::string& text) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.input(f).update([&](ui::input::KelmoInput& in, Context<ui::input::KelmoInput>& icx) { in.set_text(text, icx); });
            return 0;
        });
    }
    std::vector<vault::SshKey> keys() {
        std::vector<vault::SshKey> out;
        for (const auto& [id, item] : read().items)
            if (const auto* k = std::get_if<vault::SshKey>(&item.item)) out.push_back(*k);
        return out;
    }
    // `n` is the total number of keys, not the number of new ones. A timeout is recorded but does
    // not end the test.
    void wait_for_keys(std::size_t n) {
        EXPECT_TRUE(t->run_until([&] { return keys().size() >= n; }, std::chrono::seconds(60)));
        settle();
    }
    std::string tmp_file(const std::string& name, const std::string& content) {
        auto p = dir.parent_path() / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << content;
        // ssh-keygen refuses a private key file that others can read. The temporary stream has
        // already been closed by the end of the statement above, so the content is on file by now.
        std::filesystem::permissions(p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return p.string();
    }
};

TEST_F(KeychainTest, GeneratedKeysMatchSshKeygen) {
    EXPECT_TRUE(w->has_text("No keys yet"));
    const struct {
        vault::KeyAlgorithm algorithm;
        const char* passphrase;
    } cases[] = {{vault::KeyAlgorithm::Ed25519, ""},
                 {vault::KeyAlgorithm::EcdsaP256, "s3cret"},
                 {vault::KeyAlgorithm::EcdsaP384, ""},
                 {vault::KeyAlgorithm::Rsa4096, "pass word"}};
    std::size_t n = 0;
    for (const auto& c : cases) {
        // The empty page has its own button; once the first key exists, the page's regular one is
        // used.
        w->click(n == 0 ? "kc-empty-gen" : "kc-gen");
        settle();
        ASSERT_TRUE(read().sheet);
        // Submits with no label. This works in every round because the end of the loop empties the
        // name field again.
        w->press("enter");
        EXPECT_TRUE(read().sheet) << "no label: the sheet stays";
        redraw();
        EXPECT_TRUE(w->has_text("Enter a label."));
        type(SshField::KeyName, "key-" + std::to_string(n));
        type(SshField::KeyPassphrase, c.passphrase);
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.generate_algorithm = c.algorithm;
            return 0;
        });
        w->click("ssh-modal-primary");
        EXPECT_FALSE(read().sheet);
        // `n` goes up before the wait: in the first round it waits for 1 key, and the label looked
        // for is then "key-0".
        wait_for_keys(++n);
        const std::string want = "key-" + std::to_string(n - 1);
        vault::SshKey k;
        // Picked by label, so the order in which the workspace lists its items does not matter.
        for (const auto& key : keys())
            if (key.label == want) k = key;
        SCOPED_TRACE(k.label);
        EXPECT_EQ(k.algorithm, c.algorithm);
        EXPECT_EQ(k.passphrase.has_value(), std::string(c.passphrase).size() > 0);
        const std::string priv = tmp_file("k" + std::to_string(n), k.private_key);
        // The single quotes keep "pass word" one argument for the shell.
        const std::string pass = std::string(c.passphrase).empty() ? "" : std::string(" -P '") + c.passphrase + "'";
        const std::string pub = run("ssh-keygen -y" + pass + " -f " + priv + " 2>&1");
        // Compares type and key data without the comment. The left side ends at its second blank,
        // the right side at its last: "ssh-ed25519 AAAA key-0" gives "ssh-ed25519 AAAA". The right
        // side relies on labels without blanks.
        EXPECT_EQ(pub.substr(0, pub.find(' ', pub.find(' ') + 1)), k.public_key.substr(0, k.public_key.rfind(' ')));
        EXPECT_TRUE(k.public_key.ends_with(" " + k.label));
        const std::string pub_file = tmp_file("k" + std::to_string(n) + ".pub", k.public_key + "\n");
        EXPECT_NE(run("ssh-keygen -l -f " + pub_file).find(k.fingerprint), std::string::npos);
        type(SshField::KeyName, "");
        type(SshField::KeyPassphrase, "");
    }
    EXPECT_TRUE(w->find("kc-key-" + [&] {
        for (const auto& [id, item] : read().items)
            if (std::holds_alternative<vault::SshKey>(item.item)) return id.text();
        return std::string();
    }()));
}

// The page's search field filters keys and identities by the lists' one rule: words split at any blank.
TEST_F(KeychainTest, SearchSplitsAtEveryBlank) {
    // Saved straight into the vault, past the sheets, so that the row ids are known and the texts
    // are fixed.
    std::string key_id, identity_id;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        vault::SshKey k;
        k.label = "Laptop";
        k.fingerprint = "SHA256:abc";
        k.public_key = "ssh-ed25519 AAAA Laptop";
        vault::Identity i;
        i.label = "Deploy";
        i.username = "root";
        key_id = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), k)->text();
        identity_id = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), i)->text();
        s.reload_from_vault();
        return 0;
    });
    settle();
    // The blanks here are the no-break space U+00A0 and the ideographic space U+3000, also at the
    // start and end of a query. "deploy" and "root" come from different fields of the identity, so
    // a query may span fields. A query of blanks alone hides nothing.
    const struct {
        const char* query;
        bool key, identity;
    } cases[] = {{"laptop\u00a0ed25519", true, false},
                 {"\u3000ED25519\u3000laptop\u3000", true, false},
                 {"deploy\u00a0root", false, true},
                 {"laptop\u00a0rsa", false, false},
                 {"\u00a0", true, true}};
    for (const auto& c : cases) {
        // The keychain's search uses the HostFilter field.
        type(SshField::HostFilter, c.query);
        redraw();
        EXPECT_EQ(static_cast<bool>(w->find("kc-key-" + key_id)), c.key) << c.query;
        EXPECT_EQ(static_cast<bool>(w->find("kc-id-" + identity_id)), c.identity) << c.query;
    }
}

TEST_F(KeychainTest, ImportPemAndEncryptedKeys) {
    const std::string base = (dir.parent_path() / "imp").string();
    // Old files go first, since ssh-keygen asks before it overwrites one. "-m PEM" asks for the
    // older private key format.
    run("rm -f " + base + "*; ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -C x -f " + base + "rsa");
    run("ssh-keygen -q -t ed25519 -N 'pw' -C y -f " + base + "enc");
    std::ifstream rsa(base + "rsa"), enc(base + "enc");
    const std::string rsa_text((std::istreambuf_iterator<char>(rsa)), {}), enc_text((std::istreambuf_iterator<char>(enc)), {});
    // Makes sure the input really is in the old format; otherwise the check for an OpenSSH key
    // below would prove no conversion.
    ASSERT_NE(rsa_text.find("BEGIN RSA PRIVATE KEY"), std::string::npos);

    // Declared before `sub`, so it is destroyed after the subscription whose callback writes to
    // it.
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    w->click("kc-import");
    settle();
    type(SshField::KeyName, "old-rsa");
    type(SshField::KeyPrivate, rsa_text);
    w->press("enter");
    wait_for_keys(1);
    EXPECT_EQ(keys()[0].algorithm, vault::KeyAlgorithm::Rsa4096);
    EXPECT_NE(keys()[0].private_key.find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos);
    EXPECT_TRUE(w->has_text("RSA 4096"));

    w->click("kc-import");
    settle();
    type(SshField::KeyName, "enc");
    type(SshField::KeyPrivate, enc_text);
    type(SshField::KeyPassphrase, "");
    w->press("enter");
    // The key is read on the blocking pool: wait for its answer, not for a parked UI thread.
    const std::string refused = "Key import failed: this private key is encrypted: a passphrase is required";
    // Looks through all notices, because the first import may have left one of its own.
    EXPECT_TRUE(t->run_until([&] { return std::find(toasts.begin(), toasts.end(), refused) != toasts.end(); },
                             std::chrono::seconds(30)));
    EXPECT_TRUE(read().sheet) << "the sheet stays open";
}

}  // namespace
}  // namespace kelmo::app::test
