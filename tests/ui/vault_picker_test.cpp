/*
 * Checks how vault items become picker entries, and how those entries become menu rows. The same
 * sample list feeds both tests: the first compares titles, icons, colours and details for each
 * kind, and the second renders the identities in a test window, reads back the check marks and
 * clicks rows. The window's render function reads the options by reference, so a change to them
 * shows after a refresh and a draw.
 */
#include "ui/vault_picker.h"

#include <gtest/gtest.h>

#include <memory>

#include <fmt/format.h>

#include "render_fn.h"
#include "ui/embedded_assets.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using testing::open_fn;

// Just the last byte is set, so small numbers give distinct ids that are easy to match with the
// tables.
PickerItemId id_of(std::uint8_t n) {
    PickerItemId id{};
    id[15] = n;
    return id;
}

// Items go to vault 1 unless told otherwise; the vault filter relies on a single identity being
// placed in vault 2.
PickerItem make(std::uint8_t n, decltype(PickerItem::item) item, std::uint8_t vault = 1) {
    return PickerItem{id_of(n), id_of(vault), std::move(item)};
}

// Each kind mixes ordinary items with edge cases: a host name of blanks, a colour without its hash
// sign, a colour one digit short, a snippet with Windows line ends. The numbers are repeated in
// the expected tables, so changing an item here means changing its row there.
std::vector<PickerItem> sample() {
    return {
        make(1, PickerHost{"web", "10.0.0.5", "deploy@10.0.0.5", "#22c55e", "database"}),
        make(2, PickerHost{"  ", "db.internal", "root@db.internal:2222", "22c55e", "server"}),
        make(3, PickerHost{"bad colour", "h", "h", "#22c55", ""}),
        make(4, PickerGroup{"prod", "#3b82f6", "ops", true, false}),
        make(5, PickerGroup{"empty", std::nullopt, std::nullopt, false, false}),
        make(6, PickerGroup{"all", "nope", "", true, true}),
        make(7, PickerIdentity{"both", "alice", true, true}),
        make(8, PickerIdentity{"pw", "bob", false, true}),
        make(9, PickerIdentity{"bare", "carol", false, false}, 2),
        make(10, PickerSshKey{"laptop", PickerKeyAlgorithm::Ed25519, "SHA256:abcdefghijklmnopqrstuvwxyz"}),
        make(11, PickerSshKey{"ci", PickerKeyAlgorithm::EcdsaP384, "ZRN-AAAA-BBBB-CCCC-DDDD-EEEE"}),
        make(12, PickerSshKey{"old", PickerKeyAlgorithm::Rsa4096, "0123456789012345678901234567"}),
        make(16, PickerSshKey{"blank", PickerKeyAlgorithm::EcdsaP256, ""}),
        make(13, PickerSnippet{"crlf", "uptime\r\nwho"}),
        make(14, PickerSnippet{"one", "df -h"}),
        make(15, PickerOther{PickerKind::PortForward, "tunnel"}),
    };
}

// The expected rows hold several fallbacks. A blank host name gives way to the address, "#22c55"
// yields no colour, and an identity with both a key and a password mentions just the key. A
// snippet shows its first line without the carriage return.
TEST(VaultPicker, EntriesPerKind) {
    const auto items = sample();
    const struct {
        // No vault means no filter: the identities of vaults 1 and 2 are listed together. With
        // vault 2 given, just number 9 remains.
        PickerKind kind;
        std::optional<PickerItemId> vault;
        std::vector<std::tuple<std::uint8_t, std::string, std::string, std::optional<std::uint32_t>,
                               std::optional<std::string>>>
            want;  // id, title, icon, colour, detail
    } cases[] = {
        {PickerKind::Host,
         std::nullopt,
         {{1, "web", "database", 0x22c55e, "deploy@10.0.0.5"},
          {2, "db.internal", "server", 0x22c55e, "root@db.internal:2222"},
          {3, "bad colour", "server", std::nullopt, "h"}}},
        {PickerKind::Group,
         std::nullopt,
         {{4, "prod", "folder", 0x3b82f6, "user ops · jump host"},
          {5, "empty", "folder", std::nullopt, std::nullopt},
          {6, "all", "folder", std::nullopt, "jump host · identity"}}},
        {PickerKind::Identity,
         std::nullopt,
         {{7, "both", "user", std::nullopt, "alice · key"},
          {8, "pw", "user", std::nullopt, "bob · password"},
          {9, "bare", "user", std::nullopt, "carol"}}},
        {PickerKind::Identity, id_of(2), {{9, "bare", "user", std::nullopt, "carol"}}},
        {PickerKind::SshKey,
         std::nullopt,
         {{10, "laptop", "key", std::nullopt, "ED25519 · SHA256:abcdefghijkl…"},
          {11, "ci", "key", std::nullopt, "ECDSA P-384 · ZRN-AAAA-BBBB-CCCC-DDDD-EEEE"},
          {12, "old", "key", std::nullopt, "RSA 4096 · 012345678901234567890123…"},
          {16, "blank", "key", std::nullopt, "ECDSA P-256 · "}}},
        {PickerKind::Snippet,
         std::nullopt,
         {{13, "crlf", "code", std::nullopt, "uptime"}, {14, "one", "code", std::nullopt, "df -h"}}},
        {PickerKind::PortForward, std::nullopt, {{15, "tunnel", "circle-dot", std::nullopt, std::nullopt}}},
        {PickerKind::KnownHost, std::nullopt, {}},
    };
    // How a fingerprint is cut depends on its form and not on length alone. The ZRN text and the
    // run of digits both have 28 characters, yet the first stays whole while the second is cut
    // after 24. The SHA256 one keeps 12 characters after its prefix.
    for (const auto& c : cases) {
        auto got = editor_picker_entries(items, c.kind, c.vault);
        // Fatal, because the loop below indexes the expected rows by the position of the actual
        // ones.
        ASSERT_EQ(got.size(), c.want.size()) << int(c.kind);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto& [n, title, icon, colour, detail] = c.want[i];
            SCOPED_TRACE(title);
            EXPECT_EQ(got[i].id, id_of(n));
            EXPECT_EQ(got[i].title, title);
            EXPECT_EQ(got[i].icon, icon);
            // The table holds a plain number, turned into a colour here, so a missing colour stays
            // distinct from black.
            EXPECT_EQ(got[i].color, colour ? std::optional(rgb(*colour)) : std::nullopt);
            EXPECT_EQ(got[i].detail, detail);
        }
    }
}

TEST(VaultPicker, MenuRowsChecksAndChoices) {
    // The check marks are found by the path of an embedded icon, so the app is given the embedded
    // assets.
    TestApp t(std::make_shared<EmbeddedAssets>());
    const KelmoTheme th = build_palette(true);
    const auto items = sample();
    PickerMenuOptions options{"identity", "No identity", "Use the username and password below", PickerKind::Identity,
                        std::nullopt, std::nullopt};
    std::vector<std::optional<PickerItemId>> chosen;
    // Item rows are numbered by entry: the identities 7, 8 and 9 are rows 0, 1 and 2.
    auto row = [](std::uint8_t n) { return fmt::format("identity-{}", n - 7); };
    // The lambda captures the options, items and theme by reference, so they have to outlive the
    // window. Rows report a choice through the callback, which just records it; the options do not
    // change by themselves.
    auto w = open_fn(t, {400, 400}, [&](Window&, App&) {
        auto rows = editor_picker_menu(options, items, th, [&](const std::optional<PickerItemId>& id, Window&, App&) {
            chosen.push_back(id);
        });
        return AnyElement(div().flex_col().w(px(360)).children(std::move(rows)));
    });
    // Gives one flag per row, in the order no-choice, 7, 8, 9. A row counts as checked when the
    // check icon is somewhere below it.
    auto checks = [&] {
        std::vector<bool> out;
        for (const std::string& id : std::vector<std::string>{"identity-none", row(7), row(8), row(9)}) {
            bool check = false;
            for (const auto& n : testing::descendants(w, id)) check |= n.source == "icons/check.svg";
            out.push_back(check);
        }
        return out;
    };
    // The text of a row is its title and detail run together, with nothing between them.
    EXPECT_EQ(w.text("identity-none"), "No identityUse the username and password below");
    EXPECT_EQ(w.text(row(7)), "bothalice · key");
    // row(10) is "identity-3", one past the last of the three identities.
    EXPECT_FALSE(w.find(row(10))) << "a key is no identity";
    EXPECT_EQ(checks(), (std::vector<bool>{true, false, false, false}));

    options.chosen = id_of(8);
    // Changing the options alone redraws nothing; the refresh marks the window and the draw runs
    // the render function again.
    w.window().refresh();
    w.draw();
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, true, false}));
    options.chosen = id_of(99);  // a deleted item: nothing is checked
    w.window().refresh();
    w.draw();
    // The no-choice row stays unchecked too, so a choice that no longer exists does not look like
    // having chosen nothing.
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false, false}));

    w.click(row(9));
    w.click("identity-none");
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0], id_of(9));
    // The no-choice row calls the same callback with an empty optional, which is how a caller
    // tells it from an item.
    EXPECT_EQ(chosen[1], std::nullopt);

    // No item of the kind: only the no-choice row.
    options.kind = PickerKind::KnownHost;
    // The check returns to the no-choice row just when nothing is chosen, so the stale id has to
    // go first.
    options.chosen.reset();
    w.window().refresh();
    w.draw();
    EXPECT_TRUE(w.find("identity-none"));
    EXPECT_FALSE(w.find(row(7)));
    // Just the first flag is read, since the identity rows are gone.
    EXPECT_EQ(checks()[0], true);
}

}  // namespace
}  // namespace kelmo::ui
