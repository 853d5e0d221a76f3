/*
 * Points KELMO_DATA_DIR below a new temporary root and puts the process environment back after
 * each test. SetUp makes the root first, then holds one guard per variable; tests plant and read
 * raw bytes with put and get, and TearDown drops the guards before it deletes the root. The
 * environment is shared by the whole process, so tests using this must not run side by side in
 * threads.
 */
#pragma once
// A fresh data folder per test (KELMO_DATA_DIR), with the start-up switches
// that change the stores' behaviour cleared and restored afterwards.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kelmo::app::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before the change, as setenv may invalidate the pointer from getenv.
        if (const char* v = std::getenv(name)) saved_ = v;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not copied: the name must outlive the guard, as string literals do.
    const char* name_;
    std::optional<std::string> saved_;
};

class PrefsDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmo-prefs-test-XXXXXX";
        // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir = root_ / "data" / "Kelmo";  // missing until a writer creates it
        env_.emplace_back(std::make_unique<ScopedEnv>("KELMO_DATA_DIR", dir.c_str()));
        for (const char* name : {"KELMO_SNAPSHOT", "KELMO_READ_ONLY", "KELMO_SSH_DEMO", "KELMO_LOG"})
            env_.emplace_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    void TearDown() override {
        env_.clear();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path prefs() const { return dir / "app-prefs.json"; }

    void put(const std::filesystem::path& p, const std::string& bytes) const {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // A missing file reads as "", the same as an empty one.
    std::string get(const std::filesystem::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path dir;

private:
    std::filesystem::path root_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace kelmo::app::test
