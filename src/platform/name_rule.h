#pragma once
// The system rule that sends names ending in ".kelmo" to the program's own
// responder. On Linux it is a systemd-resolved drop-in naming the
// responder's address and port for the ~kelmo domain; "Enable .kelmo names"
// writes it after one pkexec consent. The Windows resolver's policy rule
// has its command texts here too.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::platform {

inline constexpr const char* kResolvedDropIn = "/etc/systemd/resolved.conf.d/kelmo.conf";

class NameRule {
public:
    virtual ~NameRule() = default;
    // A rule routes ".kelmo" names, whichever name server it names. Never
    // fails; blocks on the system's resolver and files, so it is asked off the UI thread.
    virtual bool present() = 0;
    // Installs it; blocks until the consent prompt and the install end.
    // "cancelled" when the user declined.
    virtual Status enable(const std::string& address, std::uint16_t port) = 0;
};

struct ResolvedRuleOptions {
    // Ours; every .conf beside it and the resolved.conf above its folder are read too.
    std::filesystem::path drop_in = kResolvedDropIn;
    // Whether systemd-resolved runs (its bus name is owned); the system bus by default.
    std::function<bool()> resolver_running;
    std::string pkexec = "pkexec";  // looked up in PATH
};

// The systemd-resolved rule.
std::unique_ptr<NameRule> resolved_name_rule(ResolvedRuleOptions options = {});

// The rule for tests: present or not, and what enable gives.
class FakeNameRule : public NameRule {
public:
    bool installed = false;
    Status outcome;  // enable's result; success installs unless `takes` is false
    bool takes = true;  // false: an install that ends well but leaves no rule (resolver not running)
    int enables = 0;
    bool present() override { return installed; }
    Status enable(const std::string&, std::uint16_t) override {
        ++enables;
        if (outcome && takes) installed = true;
        return outcome;
    }
};

// The drop-in's text, and whether a resolved.conf text routes ".kelmo" names
// ("~kelmo" or "kelmo" among the Domains of its [Resolve] section).
std::string resolved_drop_in_text(const std::string& address, std::uint16_t port);
bool drop_in_routes_kelmo(std::string_view text);
// Owned name org.freedesktop.resolve1 on the system bus.
bool resolved_running_on_system_bus();

// Windows: the policy rule command, and the outer script that runs a
// command elevated after the consent prompt (1223 when declined).
std::string nrpt_rule_command(const std::string& address);
std::string elevated_powershell_script(std::string_view command);

}  // namespace kelmo::platform
