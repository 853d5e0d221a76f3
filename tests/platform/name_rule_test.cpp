// The .kelmo resolver rule: the drop-in check, the setup through a fake
// pkexec on PATH, and the Windows command texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/name_rule.h"

namespace kelmo::platform {
namespace {

namespace fs = std::filesystem;

// Any rule that routes .kelmo names counts, whichever name server it names.
TEST(NameRuleDropIn, AnyRuleThatRoutesKelmoNames) {
    // The port follows the address after a colon. In resolved's syntax the tilde makes kelmo a
    // routing domain, not a search suffix.
    EXPECT_EQ(resolved_drop_in_text("127.77.1.53", 15353), "[Resolve]\nDNS=127.77.1.53:15353\nDomains=~kelmo\n");
    struct Case {
        const char* text;
        bool routes;
    };
    // What counts is a Domains entry in the [Resolve] section that is kelmo as a whole, with or
    // without the tilde or a final dot, anywhere in a space-separated list. So "~corp ~kelmo"
    // matches and "~kelmo.example" does not. The DNS line plays no part: it may name another
    // server or be missing.
    const Case cases[] = {
        {"[Resolve]\nDNS=127.77.1.53:15353\nDomains=~kelmo\n", true},
        {"[Resolve]\nDNS=127.77.1.53\nDomains=~kelmo\n", true},
        {"[Resolve]\nDNS=10.0.0.1 127.77.1.53:15353\nDomains=~corp ~kelmo\n", true},
        {"[Resolve]\nDNS=127.0.0.53:5353\nDomains=~kelmo.\n", true},  // another server
        {"[Resolve]\nDomains = kelmo\n", true},                         // a search domain routes too
        {"[Resolve]\nDNS=127.77.1.53:15353\n", false},
        {"[Resolve]\nDomains=~kelmo.example ~corp\n", false},
        {"[Network]\nDNS=127.77.1.53:15353\nDomains=~kelmo\n", false},
        {"[Resolve]\n# Domains=~kelmo\n", false},
        {"[Resolve]\nFallbackDNS=~kelmo\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(drop_in_routes_kelmo(c.text), c.routes) << c.text;
}

// Puts a scripted pkexec first on PATH and steers it through KELMO_FAKE_PKEXEC_* variables, so
// enable() runs its real process path without asking for rights. The drop-in path lies inside the
// same temporary directory.
class FakePkexec : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-pkexec-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const fs::path script = dir_ / "pkexec";
        // The script logs its arguments one per line and copies the fifth, the prepared config
        // file, because the caller deletes that file afterwards. Then it complains on stderr
        // unless told to be quiet, kills itself if a signal is set, and otherwise exits with the
        // given code, 0 by default.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\n' \"$@\" > \"$KELMO_FAKE_PKEXEC_LOG\"\n"
                                 "cp \"$5\" \"$KELMO_FAKE_PKEXEC_LOG.conf\"\n"
                                 "[ -n \"$KELMO_FAKE_PKEXEC_QUIET\" ] || echo '  polkit said no  ' >&2\n"
                                 "[ -z \"$KELMO_FAKE_PKEXEC_SIGNAL\" ] || kill -\"$KELMO_FAKE_PKEXEC_SIGNAL\" $$\n"
                                 "exit \"${KELMO_FAKE_PKEXEC_CODE:-0}\"\n";
        fs::permissions(script, fs::perms::owner_all);
        old_path_ = std::getenv("PATH");
        ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
        ::setenv("KELMO_FAKE_PKEXEC_LOG", (dir_ / "log").c_str(), 1);
    }
    // Runs after a failed ASSERT too, so a code, signal or quiet setting does not leak into the
    // next test.
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        ::unsetenv("KELMO_FAKE_PKEXEC_CODE");
        ::unsetenv("KELMO_FAKE_PKEXEC_QUIET");
        ::unsetenv("KELMO_FAKE_PKEXEC_SIGNAL");
        fs::remove_all(dir_);
    }
    // The running flag stands in for the check of the live resolver. The lambda captures it by
    // value because the rule outlives this call.
    std::unique_ptr<NameRule> rule(bool running = true) {
        ResolvedRuleOptions o;
        o.drop_in = dir_ / "resolved.conf.d" / "kelmo.conf";
        o.resolver_running = [running] { return running; };
        return resolved_name_rule(o);
    }
    // A file that does not exist reads as an empty string.
    std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string old_path_;
};

TEST_F(FakePkexec, RunsTheInstallWithArgvAndReadsItsExitCode) {
    auto r = rule();
    EXPECT_FALSE(r->present());
    ASSERT_TRUE(r->enable("127.77.1.53", 15353).ok());
    const std::string drop_in = (dir_ / "resolved.conf.d" / "kelmo.conf").string();
    const std::string argv = read(dir_ / "log");
    // The log ends with "sh", the shell's $0, and then the temporary file that becomes $1. That
    // file's name differs from run to run, so the comparison stops after the last "sh" and its
    // newline, which are the 3 characters added.
    EXPECT_EQ(argv.substr(0, argv.rfind("sh\n") + 3),
              "/bin/sh\n-c\ninstall -D -m 0644 \"$1\" " + drop_in + " && systemctl reload-or-restart systemd-resolved\nsh\n");
    EXPECT_EQ(read(dir_ / "log.conf"), resolved_drop_in_text("127.77.1.53", 15353));
    // the private file is gone again
    const fs::path handed(argv.substr(argv.rfind("sh\n") + 3, argv.size() - argv.rfind("sh\n") - 4));
    // The length above subtracts 4: three for "sh" and its newline, one for the newline that ends
    // the path.
    EXPECT_FALSE(fs::exists(handed)) << handed;

    struct Case {
        const char* code;
        const char* message;
        bool quiet = false;
    };
    // 126 and 127 have fixed messages, even though the script also writes to stderr. Any other
    // code shows stderr with the outer spaces trimmed, or the bare exit status when stderr is
    // empty.
    for (const auto& c : {Case{"126", "cancelled"}, Case{"127", "not authorized"}, Case{"5", "polkit said no"},
                          Case{"5", "exit status 5", true}}) {
        ::setenv("KELMO_FAKE_PKEXEC_CODE", c.code, 1);
        if (c.quiet) ::setenv("KELMO_FAKE_PKEXEC_QUIET", "1", 1);
        else ::unsetenv("KELMO_FAKE_PKEXEC_QUIET");
        auto failed = r->enable("127.77.1.53", 15353);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().message(), c.message);
    }
    ::setenv("KELMO_FAKE_PKEXEC_SIGNAL", "9", 1);
    // The quiet setting is still on from the last case, so the signal is all there is to report.
    auto killed = r->enable("127.77.1.53", 15353);
    ASSERT_FALSE(killed.ok());
    EXPECT_EQ(killed.error().message(), "stopped by signal 9") << "said nothing, then killed";
}

TEST_F(FakePkexec, RefusesAtOnceWithoutResolvedOrPkexec) {
    auto stopped = rule(false)->enable("127.77.1.53", 15353);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message(), ".kelmo names need systemd-resolved, which is not running here");
    // No log means pkexec was never started: the resolver check comes first, and the user sees no
    // password prompt for a rule that could not work.
    EXPECT_FALSE(fs::exists(dir_ / "log"));
    ::setenv("PATH", "/nonexistent", 1);
    // PATH is replaced, not extended, so neither the fake nor a real pkexec can be found.
    auto missing = rule()->enable("127.77.1.53", 15353);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "pkexec is not installed");
}

// The rule may stand in any of the resolver's files, and counts only while the resolver runs.
TEST_F(FakePkexec, TheRuleCountsOnlyWhileTheResolverRuns) {
    fs::create_directories(dir_ / "resolved.conf.d");
    std::ofstream(dir_ / "resolved.conf.d" / "other.conf") << "[Resolve]\nDomains=~corp\n";
    // A drop-in that routes some other domain does not count as the rule.
    EXPECT_FALSE(rule(true)->present());
    std::ofstream(dir_ / "resolved.conf.d" / "kelmo.conf") << resolved_drop_in_text("127.77.1.53", 15353);
    EXPECT_TRUE(rule(true)->present());
    EXPECT_FALSE(rule(false)->present());
    fs::remove(dir_ / "resolved.conf.d" / "kelmo.conf");
    std::ofstream(dir_ / "resolved.conf.d" / "corp.conf") << "[Resolve]\nDNS=10.0.0.53\nDomains=~kelmo\n";
    EXPECT_TRUE(rule(true)->present()) << "a rule of its own naming another server";
    fs::remove(dir_ / "resolved.conf.d" / "corp.conf");
    // resolved.conf sits beside the resolved.conf.d directory, so the rule derives its place from
    // the drop-in path it was given.
    std::ofstream(dir_ / "resolved.conf") << "[Resolve]\nDomains=~kelmo\n";
    EXPECT_TRUE(rule(true)->present()) << "the main file's rule";
    std::ofstream(dir_ / "resolved.conf.d" / "kelmo.conf.bak") << resolved_drop_in_text("127.77.1.53", 15353);
    // With the main file gone, the one remaining text that routes kelmo is in the .bak file, whose
    // name does not end in .conf.
    fs::remove(dir_ / "resolved.conf");
    EXPECT_FALSE(rule(true)->present()) << "a file the resolver does not read";
}

TEST(NameRuleWindows, CommandTexts) {
    // Existing rules for the namespace are removed before the new one is added, so enabling twice
    // leaves one rule and not two.
    EXPECT_EQ(nrpt_rule_command("127.77.1.53"),
              "Get-DnsClientNrptRule | Where-Object { $_.Namespace -contains '.kelmo' } | Remove-DnsClientNrptRule -Force; "
              "Add-DnsClientNrptRule -Namespace '.kelmo' -NameServers '127.77.1.53' -Comment 'Kelmo port forwards'");
    // The command becomes a single-quoted PowerShell string, so each quote in it is doubled: the
    // two in Kelmo''s become four. The script passes on the elevated process's exit code, or exits
    // with 1223 when Start-Process throws.
    EXPECT_EQ(elevated_powershell_script("Write-Host 'Kelmo''s forwards'"),
              "try { $p = Start-Process powershell.exe -Verb RunAs -Wait -PassThru -WindowStyle Hidden -ArgumentList "
              "'-NoProfile','-NonInteractive','-Command','Write-Host ''Kelmo''''s forwards'''; exit $p.ExitCode } catch { "
              "exit 1223 }");
}

}  // namespace
}  // namespace kelmo::platform
