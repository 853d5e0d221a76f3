/*
 * Checks for, and installs, the resolver rule that routes .kelmo names. The present method parses
 * the configuration files and then asks the bus whether the resolver runs. The enable method
 * writes the drop-in text to a private temporary file, has a shell started through pkexec copy it
 * into place and reload the service, and turns the exit status into a result. The last two
 * functions only build PowerShell text, meant to be nested: the rule command goes inside the
 * elevating script.
 */
#include "platform/name_rule.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/private_temp.h"
#include "platform/process.h"

namespace kelmo::platform {
namespace {

// The casts matter: isspace is undefined for negative char values, which bytes above 127 can be.
std::string trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// A name with a slash is tested as it stands, without PATH. Otherwise the folders are tried in
// order and empty entries are skipped: "/usr/bin::/bin" tries two folders.
bool on_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        // Checked after the lookup, because the last entry has no colon behind it and must still
        // be tried.
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

class ResolvedRule : public NameRule {
public:
    explicit ResolvedRule(ResolvedRuleOptions o) : options_(std::move(o)) {
        // Filled in once here, so the calls below can rely on a non-empty function.
        if (!options_.resolver_running) options_.resolver_running = resolved_running_on_system_bus;
    }

    bool present() override {
        // Any of systemd-resolved's files may hold the rule: the main file and every drop-in.
        const auto folder = options_.drop_in.parent_path();
        // For a drop-in at /etc/systemd/resolved.conf.d/kelmo.conf this is
        // /etc/systemd/resolved.conf.
        std::vector<std::filesystem::path> files = {folder.parent_path() / "resolved.conf"};
        std::error_code ec;
        // The error_code forms keep a missing or unreadable folder from throwing; the loop then
        // ends and the main file is still checked.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".conf") files.push_back(it->path());
        const bool routed = std::any_of(files.begin(), files.end(), [](const std::filesystem::path& file) {
            std::ifstream in(file);
            if (!in) return false;
            std::stringstream text;
            text << in.rdbuf();
            return drop_in_routes_kelmo(text.str());
        });
        // The bus is asked only when a file holds the rule.
        return routed && options_.resolver_running();
    }

    Status enable(const std::string& address, std::uint16_t port) override {
        // Both checks come before the temporary file and the prompt, so the user is not asked for
        // consent to an install that cannot start.
        if (!options_.resolver_running()) return Error(".kelmo names need systemd-resolved, which is not running here");
        if (!on_path(options_.pkexec)) return Error("pkexec is not installed");
        auto file = create_private_file("kelmo-resolved-", ".conf");
        if (!file) return std::move(file).error();
        if (auto w = file->write(resolved_drop_in_text(address, port)); !w) return w;
        file->close();
        ProcessSpec spec;
        // After the -c text, "sh" becomes $0 and the temporary file's path becomes $1. The &&
        // means the service is reloaded only once the file is in place, and -D creates the drop-in
        // folder if it is missing.
        spec.argv = {options_.pkexec, "/bin/sh", "-c",
                     fmt::format("install -D -m 0644 \"$1\" {} && systemctl reload-or-restart systemd-resolved",
                                 options_.drop_in.string()),
                     "sh", file->path().string()};
        spec.pipe_stdin = false;
        // the consent prompt takes as long as the user does
        auto ran = run_process(spec, "", std::chrono::hours(24));
        std::error_code ec;
        // The installer has finished with its source by now. Removing it before the result is
        // looked at covers failed and declined runs too, and a failed removal does not change the
        // outcome.
        std::filesystem::remove(file->path(), ec);
        if (!ran) return std::move(ran).error();
        const auto code = ran->status.code;
        if (ran->status.success()) return Status{};
        // pkexec itself exits with 126 when the prompt is dismissed and 127 when authorization
        // fails, so these are told apart before standard error is used as the message.
        if (code == 126) return Error("cancelled");
        if (code == 127) return Error("not authorized");
        // The toast puts this after "Setup failed: "; with nothing on standard error
        // the exit status is all there is to say why.
        if (auto said = trimmed(ran->err); !said.empty()) return Error(std::move(said));
        if (ran->status.signal) return Error(fmt::format("stopped by signal {}", *ran->status.signal));
        return Error(fmt::format("exit status {}", code.value_or(-1)));
    }

private:
    ResolvedRuleOptions options_;
};

}  // namespace

std::unique_ptr<NameRule> resolved_name_rule(ResolvedRuleOptions options) {
    return std::make_unique<ResolvedRule>(std::move(options));
}

std::string resolved_drop_in_text(const std::string& address, std::uint16_t port) {
    return fmt::format("[Resolve]\nDNS={}:{}\nDomains=~kelmo\n", address, port);
}

bool drop_in_routes_kelmo(std::string_view text) {
    bool section = false;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        const auto t = trimmed(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            // Another section's header switches matching off again, so a Domains line counts only
            // under [Resolve].
            section = t == "[Resolve]";
            continue;
        }
        if (!section) continue;
        const auto eq = t.find('=');
        // The key is trimmed, so "Domains = ~kelmo" matches too; a line without "=" is skipped.
        if (eq == std::string::npos || trimmed(std::string_view(t).substr(0, eq)) != "Domains") continue;
        std::istringstream values(t.substr(eq + 1));
        // A routing domain ("~kelmo") or a search domain ("kelmo"), either with the root's dot.
        for (std::string v; values >> v;)
            if (v == "~kelmo" || v == "~kelmo." || v == "kelmo" || v == "kelmo.") return true;
    }
    return false;
}

bool resolved_running_on_system_bus() {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.resolve1")).value();
}

// Existing .kelmo rules are removed first, so running it again replaces the rule instead of adding
// a second. Doubled braces are fmt's escape for single ones.
std::string nrpt_rule_command(const std::string& address) {
    return fmt::format(
        "Get-DnsClientNrptRule | Where-Object {{ $_.Namespace -contains '.kelmo' }} | Remove-DnsClientNrptRule -Force; "
        "Add-DnsClientNrptRule -Namespace '.kelmo' -NameServers '{}' -Comment 'Kelmo port forwards'",
        address);
}

std::string elevated_powershell_script(std::string_view command) {
    std::string escaped;
    // The command ends up inside a single-quoted PowerShell string, where a quote is written
    // twice: '.kelmo' becomes ''.kelmo''.
    for (char c : command) escaped += c == '\'' ? std::string("''") : std::string(1, c);
    return fmt::format(
        "try {{ $p = Start-Process powershell.exe -Verb RunAs -Wait -PassThru -WindowStyle Hidden -ArgumentList "
        "'-NoProfile','-NonInteractive','-Command','{}'; exit $p.ExitCode }} catch {{ exit 1223 }}",
        escaped);
}

}  // namespace kelmo::platform
