// The account page and onboarding wizard in a headless window, against the
// test vault service over TLS where a server is involved.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <ctime>

#include "app/ssh/account/account_checks.h"
#include "app/ssh/account/account_sync.h"
#include "app/ssh/account/account_views.h"
#include "app/ssh/account/avatar_decoder.h"
#include "app/ssh/account/two_factor_sheet.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"
#include "support/vault_service.h"
#include "core/base64.h"
#include "gui/image_cache.h"
#include "vault/account_ops.h"
#include "vault/avatar_refresh.h"
#include "vault/sync_pass.h"

namespace kelmo::app::test {
namespace {

using namespace gui;

constexpr const char* kPassword = "correct-horse-battery";

TEST(AccountChecks, FieldChecks) {
    const std::string sample = "Use an address like name@example.com.";
    const struct {
        FieldMessage got;
        FieldMessage want;
    } cases[] = {
        {validate_email("a@b.c"), std::nullopt},
        {validate_email("  ada@example.org \t"), std::nullopt},
        {validate_email("a@b@c.d"), std::nullopt},
        {validate_email(""), "Enter your email."},
        {validate_email("@b.c"), sample},
        {validate_email("a@bc"), sample},
        {validate_email("a@.bc"), sample},
        {validate_email("a@b.c."), sample},
        {validate_email("a b@c.d"), sample},
        {validate_master_password("        "), std::nullopt},
        {validate_master_password("abcde\u00e9f"), "Use at least 8 characters."},  // seven characters, eight bytes
        {validate_master_password(""), "Enter a master password."},
        {validate_recovery_key("zrn1-anything"), std::nullopt},
        {validate_recovery_key("ZRN"), std::nullopt},
        {validate_recovery_key("ZR"), "Recovery keys start with ZRN."},
        {validate_recovery_key("   "), "Enter your recovery key."},
        {validate_totp_code("12 34 56"), std::nullopt},
        {validate_totp_code("12345"), "Enter the 6-digit code."},
        {validate_totp_code("1234567"), "Enter the 6-digit code."},
        {validate_totp_code("12345a"), "Enter the 6-digit code."},
        {validate_totp_code("12345\u0663"), "Enter the 6-digit code."},
        {require_field("  ", "your name"), "Enter your name."},
        {require_field(" x ", "your name"), std::nullopt},
        // White space as Unicode has it: a no-break space and an em space are trimmed; an inner space is refused.
        {validate_server_address("\u00a0 https://vault.example.org\u2003"), std::nullopt},
        {validate_server_address("\u3000"), "Enter your server's URL."},
        {validate_server_address("https://vault example.org"), "Use a URL like https://vault.example.com."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(normalize_server_url(""), "");
    EXPECT_EQ(normalize_server_url("https://"), "");
    EXPECT_EQ(normalize_server_url("https://vault.example.org///"), "vault.example.org");
    EXPECT_EQ(normalize_server_url("http://h:8080/x//"), "h:8080/x");
    EXPECT_EQ(collect_place_options(true).size(), 2u);
    EXPECT_EQ(collect_place_options(false).front().title, "This PC only");
    EXPECT_EQ(account_art_name(true), "login/art-dark.jpg");
    EXPECT_EQ(account_art_name(false), "login/art-light.jpg");
}

class AccountPageTest : public SshWorkspaceTest {
protected:
    void open_page(Size size = {1440, 900}) {
        open(size);
        settle();
    }
    // The workspace's vault, opened again trusting the test service's CA.
    void trust_service() {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.vault = std::make_shared<vault::Vault>(*vault::Vault::open(dir, {service->ca_pem()}));
            s.reload_from_vault();
            return 0;
        });
    }
    void start_service() { service = std::make_unique<kelmo::test::VaultService>(); }
    // Ada's account on the test service, in the workspace's vault and shown.
    void register_ada() {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(vault::register_blocking(*s.vault, service->url(), "Ada", "ada@example.org", kPassword));
            s.reload_from_vault();
            return 0;
        });
    }
    void type(SshField f, const std::string& text) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.set_field_text(f, text, cx);
            return 0;
        });
        redraw();
    }
    void click(const char* id) {
        w->click(id);
        redraw();
    }
    // Waits for the account request or server check to come back.
    // No request running: the busy flags down and every vault task ended (an unlock seen by the vault watch
    // clears the busy flag before the request's own completion has run).
    void wait_idle() {
        EXPECT_TRUE(t->run_until(
            [&] {
                const AccountState* a = find_account_state(read());
                const bool tasks_done = read().outcomes_awaited == 0;
                return tasks_done && (!a || (!a->account_busy && !a->unlock_busy));
            },
            std::chrono::seconds(60)));
        settle();
    }
    // Until no sync runs and every task it started has ended.
    void wait_synced() {
        ASSERT_TRUE(t->run_until(
            [&] {
                const AccountState* a = find_account_state(read());
                return read().outcomes_awaited == 0 && (!a || !a->syncing);
            },
            std::chrono::seconds(60)));
    }
    // One pass as the sync control (manual) or the tick starts it.
    void sync_pass(bool manual) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            sync_vault(s, manual, cx);
            return 0;
        });
        wait_synced();
    }
    std::size_t requests_to(const char* method, const char* path) {
        const auto all = service->requests();
        return std::size_t(std::count_if(all.begin(), all.end(),
                                         [&](const auto& r) { return r.method == method && r.path == path; }));
    }
    std::uint8_t step() { return read().account_step; }
    std::string button_text() { return w->text("ob-submit").value_or(""); }
    bool shows_field_message(const std::string& text) { return w->has_text(text); }

    std::unique_ptr<kelmo::test::VaultService> service;
};

// The standing sync tick: nothing at start-up, the first automatic pass 30 s after it.
TEST_F(AccountPageTest, TheSyncTickFirstRunsThirtySecondsAfterStartUp) {
    start_service();
    open({1440, 900});  // the workspace starts its standing tasks
    const auto started = t->app().now();
    trust_service();
    register_ada();
    const auto syncs = [&] {
        std::size_t n = 0;
        for (const auto& r : service->requests()) n += r.path.find("/sync/") != std::string::npos;
        return n;
    };
    // Registering unlocks the vault. The first look at it syncs, unless a look already saw the vault
    // unlocked before the account was added (the account form syncs itself then): look now, and start
    // the pass by hand if that look started none. The tick's pass comes on top.
    redraw();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sync_vault(s, false, cx);
        return 0;
    });
    ASSERT_TRUE(t->run_until(
        [&] {
            const auto* a = find_account_state(read());
            return a && a->synced_once && !a->syncing;
        },
        std::chrono::seconds(60)));
    const std::size_t before = syncs();
    t->advance(std::chrono::duration_cast<std::chrono::milliseconds>(started + std::chrono::seconds(30) -
                                                                     t->app().now()) -
               std::chrono::milliseconds(1));
    EXPECT_FALSE(find_account_state(read())->syncing) << "not before 30 s";
    EXPECT_EQ(syncs(), before);
    t->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(t->run_until([&] { return syncs() > before; }, std::chrono::seconds(60)))
        << "the tick at 30 s runs a pass";
}

TEST(AccountSync, PictureRefreshIsDueByHandAlwaysElseFirstOrAfterThreeHundredSeconds) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const struct {
        bool manual;
        std::optional<steady_clock::duration> since;  // none: never refreshed
        bool due;
    } cases[] = {
        {true, std::nullopt, true},
        {true, seconds(0), true},
        {false, std::nullopt, true},
        {false, seconds(0), false},
        {false, seconds(299), false},
        {false, milliseconds(299'999), false},  // still 299 whole seconds
        {false, seconds(300), true},
        {false, hours(5), true},
    };
    for (const auto& c : cases) {
        const auto last = c.since ? std::optional(now - *c.since) : std::nullopt;
        EXPECT_EQ(picture_refresh_due(c.manual, last, now), c.due)
            << c.manual << " " << (c.since ? duration_cast<milliseconds>(*c.since).count() : -1);
    }
}

// Passes against the service: the picture (its profile request) is refreshed by hand always, automatically the
// first time and again only after a refresh that failed; only passes by hand are told of; a failure is kept as
// the last sync error until a later success clears it.
TEST_F(AccountPageTest, SyncPassesRefreshThePictureAndKeepTheLastError) {
    start_service();
    open_page();
    trust_service();
    register_ada();
    redraw();
    wait_synced();
    std::vector<std::string> notices;
    auto sub = collect_notices(notices);
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        account_state(s).last_picture_refresh.reset();
        return 0;
    });
    const auto account = [&]() -> const AccountState& { return *read().account; };
    const struct {
        bool manual;
        bool refresh_fails;
        std::size_t refreshes;
    } passes[] = {
        {false, false, 1},  // the first automatic pass
        {false, false, 0},  // within 300 s
        {true, false, 1},   // by hand, always
        {true, true, 1},    // by hand; the refresh fails
        {false, false, 1},  // so the next automatic one, within 300 s, tries again
        {false, false, 0},
    };
    for (const auto& p : passes) {
        SCOPED_TRACE(::testing::Message() << "pass " << &p - passes);
        notices.clear();
        if (p.refresh_fails)
            service->fail_next("GET", "/api/v1/account", 500, R"({"error":"internal","message":"no profile now"})");
        const std::size_t before = requests_to("GET", "/api/v1/account");
        sync_pass(p.manual);
        EXPECT_EQ(requests_to("GET", "/api/v1/account") - before, p.refreshes);
        EXPECT_EQ(notices, p.manual ? std::vector<std::string>{"Synced"} : std::vector<std::string>{});
        EXPECT_EQ(account().last_picture_refresh.has_value(), !p.refresh_fails);
        EXPECT_FALSE(account().last_sync_error);
    }

    const auto report_at = account().last_sync_report->at;
    const auto fail_pass = [&](bool manual) {
        notices.clear();
        service->fail_next("GET", "/api/v1/sync/state", 500, R"({"error":"internal","message":"down for maintenance"})");
        sync_pass(manual);
        ASSERT_TRUE(account().last_sync_error);
        EXPECT_NE(account().last_sync_error->find("down for maintenance"), std::string::npos)
            << *account().last_sync_error;
        EXPECT_EQ(account().last_sync_report->at, report_at) << "the last report stays";
    };
    fail_pass(false);
    EXPECT_TRUE(notices.empty()) << "an automatic pass fails silently";
    fail_pass(false);
    EXPECT_TRUE(notices.empty());
    fail_pass(true);
    EXPECT_EQ(notices, std::vector<std::string>{"Sync failed: " + *account().last_sync_error});
    // Kept until a pass succeeds, also an automatic one.
    notices.clear();
    sync_pass(false);
    EXPECT_FALSE(account().last_sync_error);
    EXPECT_TRUE(notices.empty());
    EXPECT_NE(account().last_sync_report->at, report_at);
}

// An edit the service refused lives on only in its local copy: every pass that kept one says so, an automatic
// one too, and the copy reaches the host list.
TEST_F(AccountPageTest, APassThatKeptLocalCopiesSaysSo) {
    start_service();
    open_page();
    trust_service();
    watch_current_vault();
    register_ada();
    redraw();
    wait_synced();
    auto other = *vault::Vault::open(dir.parent_path() / "other", {service->ca_pem()});
    ASSERT_TRUE(vault::sign_in_blocking(other, service->url(), "ada@example.org", kPassword, std::nullopt));
    const auto host = [](std::string label) {
        vault::Host h;
        h.label = std::move(label);
        h.address = "10.0.0.7";
        return h;
    };
    const vault::Uuid shared = save(host("shared"));
    const vault::Uuid personal = *read().target_vault();
    sync_pass(true);
    ASSERT_TRUE(vault::sync_blocking(other));
    const auto listed = [&](const std::string& label) {
        return std::any_of(read().items.begin(), read().items.end(), [&](const auto& e) {
            const auto* h = std::get_if<vault::Host>(&e.second.item);
            return h && h->label == label;
        });
    };
    std::vector<std::string> notices;
    auto sub = collect_notices(notices);
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual);
        const std::string mine = manual ? "edited here by hand" : "edited here";
        const std::string theirs = manual ? "edited elsewhere again" : "edited elsewhere";
        ASSERT_TRUE(other.save_item_blocking(shared, personal, host(theirs)));
        ASSERT_TRUE(vault::sync_blocking(other));
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->save_item_blocking(shared, personal, host(mine)));
            return 0;
        });
        notices.clear();
        sync_pass(manual);
        std::vector<std::string> want{"Kept 1 local copy after sync conflicts"};
        if (manual) want.push_back("Synced");
        EXPECT_EQ(notices, want);
        EXPECT_TRUE(t->run_until([&] { return listed(mine + " (local copy)"); }, std::chrono::seconds(10)));
        EXPECT_TRUE(listed(theirs)) << "the service's version replaced the edit";
    }
}

// A local-only account syncs by hand without asking the service for a picture.
TEST_F(AccountPageTest, ALocalAccountSyncsWithoutAPictureRefresh) {
    {
        auto v = *vault::Vault::open(dir);
        ASSERT_TRUE(v.create_local_account_blocking("Ada", "ada@example.org", kPassword));
    }
    open_page();
    type(SshField::UnlockPassword, kPassword);
    click("unlock-submit");
    wait_idle();
    wait_synced();
    ASSERT_TRUE(std::holds_alternative<vault::StatusUnlocked>(read().vault_status));
    std::vector<std::string> notices;
    auto sub = collect_notices(notices);
    sync_pass(true);
    EXPECT_EQ(notices, std::vector<std::string>{"Synced"});
    EXPECT_TRUE(read().account->last_sync_report);
    EXPECT_FALSE(read().account->last_picture_refresh);
}

TEST_F(AccountPageTest, ModeSwitchAndPlaces) {
    open_page();
    EXPECT_TRUE(w->find("ob-step-0"));
    EXPECT_TRUE(w->find("ob-place-This PC only"));
    EXPECT_EQ(read().account_storage, 1);  // the cloud service is chosen at first
    click("ob-seg-Sign in");
    EXPECT_FALSE(w->find("ob-place-This PC only"));
    EXPECT_TRUE(w->find("ob-place-Kelmo Cloud"));
    EXPECT_TRUE(w->find("ob-place-Self-hosted"));
    click("ob-seg-Create account");
    EXPECT_TRUE(w->find("ob-place-This PC only"));
    // A chosen "This PC only" becomes the cloud service once signing in.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) { return s.account_storage = 0; });
    click("ob-seg-Sign in");
    EXPECT_EQ(read().account_storage, 1);
    for (const char* id : {"ob-seg-Sign in", "ob-seg-Create account"}) {
        auto b = w->bounds(id);
        ASSERT_TRUE(b) << id;
        EXPECT_FLOAT_EQ(b->size.width, 184) << id;
        EXPECT_FLOAT_EQ(b->size.height, 28) << id;
    }
}

// The location rows lead on: none is drawn as chosen; while a request runs the
// chosen one turns its chevron into a spinner and clicks are ignored.
TEST_F(AccountPageTest, PlaceRowsShowTheSpinnerOnlyOnTheChosenRowWhileBusy) {
    open_page();
    const char* kRows[] = {"ob-place-This PC only", "ob-place-Kelmo Cloud", "ob-place-Self-hosted"};
    const auto icons = [&](const char* id) {
        std::vector<std::string> out;
        for (const auto& n : ui::testing::descendants(*w, id))
            if (n.source) out.push_back(*n.source);
        return out;
    };
    const auto has = [](const std::vector<std::string>& v, const char* s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    ASSERT_EQ(read().account_storage, 1);
    for (const char* id : kRows) {
        ASSERT_TRUE(w->find(id)) << id;
        EXPECT_EQ(ui::testing::solid(w->find(id)->background).a, 0.f) << id;
        EXPECT_FALSE(has(icons(id), "icons/check.svg")) << id;
        EXPECT_TRUE(has(icons(id), "icons/chevron-right.svg")) << id;
    }
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) { return account_state(s).account_busy = true; });
    settle();
    EXPECT_TRUE(has(icons("ob-place-Kelmo Cloud"), "icons/loader-2.svg"));
    EXPECT_FALSE(has(icons("ob-place-Kelmo Cloud"), "icons/chevron-right.svg"));
    for (const char* id : {kRows[0], kRows[2]}) {
        EXPECT_FALSE(has(icons(id), "icons/loader-2.svg")) << id;
        EXPECT_TRUE(has(icons(id), "icons/chevron-right.svg")) << id;
    }
    w->click("ob-place-Self-hosted");
    EXPECT_EQ(read().account_storage, 1) << "a click while busy is ignored";
    EXPECT_EQ(step(), 0);
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) { return account_state(s).account_busy = false; });
    settle();
}

// A segment's click clears a shown error and the errors of empty fields and
// keeps what was typed; while a request runs or a sign-in finishes it does
// nothing and draws nothing.
TEST_F(AccountPageTest, ModeSwitchClearsErrorsAndWaitsWhileBusy) {
    open_page();
    type(SshField::AccountEmail, "ada@example.org");
    const auto prepare = [&](bool busy, bool finishing) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            AccountState& a = account_state(s);
            a.account_error = "Wrong email or master password.";
            a.show_validation = true;
            a.account_busy = busy;
            a.account_finishing = finishing;
            return 0;
        });
        settle();
    };
    const auto mode = [&] { return read().account->account_mode; };
    // Every redraw the workspace asks for.
    int redraws = 0;
    auto watch = t->app().observe_entity(ws.id(), [&] { ++redraws; });
    prepare(false, false);
    ASSERT_EQ(mode(), AccountMode::Create);
    click("ob-seg-Create account");
    EXPECT_EQ(mode(), AccountMode::Create);
    EXPECT_FALSE(read().account->account_error);
    EXPECT_FALSE(read().account->show_validation);

    for (auto [busy, finishing] : {std::pair{true, false}, std::pair{false, true}}) {
        prepare(busy, finishing);
        redraws = 0;
        w->click("ob-seg-Sign in");
        EXPECT_EQ(mode(), AccountMode::Create) << busy;
        EXPECT_TRUE(read().account->account_error) << busy;
        EXPECT_TRUE(read().account->show_validation) << busy;
        EXPECT_EQ(redraws, 0) << "no redraw while busy " << busy;
    }

    prepare(false, false);
    redraws = 0;
    w->click("ob-seg-Sign in");
    EXPECT_EQ(mode(), AccountMode::SignIn);
    EXPECT_GT(redraws, 0);
    EXPECT_FALSE(read().account->account_error);
    EXPECT_FALSE(read().account->show_validation);
    EXPECT_EQ(read().field_text(SshField::AccountEmail), "ada@example.org");
}

TEST_F(AccountPageTest, SelfHostedOffersTheStoredServerButNotTheCloud) {
    open_page();
    const std::string cloud = "https://cloud.kelmo.test";
    const struct {
        std::string stored;
        std::string typed;
        std::string want;
    } cases[] = {
        {"https://vault.example.org/", "", "https://vault.example.org/"},  // offered as stored
        {cloud, "", ""},
        {cloud + "//", "", ""},  // the cloud with trailing slashes is still the cloud
        {"", "", ""},
        {"https://vault.example.org", "https://typed.example.org", "https://typed.example.org"},
    };
    for (const auto& c : cases) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            account_state(s).cloud_url = cloud;
            s.account_server = c.stored;
            return 0;
        });
        type(SshField::ServerUrl, c.typed);
        click("ob-place-Self-hosted");
        EXPECT_EQ(step(), 1) << c.stored;
        EXPECT_EQ(read().field_text(SshField::ServerUrl), c.want) << c.stored;
        click("ob-back");
    }
}

// "This PC only" leads to the account form's first input: the name when
// creating, the e-mail address when signing in (no name is asked then).
TEST_F(AccountPageTest, ThisPcOnlyFocusesTheFormsFirstInput) {
    open_page();
    const struct {
        const char* mode;
        SshField first;
    } cases[] = {{"ob-seg-Create account", SshField::AccountName}, {"ob-seg-Sign in", SshField::AccountEmail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        click(c.mode);
        act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            choose_vault_place(s, VaultPlace::ThisPc, cx);
            return 0;
        });
        redraw();
        EXPECT_EQ(step(), 2);
        EXPECT_TRUE(read().input(c.first).read().focus_handle().is_focused(w->window()));
        click("ob-back");
        EXPECT_EQ(step(), 0);
    }
}

// Tab and Shift+Tab move through the step's inputs in the order shown, wrapping at either end; what is typed
// lands in the input that holds the focus.
TEST_F(AccountPageTest, TabMovesThroughTheStepsInputsInOrder) {
    open_page();
    const auto focused = [&](SshField f) { return read().input(f).read().focus_handle().is_focused(w->window()); };
    click("ob-place-This PC only");
    ASSERT_EQ(step(), 2);
    ASSERT_TRUE(focused(SshField::AccountName));
    const std::pair<SshField, const char*> order[] = {{SshField::AccountName, "Ada"},
                                                      {SshField::AccountEmail, "ada@example.org"},
                                                      {SshField::MasterPassword, "pw-one"},
                                                      {SshField::MasterPasswordRepeat, "pw-two"}};
    for (const auto& [field, text] : order) {
        EXPECT_TRUE(focused(field)) << text;
        w->type_text(text);
        EXPECT_TRUE(w->press("tab"));
    }
    for (const auto& [field, text] : order) EXPECT_EQ(read().field_text(field), text);
    EXPECT_TRUE(focused(SshField::AccountName)) << "past the last input Tab starts again at the first";
    EXPECT_TRUE(w->press("shift-tab"));
    EXPECT_TRUE(focused(SshField::MasterPasswordRepeat)) << "and Shift+Tab goes back over the start";
    EXPECT_TRUE(w->press("shift-tab"));
    EXPECT_TRUE(focused(SshField::MasterPassword));

    // Signing in shows two inputs: Tab goes between them only.
    click("ob-back");
    click("ob-seg-Sign in");
    // The step a cloud check that passed leads to.
    act([](SshWorkspace& s, Window& win, Context<SshWorkspace>&) {
        s.account_step = 2;
        s.input(SshField::AccountEmail).read().focus_handle().focus(win);
        return 0;
    });
    redraw();
    EXPECT_TRUE(w->press("tab"));
    EXPECT_TRUE(focused(SshField::MasterPassword));
    EXPECT_TRUE(w->press("tab"));
    EXPECT_TRUE(focused(SshField::AccountEmail));
}

TEST_F(AccountPageTest, LocalAccountShowsTheKitThenTheHosts) {
    open_page();
    click("ob-place-This PC only");
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(button_text(), "Create vault");
    // Nothing typed: the submit shows the messages of name, e-mail and password, none for the repeat.
    click("ob-submit");
    EXPECT_TRUE(shows_field_message("Enter your name."));
    EXPECT_TRUE(shows_field_message("Enter your email."));
    EXPECT_TRUE(shows_field_message("Enter a master password."));
    EXPECT_FALSE(shows_field_message("Passwords don't match."));
    type(SshField::AccountName, "Ada Lovelace");
    type(SshField::AccountEmail, "ada@example.org");
    type(SshField::MasterPassword, kPassword);
    type(SshField::MasterPasswordRepeat, "different-password");
    EXPECT_TRUE(shows_field_message("Passwords don't match."));
    type(SshField::MasterPasswordRepeat, kPassword);
    act([](SshWorkspace& s, Window& win, Context<SshWorkspace>&) {
        s.input(SshField::MasterPasswordRepeat).read().focus_handle().focus(win);
        return 0;
    });
    w->press("enter");  // Enter in an input of the form submits it
    wait_idle();
    ASSERT_TRUE(w->find("kit-copy")) << int(step()) << " " << read().account->account_error.value_or("-") << " "
                                     << read().account->account_busy;
    const std::string key = w->text("kit-block").value_or("");
    EXPECT_NE(key.find("ada@example.org"), std::string::npos);
    EXPECT_NE(key.find("ZRN1-"), std::string::npos);
    // Hovered after the click: the colour without its alpha.
    const auto copy_fill = [&] {
        Hsla c = ui::testing::solid(w->find("kit-copy")->background);
        c.a = 1;
        return c;
    };
    EXPECT_NE(copy_fill(), rgb(0x16a34a));
    click("kit-copy");
    EXPECT_EQ(w->text("kit-copy"), "Copied");
    EXPECT_EQ(copy_fill(), rgb(0x16a34a));  // the success style once copied
    click("kit-copy");
    EXPECT_EQ(w->text("kit-copy"), "Copied");
    EXPECT_EQ(t->clipboard().read_text().value_or("").rfind("ZRN1-", 0), 0u);
    click("kit-done");
    EXPECT_FALSE(w->find("ssh-account-page"));
    EXPECT_TRUE(std::holds_alternative<vault::StatusUnlocked>(read().vault_status));
    // The name and e-mail stay; the passwords are emptied.
    EXPECT_EQ(read().field_text(SshField::AccountEmail), "ada@example.org");
    EXPECT_EQ(read().field_text(SshField::MasterPassword), "");
}

TEST_F(AccountPageTest, PictureFromNineHundredEightyPixels) {
    open_page({979, 700});
    EXPECT_FALSE(w->find("ssh-account-art"));
    w->resize({980, 700});
    redraw();
    auto art = w->bounds("ssh-account-art");
    ASSERT_TRUE(art);
    EXPECT_NEAR(art->size.width, 980 / 2.0, 12);
}

std::string png_of(QRgb colour) {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&out, "PNG"));
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A new picture on the service (an upload from another device) replaces the
// one drawn, although the page keeps what it read between frames; a stored
// picture that cannot be decoded draws the initials instead.
TEST_F(AccountPageTest, AccountPictureFollowsTheStoredOne) {
    start_service();
    open_page();
    trust_service();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(vault::register_blocking(*s.vault, service->url(), "Ada", "ada@example.org", kPassword));
        return 0;
    });
    // Stores what the service holds, then shows the locked page with it.
    const auto show = [&](const vault::AvatarDecoder& decode) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            if (!s.vault->with_state([](const vault::VaultState& st) { return st.unlocked.has_value(); })) {
                EXPECT_TRUE(vault::unlock_account_blocking(*s.vault, kPassword));
            }
            auto refreshed = vault::refresh_avatar_blocking(*s.vault, decode);
            EXPECT_TRUE(refreshed) << refreshed.error().chain();
            s.vault->lock();
            s.reload_from_vault();
            return 0;
        });
        settle();
        t->app().image_cache().wait_idle();
        settle();
    };
    const auto centre_colour = [&]() -> std::optional<QRgb> {
        auto b = w->bounds("account-picture");
        if (!b) return std::nullopt;
        const QImage frame = w->capture();
        const double scale = frame.width() / double(w->window().viewport_size().width);
        return frame.pixel(int((b->origin.x + b->size.width / 2) * scale), int((b->origin.y + b->size.height / 2) * scale));
    };
    std::vector<std::string> keys;
    for (QRgb colour : {qRgb(220, 20, 20), qRgb(20, 20, 220)}) {
        service->set_avatar("ada@example.org", png_of(colour));
        show(decode_avatar);
        ASSERT_TRUE(w->find("unlock-submit"));
        auto drawn = centre_colour();
        ASSERT_TRUE(drawn) << "no picture drawn";
        EXPECT_NEAR(qRed(*drawn), qRed(colour), 8);
        EXPECT_NEAR(qBlue(*drawn), qBlue(colour), 8);
        keys.push_back(w->find("account-picture")->source.value_or(""));
    }
    EXPECT_NE(keys[0], keys[1]);

    service->set_avatar("ada@example.org", png_of(qRgb(20, 220, 20)));
    show([](std::string_view) -> Result<std::string> { return core::base64_encode(std::string("not a picture")); });
    EXPECT_FALSE(w->find("account-picture"));
    EXPECT_TRUE(w->has_text("AE"));  // the initials of ada@example.org
}

TEST_F(AccountPageTest, SelfHostedRegistrationAndServerChecks) {
    start_service();
    open_page();
    trust_service();
    click("ob-place-Self-hosted");
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(button_text(), "Continue");
    type(SshField::ServerUrl, "vault.example.org");
    click("ob-submit");
    EXPECT_TRUE(w->has_text("Start with https://"));
    EXPECT_EQ(step(), 1);
    // Server refusals, worded for the form.
    const struct {
        std::string body;
        std::string message;
    } refusals[] = {
        {R"({"version":"1.2","signups_allowed":true,"public_url":null,"smtp_enabled":false,"setup_needed":true,"web_url":"https://web.example.org/"})",
         "This server isn't set up yet. Finish setup at https://web.example.org//setup first."},
        {R"({"version":"1.2","signups_allowed":true,"public_url":null,"smtp_enabled":false,"setup_needed":true})",
         "This server isn't set up yet. Finish its setup first."},
        {R"({"version":"1.2","signups_allowed":false,"public_url":null,"smtp_enabled":false})",
         "This server isn't taking new accounts. Sign in instead, or ask its admin for an invite."},
    };
    type(SshField::ServerUrl, "  " + service->url() + "// ");
    for (const auto& r : refusals) {
        service->fail_next("GET", "/api/v1/server", 200, r.body);
        click("ob-submit");
        wait_idle();
        EXPECT_EQ(step(), 1);
        EXPECT_TRUE(w->has_text(r.message)) << r.message;
    }
    click("ob-submit");
    wait_idle();
    ASSERT_EQ(step(), 2);
    // The header names the server and its version; Back returns to the address with its text.
    const std::string host = normalize_server_url(service->url());
    EXPECT_TRUE(w->has_text(host));
    click("ob-back");
    EXPECT_EQ(step(), 1);
    EXPECT_TRUE(w->has_text("Self-hosted"));
    EXPECT_EQ(read().field_text(SshField::ServerUrl), "  " + service->url() + "// ");
    click("ob-submit");
    wait_idle();
    ASSERT_EQ(step(), 2);
    EXPECT_EQ(button_text(), "Create account");
    type(SshField::AccountName, "Ada");
    type(SshField::AccountEmail, "ada@example.org");
    type(SshField::MasterPassword, kPassword);
    type(SshField::MasterPasswordRepeat, kPassword);
    click("ob-submit");
    EXPECT_EQ(button_text(), "Working\u2026");
    wait_idle();
    ASSERT_TRUE(w->find("kit-copy")) << read().account->account_error.value_or("");
    const auto* unlocked = std::get_if<vault::StatusUnlocked>(&read().vault_status);
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->server_url, service->url());
    for (const auto& req : service->requests()) EXPECT_EQ(req.path.find("//"), std::string::npos) << req.path;
}

TEST_F(AccountPageTest, SignInWithASecondFactor) {
    start_service();
    // The account exists with two-factor on; this device signs in to it.
    std::string secret;
    {
        auto other_dir = dir.parent_path() / "other";
        auto other = *vault::Vault::open(other_dir, {service->ca_pem()});
        ASSERT_TRUE(vault::register_blocking(other, service->url(), "Ada", "ada@example.org", kPassword));
        ASSERT_TRUE(vault::begin_totp_blocking(other));
        secret = *service->totp_secret("ada@example.org");
        ASSERT_TRUE(vault::confirm_totp_blocking(other, kelmo::test::totp_code(secret, std::time(nullptr) - 30)));
    }
    open_page();
    trust_service();
    click("ob-seg-Sign in");
    click("ob-place-Self-hosted");
    type(SshField::ServerUrl, service->url());
    w->press("enter");
    wait_idle();
    ASSERT_EQ(step(), 2);
    EXPECT_EQ(button_text(), "Sign in");
    type(SshField::AccountEmail, "ada@example.org");
    type(SshField::MasterPassword, "short12");  // any non-blank password passes the sign-in check
    EXPECT_FALSE(w->has_text("Use at least 8 characters."));
    type(SshField::MasterPassword, kPassword);
    click("ob-submit");
    wait_idle();
    ASSERT_EQ(step(), 3);
    EXPECT_FALSE(read().account->account_error);
    EXPECT_EQ(w->text("ob-submit"), "Verify");
    // A wrong code, pasted with spaces: it goes in at once and is refused.
    const std::string good = kelmo::test::totp_code(secret, std::time(nullptr));
    const std::string bad = good == "000000" ? "111111" : "000000";
    t->clipboard().write_text(bad.substr(0, 3) + " " + bad.substr(3));
    w->press("ctrl-v");
    wait_idle();
    EXPECT_TRUE(w->has_text("That code is wrong or was already used."));
    EXPECT_EQ(read().field_text(SshField::TotpCode), "");
    EXPECT_TRUE(read().account->code_rejected);
    // A seventh digit is dropped; the right code signs in and holds its success state 650 ms.
    w->type_text(good + "9");
    wait_idle();
    EXPECT_TRUE(read().account->code_verified);
    EXPECT_EQ(w->text("ob-submit"), "Signed in");
    EXPECT_TRUE(w->find("ssh-account-page"));
    t->advance(std::chrono::milliseconds(660));
    redraw();
    EXPECT_FALSE(w->find("ssh-account-page"));
    EXPECT_TRUE(std::holds_alternative<vault::StatusUnlocked>(read().vault_status));
}

// The onboarding's step changes that the flows above do not walk, in order.
TEST_F(AccountPageTest, StepChanges) {
    start_service();
    {
        auto other = *vault::Vault::open(dir.parent_path() / "other", {service->ca_pem()});
        ASSERT_TRUE(vault::register_blocking(other, service->url(), "Ada", "ada@example.org", kPassword));
        ASSERT_TRUE(vault::begin_totp_blocking(other));
        const std::string secret = *service->totp_secret("ada@example.org");
        ASSERT_TRUE(vault::confirm_totp_blocking(other, kelmo::test::totp_code(secret, std::time(nullptr) - 30)));
    }
    open_page();
    trust_service();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        account_state(s).cloud_url = service->url();
        return 0;
    });
    const auto focused = [&](SshField f) { return read().input(f).read().focus_handle().is_focused(w->window()); };
    const struct {
        const char* click;
        std::uint8_t step;
        std::optional<SshField> focus;
    } walk[] = {
        {"ob-place-Kelmo Cloud", 2, std::nullopt},  // the cloud check accepts
        {"ob-back", 0, std::nullopt},
        {"ob-place-Self-hosted", 1, SshField::ServerUrl},
        {"ob-back", 0, std::nullopt},
        {"ob-place-This PC only", 2, SshField::AccountName},
        {"ob-back", 0, std::nullopt},
        {"ob-seg-Sign in", 0, std::nullopt},
        {"ob-place-Kelmo Cloud", 2, std::nullopt},
    };
    for (const auto& row : walk) {
        click(row.click);
        wait_idle();
        EXPECT_EQ(step(), row.step) << row.click;
        if (row.focus) {
            EXPECT_TRUE(focused(*row.focus)) << row.click;
        }
    }
    // A refused sign-in stays on the form with the message and the typed text.
    type(SshField::AccountEmail, "ada@example.org");
    type(SshField::MasterPassword, "not-the-password");
    click("ob-submit");
    wait_idle();
    EXPECT_EQ(step(), 2);
    ASSERT_TRUE(read().account->account_error);
    EXPECT_TRUE(w->has_text(*read().account->account_error));
    EXPECT_EQ(read().field_text(SshField::AccountEmail), "ada@example.org");
    // The submit spans the step's column, 2.125 rem tall.
    auto submit = w->bounds("ob-submit");
    auto column = w->bounds("ob-step-" + std::to_string(read().account->step_counter));
    ASSERT_TRUE(submit && column);
    EXPECT_FLOAT_EQ(submit->size.width, column->size.width);
    EXPECT_FLOAT_EQ(submit->size.height, 34);
    // The second factor's step; Back returns to the form and empties the code.
    type(SshField::MasterPassword, kPassword);
    click("ob-submit");
    wait_idle();
    ASSERT_EQ(step(), 3);
    EXPECT_TRUE(focused(SshField::TotpCode));
    w->type_text("123");
    EXPECT_EQ(read().field_text(SshField::TotpCode), "123");
    click("ob-back");
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(read().field_text(SshField::TotpCode), "");
}

TEST_F(AccountPageTest, UnreachableServerAndCloud) {
    start_service();
    const std::string url = service->url();
    service.reset();  // nothing listens there any more
    open_page();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        account_state(s).cloud_url = url;
        return 0;
    });
    click("ob-place-Kelmo Cloud");
    wait_idle();
    EXPECT_EQ(step(), 0);
    EXPECT_TRUE(w->has_text("Couldn't reach a Kelmo server at " + normalize_server_url(url)));
    // Signing in there fails with the form's own sentence.
    OnboardRequest r{true, url, "", "ada@example.org", kPassword, "", false};
    auto v = *vault::Vault::open(dir.parent_path() / "x");
    auto out = onboard_account_blocking(v, r);
    ASSERT_FALSE(out);
    EXPECT_EQ(account_error_text(out.error()), "Couldn't reach the server. Check the address and your connection.");
    r.server.reset();
    EXPECT_EQ(onboard_account_blocking(v, r).error().message(), "signing in needs a server");
}

TEST_F(AccountPageTest, UnlockAndRecovery) {
    std::string recovery;
    {
        auto v = *vault::Vault::open(dir);
        recovery = *v.create_local_account_blocking("Ada", "ada@example.org", kPassword);
    }
    open_page();
    ASSERT_TRUE(std::holds_alternative<vault::StatusLocked>(read().vault_status));
    EXPECT_EQ(w->text("unlock-submit"), "Unlock");
    click("unlock-submit");
    EXPECT_TRUE(w->has_text("Enter your master password."));
    // Full width inside the surface's 1.125 rem padding.
    auto surface = w->bounds("ssh-unlock");
    auto submit = w->bounds("unlock-submit");
    ASSERT_TRUE(surface && submit);
    EXPECT_FLOAT_EQ(submit->size.width, surface->size.width - 36);
    type(SshField::UnlockPassword, "wrong-password!");
    click("unlock-submit");
    EXPECT_EQ(w->text("unlock-submit"), "Working\u2026");
    wait_idle();
    ASSERT_TRUE(read().account->unlock_error);
    EXPECT_TRUE(w->has_text(*read().account->unlock_error));
    EXPECT_EQ(read().field_text(SshField::UnlockPassword), "wrong-password!");
    // Recovery mode: the error goes, messages wait for a submit, except a malformed key.
    click("unlock-forgot");
    EXPECT_EQ(w->text("unlock-submit"), "Reset");
    EXPECT_FALSE(read().account->unlock_error);
    EXPECT_TRUE(read().input(SshField::RecoveryKey).read().focus_handle().is_focused(w->window()));
    EXPECT_FALSE(w->has_text("Enter your recovery key."));
    type(SshField::RecoveryKey, "XY");
    EXPECT_TRUE(w->has_text("Recovery keys start with ZRN."));
    type(SshField::RecoveryKey, "");
    w->press("enter");  // Enter in the recovery key submits the reset
    EXPECT_TRUE(w->has_text("Enter your recovery key."));
    type(SshField::RecoveryKey, recovery);
    type(SshField::NewMasterPassword, "new-master-password");
    w->press("enter");
    wait_idle();
    EXPECT_FALSE(read().account->recovery_mode);
    EXPECT_EQ(read().field_text(SshField::RecoveryKey), "");
    // A local reset may leave the vault locked under the new password.
    if (std::holds_alternative<vault::StatusLocked>(read().vault_status)) {
        type(SshField::UnlockPassword, "new-master-password");
        click("unlock-submit");
        wait_idle();
    }
    EXPECT_TRUE(std::holds_alternative<vault::StatusUnlocked>(read().vault_status));
    EXPECT_FALSE(w->find("ssh-account-page"));
}

TEST_F(AccountPageTest, SignOutErasesTheLocalVault) {
    {
        auto v = *vault::Vault::open(dir);
        ASSERT_TRUE(v.create_local_account_blocking("Ada", "ada@example.org", kPassword));
    }
    open_page();
    std::vector<std::string> notices;
    auto sub = collect_notices(notices);
    click("unlock-signout");
    settle();
    EXPECT_TRUE(w->has_text("Sign out?"));
    EXPECT_TRUE(w->has_text("This PC's copy of the vault is erased. Synced data stays on the server."));
    click("ssh-modal-primary");
    EXPECT_TRUE(t->run_until([&] { return !notices.empty(); }, std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(notices, std::vector<std::string>{"Signed out"});
    EXPECT_TRUE(std::holds_alternative<vault::StatusNoAccount>(read().vault_status));
    EXPECT_FALSE(std::filesystem::exists(dir / "vault.json"));
    EXPECT_TRUE(w->find("ob-step-0") || w->find("ob-place-This PC only"));
}

TEST_F(AccountPageTest, TurningOnTwoFactor) {
    EXPECT_EQ(group_secret("MRQT6ZAW4NLUCKOE"), "MRQT 6ZAW 4NLU CKOE");
    EXPECT_EQ(group_secret("ABCDEFGHIJ"), "ABCD EFGH IJ");
    start_service();
    open_page();
    trust_service();
    register_ada();
    std::vector<std::string> notices;
    auto sub = collect_notices(notices);
    act([](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        begin_two_factor_setup(s, win, cx);
        return 0;
    });
    EXPECT_TRUE(t->run_until([&] { return read().sheet.has_value(); }, std::chrono::seconds(30)));
    settle();
    const std::string secret = *service->totp_secret("ada@example.org");
    EXPECT_TRUE(w->has_text(group_secret(secret)));
    click("totp-copy");
    EXPECT_EQ(t->clipboard().read_text(), secret);
    type(SshField::TotpSetupCode, "12345");
    EXPECT_TRUE(w->has_text("Enter the 6-digit code."));
    const std::string code = kelmo::test::totp_code(secret, std::time(nullptr));
    type(SshField::TotpSetupCode, " " + code.substr(0, 3) + " " + code.substr(3) + " ");
    click("ssh-modal-primary");
    EXPECT_TRUE(t->run_until([&] { return !notices.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(notices, std::vector<std::string>{"Two-factor is on"});
    EXPECT_TRUE(std::get<vault::StatusUnlocked>(read().vault_status).totp_enabled);
}

// The service breaks off its answer to each two-factor step, or there is no
// vault to start from: the step that got no result says so in a toast, and
// nothing is turned on or opened.
TEST_F(AccountPageTest, TwoFactorStepsCutOffByTheServiceSaySo) {
    start_service();
    open_page();
    trust_service();
    register_ada();
    std::vector<std::string> notices;
    auto sub = collect_notices(notices);
    auto cut_off = [&](const char* path) {
        service->server().on_stream("POST", path, [](const kelmo::test::ServerRequest&, kelmo::test::ResponseWriter& out) {
            out.start(200, {});
            out.write(R"({"ok":)");
        });
    };
    auto broke_off = [&](const std::string& step) {
        const std::string url = service->url(), host = url.substr(url.find("//") + 2);
        return "request or response body error for url (" + url + "/api/v1/account/totp/" + step + "): the response from " +
               host + " broke off: partial message";
    };
    auto begin = [&] {
        act([](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            begin_two_factor_setup(s, win, cx);
            return 0;
        });
    };

    cut_off("/api/v1/account/totp/confirm");
    begin();
    ASSERT_TRUE(t->run_until([&] { return read().sheet.has_value(); }, std::chrono::seconds(30)));
    settle();
    const std::string code = kelmo::test::totp_code(*service->totp_secret("ada@example.org"), std::time(nullptr));
    type(SshField::TotpSetupCode, code);
    click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !notices.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(notices, std::vector<std::string>{"Turning on two-factor failed: " + broke_off("confirm")});
    EXPECT_FALSE(std::get<vault::StatusUnlocked>(read().vault_status).totp_enabled);

    notices.clear();
    cut_off("/api/v1/account/totp/begin");
    begin();
    ASSERT_TRUE(t->run_until([&] { return !notices.empty(); }, std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(notices, std::vector<std::string>{"Starting two-factor setup failed: " + broke_off("begin")});
    EXPECT_FALSE(read().sheet) << "no secret to show";

    // Without an open vault the start fails at once, asking the service nothing.
    notices.clear();
    const std::size_t asked = service->requests().size();
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault.reset();
        s.reload_from_vault();
        return 0;
    });
    begin();
    EXPECT_EQ(notices, std::vector<std::string>{"Starting two-factor setup failed: the vault isn't open"});
    EXPECT_FALSE(read().sheet);
    EXPECT_EQ(service->requests().size(), asked);
}

}  // namespace
}  // namespace kelmo::app::test
