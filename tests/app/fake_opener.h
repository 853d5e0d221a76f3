#pragma once
// A fake xdg-open first on PATH that writes its arguments to a file, a line
// each, so a test sees what the desktop's opener was handed.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/prefs_fixture.h"

namespace kelmo::app::test {

class FakeOpen {
public:
    explicit FakeOpen(const std::filesystem::path& dir) : argv_(dir / "opened") {
        std::filesystem::create_directories(dir);
        const std::filesystem::path script = dir / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << argv_.string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* old = std::getenv("PATH");
        path_.emplace("PATH", (dir.string() + ":" + (old ? old : "/usr/bin:/bin")).c_str());
    }
    // The lines written so far, once `n` have come (the opener runs detached).
    std::vector<std::string> lines(std::size_t n) const {
        std::vector<std::string> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            out.clear();
            std::ifstream in(argv_);
            for (std::string l; std::getline(in, l);) out.push_back(l);
            if (out.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
    std::string first_line() const {
        auto all = lines(1);
        return all.empty() ? std::string() : all.front();
    }

private:
    std::filesystem::path argv_;
    std::optional<ScopedEnv> path_;
};

}  // namespace kelmo::app::test
