// What the tunnel, import and SFTP sheets hand to the frame, one row per case:
// title, confirm label, state and style, width and secondary text.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/ssh/hosts/ssh_config_import.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/sftp/sftp_sheets.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;
using Open = std::function<void(SshWorkspace&, Window&, Context<SshWorkspace>&)>;

// Runs a table of sheets through one workspace and compares the SheetSpec each one renders with
// the expected title, labels, state, style, width and subtitle. The fixture first gives that
// workspace a local account and an SFTP browser filled with the demo listing. Small factories then
// turn a set of ticks or names into an opener, and the loop calls each opener and renders the
// resulting sheet. All rows share the same workspace, so an opener has to set the state its sheet
// reads and not count on a fresh one.
class FileSheetCasesTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        // The account is made directly on the vault, so the workspace's status and contents are
        // brought up to date by hand afterwards. EXPECT is used because gtest's ASSERT macros
        // return void and don't compile in a lambda that returns a value.
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.vault_status = s.vault->status();
            s.reload_from_vault();
            s.sftp.emplace(7, "deploy@web");
            // The delete rows name entries of this listing: "logs" and "app" are folders and
            // "nginx.conf" is a file, which decides the wording of their subtitles.
            demo_sftp_listing(*s.sftp, 7, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
            return 0;
        });
    }
};

ssh::SshConfigHost config_host(std::string alias) {
    ssh::SshConfigHost h;
    h.alias = std::move(alias);
    return h;
}

TEST_F(FileSheetCasesTest, TitlesButtonsAndWidths) {
    const Uuid tunnel = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // The saved tunnel has no host, which is why the "edit tunnel" row expects a disabled Save
        // although its name and ports are filled in.
        auto id = s.vault->save_item_blocking(
            std::nullopt, *s.target_vault(),
            vault::PortForward{"db", vault::ForwardKind::Local, std::nullopt, "", 5432, "localhost", 5432, false});
        s.reload_from_vault();
        return *id;
    });
    // Replaces the whole selection, so names from an earlier row don't add up: "delete three"
    // counts 3 items, not those of the rows before it too. The names are captured by value because
    // the returned lambda outlives this call.
    auto select = [](std::set<std::string> names) {
        return [names](SshWorkspace& s) { s.sftp->selected = {names.begin(), names.end()}; };
    };
    // The ticks are zero-based positions in the host list and are set after opening, so they
    // override any selection the opener made. {1} ticks only "b" and gives "Import 1 host"; {}
    // gives "Import 0 hosts" and a disabled button.
    auto config = [](std::set<std::size_t> ticked) {
        return Open([ticked](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            open_ssh_config_import(s, std::vector<ssh::SshConfigHost>{config_host("a"), config_host("b")}, w, cx);
            s.ssh_config_import->selected = ticked;
        });
    };
    // Here the import state is built by hand with its ticks already in it, then the sheet is
    // opened on it; no known_hosts file is read.
    auto known = [](std::set<std::size_t> ticked) {
        return Open([ticked](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            s.known_hosts_import = KnownHostsImport{{{"a", "ssh-ed25519", {}, "SHA256:x", std::nullopt},
                                                     {"b", "ssh-ed25519", {}, "SHA256:y", std::nullopt}},
                                                    std::nullopt, ticked};
            s.open_sheet(OpenSheet{SshSheet::ImportKnownHosts}, w, cx);
        });
    };
    // The selection is set before the sheet opens, since the sheet takes no names as arguments.
    auto sftp_delete = [&](std::set<std::string> names) {
        return Open([names, select](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            select(names)(s);
            open_sftp_delete_sheet(s, w, cx);
        });
    };
    struct Case {
        const char* what;
        Open open;
        std::string title, primary;
        PrimaryState state;
        SshButtonVariant variant;
        float width;
        std::optional<std::string> subtitle;
    };
    using S = PrimaryState;
    using V = SshButtonVariant;
    const Case cases[] = {
        {"new tunnel", [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { open_tunnel_sheet(s, std::nullopt, w, cx); },
         "New tunnel", "Create", S::Disabled, V::Positive, 480, std::nullopt},
        {"edit tunnel (no host yet)",
         [tunnel](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { open_tunnel_sheet(s, tunnel, w, cx); },
         "Edit tunnel", "Save", S::Disabled, V::Positive, 480, std::nullopt},
        {"config, one ticked", config({1}), "Import from ~/.ssh/config", "Import 1 host", S::Enabled, V::Positive, 520,
         std::nullopt},
        {"config, two ticked", config({0, 1}), "Import from ~/.ssh/config", "Import 2 hosts", S::Enabled, V::Positive,
         520, std::nullopt},
        {"config, none ticked", config({}), "Import from ~/.ssh/config", "Import 0 hosts", S::Disabled, V::Positive, 520,
         std::nullopt},
        {"known hosts, one", known({0}), "Import from ~/.ssh/known_hosts", "Import 1 key", S::Enabled, V::Positive, 560,
         std::nullopt},
        {"known hosts, two", known({0, 1}), "Import from ~/.ssh/known_hosts", "Import 2 keys", S::Enabled, V::Positive,
         560, std::nullopt},
        {"new folder", [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { open_sftp_name_sheet(s, std::nullopt, w, cx); },
         "New folder", "Create", S::Disabled, V::Positive, 380, std::nullopt},
        {"rename", [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
             // A path instead of nullopt turns the name sheet into a rename. The name is
             // pre-filled, so the button starts enabled, while "new folder" starts empty and
             // disabled.
             open_sftp_name_sheet(s, "/home/deploy/nginx.conf", w, cx);
         },
         "Rename", "Rename", S::Enabled, V::Primary, 380, std::nullopt},
        {"delete a file", sftp_delete({"nginx.conf"}), "Delete nginx.conf?", "Delete", S::Enabled, V::Danger, 400,
         "The file is removed from the server."},
        {"delete a folder", sftp_delete({"logs"}), "Delete logs?", "Delete", S::Enabled, V::Danger, 400,
         "The folder and everything in it is removed from the server."},
        {"delete three", sftp_delete({"logs", "app", "nginx.conf"}), "Delete 3 items?", "Delete", S::Enabled, V::Danger,
         400, "They're removed from the server, folders with everything in them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening and rendering share one act call, so the spec describes the sheet this row has
        // just opened. It is returned by value and checked outside.
        SheetSpec spec = act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            c.open(s, w, cx);
            return s.render_sheet_content(*s.sheet, w, cx);
        });
        EXPECT_EQ(spec.title, c.title);
        EXPECT_EQ(spec.primary_label, c.primary);
        EXPECT_EQ(spec.primary_state, c.state);
        EXPECT_EQ(spec.primary_variant, c.variant);
        EXPECT_FLOAT_EQ(spec.width, c.width);
        // Compares optionals: a row with nullopt requires that no subtitle is set, and an empty
        // string would not match.
        EXPECT_EQ(spec.subtitle, c.subtitle);
        EXPECT_EQ(spec.cancel_label, "Cancel");
        EXPECT_FALSE(read().confirm_attempted) << "opening clears the show-errors flag";
    }
    // The rename sheet is pre-filled with the last path segment and focused.
    act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
        // The loop ends on a delete sheet, so the rename sheet is opened again before its field
        // and focus are read.
        open_sftp_name_sheet(s, "/home/deploy/nginx.conf", w, cx);
        return 0;
    });
    EXPECT_EQ(read().field_text(SshField::ItemName), "nginx.conf");
    EXPECT_TRUE(read().field_is_focused(SshField::ItemName, w->window()));
}

}  // namespace
}  // namespace kelmo::app::test
