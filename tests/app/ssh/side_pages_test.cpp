// The Snippets and Known hosts pages over a real local vault, and the
// known_hosts import read from a real file made by ssh-keygen.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/ssh/known_hosts/known_hosts_page.h"
#include "app/ssh/snippets/snippets_page.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;

// Checks the text helpers for snippets, then runs the Snippets and Known hosts pages against a
// local vault. The page tests fill fields directly, click the drawn buttons and wait, since saves
// and imports finish in the background. Results come from three places that must agree: the items
// in the workspace, the text on the page and the notices collected by the fixture. The import test
// goes through one file twice, so its second pass depends on what the first one stored.
TEST(SnippetText, SendTextAndLines) {
    EXPECT_EQ(snippet_send_text("uptime"), "uptime\r");
    // CRLF and LF each become a single carriage return, and text that already ends in a line break
    // gets no second one: "a\r\nb\n" gives "a\rb\r".
    EXPECT_EQ(snippet_send_text("a\r\nb\n"), "a\rb\r");
    EXPECT_EQ(snippet_send_text("a\r"), "a\r");
    // Even an empty snippet sends Enter.
    EXPECT_EQ(snippet_send_text(""), "\r");
    EXPECT_EQ(script_first_line("first\r\nsecond"), "first");
    // The first line is taken literally: a leading line break makes it empty, and the search does
    // not go on to the next line.
    EXPECT_EQ(script_first_line("\nsecond"), "");
    EXPECT_EQ(script_line_count("a\nb\nc"), 3u);
    // A line break at the end closes the last line and does not start another, so this counts 1,
    // not 2.
    EXPECT_EQ(script_line_count("a\n"), 1u);
    EXPECT_EQ(script_line_count(""), 0u);
}

class SidePagesTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        // The raw subscription delivers an untyped pointer. The cast is valid because the
        // subscription is made for `SshNotice` alone, and the two types must stay in step.
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
    }
    void type(SshField f, const std::string& text) {
        // Replaces the whole text in one step, without focus or key events.
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.set_field_text(f, text, cx);
            return 0;
        });
    }
    template <class T>
    std::vector<T> stored() {
        std::vector<T> out;
        // The workspace's copy: it is reloaded once a save has completed.
        for (const auto& [id, item] : read().items)
            if (const auto* v = std::get_if<T>(&item.item)) out.push_back(*v);
        return out;
    }
    void wait_until(std::function<bool()> f) {
        // A failed ASSERT leaves only this helper; the calling test runs on, so later lines can
        // fail as a consequence.
        ASSERT_TRUE(t->run_until(f, std::chrono::seconds(30)));
        settle();
    }
    std::vector<std::string> toasts;
    // Declared after `toasts`, so it is destroyed first and no notice can reach a list that is
    // already gone.
    gui::Subscription sub;
};

TEST_F(SidePagesTest, SnippetsSaveEditAndSearch) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Snippets, cx);
        return 0;
    });
    settle();
    EXPECT_TRUE(w->has_text("No snippets yet"));
    w->click("sn-empty");
    settle();
    ASSERT_TRUE(read().sheet);
    // Spaces only: the name is trimmed before it is checked, so this counts as empty.
    type(SshField::SnippetName, "  ");
    type(SshField::SnippetCommand, "ls\n");
    w->click("ssh-modal-primary");
    EXPECT_TRUE(read().sheet) << "a blank name keeps the sheet open";
    type(SshField::SnippetName, " prod logs ");
    // Three lines with mixed line endings: the card shows the first and sums up the others as "+2
    // lines".
    type(SshField::SnippetCommand, "tail -f /var/log/Web.log\r\nuptime\nwho");
    // Commas and line breaks both separate tags, and the empty piece between the two commas is
    // dropped, which leaves five.
    type(SshField::SnippetTags, "a, b,, c, d\ne");
    w->click("ssh-modal-primary");
    wait_until([&] { return stored<vault::Snippet>().size() == 1; });
    const auto s = stored<vault::Snippet>()[0];
    EXPECT_EQ(s.label, "prod logs");
    EXPECT_EQ(s.tags, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(w->has_text("tail -f /var/log/Web.log"));
    EXPECT_TRUE(w->has_text("+2 lines"));
    // Five tags minus the three shown as chips leave 2.
    EXPECT_TRUE(w->has_text("+2")) << "three tag chips, then the rest counted";
    // The text must match as a whole; "prod logs" contains a d and does not count.
    EXPECT_FALSE(w->has_text("d"));

    // Each word must be found, in any case and in any field: "PROD" matches the name, "web" the
    // path in the script.
    type(SshField::HostFilter, "PROD web");
    settle();
    EXPECT_TRUE(w->has_text("prod logs"));
    // One word matches and the other does not, so the snippet is filtered out.
    type(SshField::HostFilter, "prod nothing");
    settle();
    EXPECT_TRUE(w->has_text("No snippets match"));
    EXPECT_TRUE(w->has_text("0 / 1"));
    // A filter of spaces is no filter, so the counter goes back from "0 / 1" to the plain total.
    type(SshField::HostFilter, "   ");
    settle();
    EXPECT_TRUE(w->has_text("1"));

    // The run button does not open the editor.
    const std::string id = [&] {
        // The vault holds a single snippet, so the first one found is the one saved above.
        for (const auto& [i, item] : read().items)
            if (std::holds_alternative<vault::Snippet>(item.item)) return i.text();
        return std::string();
    }();
    w->click("sn-run-" + id);
    frame();
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::RunSnippet);
    // The vault has no hosts yet, so the run sheet has nothing to offer as a target.
    EXPECT_TRUE(w->has_text("Add a host first."));
    act([&](SshWorkspace& ws2, Window& window, Context<SshWorkspace>& cx) {
        ws2.close_sheet(window, cx);
        return 0;
    });
    settle();
    w->click("sn-" + id);
    ASSERT_TRUE(read().sheet);
    // The editor rebuilds the field from the stored list, so the line break typed earlier has
    // become a comma.
    EXPECT_EQ(read().field_text(SshField::SnippetTags), "a, b, c, d, e");
    type(SshField::SnippetName, "renamed");
    w->click("ssh-modal-primary");
    wait_until([&] { return stored<vault::Snippet>()[0].label == "renamed"; });
    EXPECT_EQ(stored<vault::Snippet>().size(), 1u) << "an edit saves the same item";
    EXPECT_TRUE(toasts.empty());
}

TEST_F(SidePagesTest, KnownHostsImportFromAFile) {
    const auto key_base = (dir.parent_path() / "kh-key").string();
    // ssh-keygen asks before it overwrites an existing key, which would hang the test, so
    // leftovers of an earlier run go first.
    std::remove(key_base.c_str());
    std::remove((key_base + ".pub").c_str());
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -C x -f " + key_base).c_str()), 0);
    std::ifstream pub_in(key_base + ".pub");
    std::string type_name, blob;
    // A public key file holds type, key data and comment separated by spaces; the two reads take
    // the first two and leave the comment.
    pub_in >> type_name >> blob;
    const auto file = dir.parent_path() / "known_hosts";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import reads it.
    std::ofstream(file) << "# comment\n"
                        << "web.example.com,10.0.0.5 " << type_name << " " << blob << "\n"
                        << "[git.example.com]:22 " << type_name << " " << blob << "\n"
                        << "[db.example.com]:2222 " << type_name << " " << blob << "\n"
                        << "|1|abc=|def= " << type_name << " " << blob << "\n";
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.show_view(SshView::KnownHosts, cx);
        start_known_hosts_import(s, file, window, cx);
        return 0;
    });
    // The import reads the file in the background and opens its sheet when done, so the sheet's
    // arrival is the signal to go on.
    wait_until([&] { return read().sheet.has_value(); });
    ASSERT_TRUE(read().known_hosts_import);
    const auto& imp = *read().known_hosts_import;
    // The line with two hosts gives two entries and the two bracketed lines one each: 2 + 1 + 1 =
    // 4.
    ASSERT_EQ(imp.entries.size(), 4u);
    EXPECT_EQ(imp.entries[0].host, "web.example.com");
    EXPECT_EQ(imp.entries[1].host, "10.0.0.5");
    EXPECT_EQ(imp.entries[2].host, "git.example.com") << "port 22 gives the bare name";
    EXPECT_EQ(imp.entries[3].host, "[db.example.com]:2222");
    // The vault has none of these keys yet, so all entries start ticked.
    EXPECT_EQ(imp.selected.size(), 4u);
    EXPECT_TRUE(w->has_text("Import 4 keys"));
    // The hashed line gave no entry: the sheet lists what it can import and counts the line it passed over.
    EXPECT_EQ(imp.skipped_lines, 1u);
    EXPECT_EQ(w->text("import-kh-skipped"), "1 line skipped (hashed, marker or unreadable)");
    const Hsla muted = ui::KelmoTheme::global(t->app()).text_faint;  // the mid grey
    // Gives no value when the text is missing under the element, so a comparison with a colour
    // fails instead of passing by accident.
    const auto text_color_under = [&](const std::string& id, const std::string& text) -> std::optional<Hsla> {
        for (const auto& n : ui::testing::descendants(*w, id))
            if (n.text == text) return n.text_color;
        return std::nullopt;
    };
    EXPECT_EQ(text_color_under("import-kh#0", imp.entries[0].fingerprint), std::optional<Hsla>(muted));
    // These clicks untick entries 1 to 3, leaving only entry 0, web.example.com, for the import.
    w->click("import-kh#1");
    w->click("import-kh#2");
    w->click("import-kh#3");
    EXPECT_TRUE(w->has_text("Import 1 key"));
    w->click("ssh-modal-primary");
    // The vault watcher can list the key before the import's own completion reports it.
    wait_until([&] { return stored<vault::KnownHost>().size() == 1 && !toasts.empty(); });
    EXPECT_EQ(toasts, (std::vector<std::string>{"Imported 1 key (1 line skipped)"}));
    EXPECT_TRUE(w->has_text("web.example.com"));
    EXPECT_FALSE(stored<vault::KnownHost>()[0].added_at) << "imported entries carry no date";
    for (const auto& [item_id, item] : read().items) {
        if (const auto* k = std::get_if<vault::KnownHost>(&item.item)) {
            EXPECT_EQ(text_color_under("kh-" + item_id.text(), k->fingerprint), std::optional<Hsla>(muted));
        }
    }

    // The stored pair starts unticked next time; an empty file lists nothing, an unreadable one says why.
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        start_known_hosts_import(s, file, window, cx);
        return 0;
    });
    wait_until([&] { return read().sheet.has_value(); });
    // Entry 0 was imported above and is already in the vault; the other three are still new and
    // start ticked.
    EXPECT_EQ(read().known_hosts_import->selected, (std::set<std::size_t>{1, 2, 3}));
    const auto empty = dir / "empty_known_hosts";
    std::ofstream(empty) << "\n";
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        // The earlier sheet must be closed first, or the wait below would be satisfied by it
        // before the new file has been read.
        s.close_sheet(window, cx);
        start_known_hosts_import(s, empty, window, cx);
        return 0;
    });
    wait_until([&] { return read().sheet.has_value(); });
    EXPECT_FALSE(read().known_hosts_import->error);
    EXPECT_TRUE(read().known_hosts_import->entries.empty());
    EXPECT_TRUE(w->has_text("No readable entries. Hashed entries are skipped."));
    EXPECT_TRUE(w->has_text("Import 0 keys"));
    // Drops the notice of the first import, so the wait below can only end on a new one.
    toasts.clear();
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        // Confirming with nothing selected is allowed: it stores nothing and still reports its
        // count.
        s.submit_sheet(window, cx);
        return 0;
    });
    wait_until([&] { return !toasts.empty(); });
    EXPECT_EQ(toasts, std::vector<std::string>{"Imported 0 keys"});

    // A directory exists but cannot be read as a file, which gives a read error rather than an
    // empty list.
    std::filesystem::create_directories(dir / "folder");
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        start_known_hosts_import(s, dir / "folder", window, cx);
        return 0;
    });
    wait_until([&] { return read().sheet.has_value(); });
    ASSERT_TRUE(read().known_hosts_import->error);
    EXPECT_TRUE(w->has_text(*read().known_hosts_import->error));
    // The message has to name the path, so the user can tell which file failed.
    EXPECT_NE(read().known_hosts_import->error->find("folder"), std::string::npos);
    EXPECT_FALSE(w->has_text("No readable entries. Hashed entries are skipped.")) << "the error stands alone";
}

}  // namespace
}  // namespace kelmo::app::test
