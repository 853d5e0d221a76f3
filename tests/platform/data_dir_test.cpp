#include "platform/data_dir.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kelmo::platform {
namespace {

// Sets or unsets the variables for one case and puts them back afterwards.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    ~EnvGuard() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    void set(const char* value) {
        if (value) ::setenv(name_, value, 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(DataDir, PrecedenceOfTheVariables) {
    struct Case {
        const char* kelmo;
        const char* appdata;
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/k", "/roam", "/xdg", "/data/k"},        // used as it is, no "Kelmo" appended
        {"", "/roam", "/xdg", "/roam/Kelmo"},           // empty is ignored
        {nullptr, "", "/xdg", "/xdg/Kelmo"},            // empty APPDATA too
        {nullptr, nullptr, "/xdg", "/xdg/Kelmo"},
        {nullptr, nullptr, "", "/home/u/.config/Kelmo"},
        {nullptr, nullptr, "rel/dir", "/home/u/.config/Kelmo"},  // relative XDG paths are invalid
        {nullptr, nullptr, nullptr, "/home/u/.config/Kelmo"},
        {"relative", nullptr, nullptr, "relative"},
    };
    EnvGuard k("KELMO_DATA_DIR"), a("APPDATA"), x("XDG_CONFIG_HOME"), h("HOME");
    h.set("/home/u");
    for (const auto& c : cases) {
        k.set(c.kelmo);
        a.set(c.appdata);
        x.set(c.xdg);
        EXPECT_EQ(data_dir().string(), c.expected) << (c.kelmo ? c.kelmo : "-") << " " << (c.appdata ? c.appdata : "-");
    }
}

}  // namespace
}  // namespace kelmo::platform
