#pragma once
// An SSH workspace on its SFTP page whose browser is opened, through the
// host chooser, on a real sshd; the remote folder is a fresh temporary one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ssh/sftp/sftp_operations.h"
#include "ssh/sshd_fixture.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {

// The sftp-server runs as "nobody" when the tests run as root, so that a file's mode bits refuse a write
// as they would for any user.
class SftpUserServer {
public:
    SftpUserServer() {
        script_ = dir_.path() + "/sftp-as-user";
        const std::string server = "/usr/lib/openssh/sftp-server";
        ssh::test::write_file(script_, ::geteuid() == 0 ? "#!/bin/sh\ncd /tmp && exec setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                                    server + "\n"
                                              : "#!/bin/sh\nexec " + server + "\n");
        ::chmod(script_.c_str(), 0755);
    }
    std::string subsystem() const { return "Subsystem sftp " + script_; }

private:
    ssh::test::TempDir dir_;
    std::string script_;
};

// Files the server's user owns (nobody when run as root).
inline void give_to_server(const std::filesystem::path& p) {
    if (::geteuid() == 0) (void)::lchown(p.c_str(), 65534, 65534);
}

class SftpPeerTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        home.emplace("HOME", (dir / "home").c_str());
        std::filesystem::create_directories(dir / "home" / "Downloads");  // a home as users have it
        open({1440, 900});
        act([&](SshWorkspace& s, gui::Window&, gui::Context<SshWorkspace>& cx) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.vault_status = s.vault->status();
            s.reload_from_vault();
            s.show_view(SshView::Sftp, cx);
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
        ::chmod(remote.path().c_str(), 0777);
        give_to_server(remote.path());
    }
    void TearDown() override {
        act([&](SshWorkspace& s, gui::Window&, gui::Context<SshWorkspace>&) {
            s.sftp.reset();
            s.terminal_tabs.clear();
            return 0;
        });
        SshWorkspaceTest::TearDown();
    }
    bool wait(const std::function<bool()>& f, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const bool ok = t->run_until(f, limit);
        redraw();
        return ok;
    }
    // A host in the vault for the sshd, its key trusted; the browser opened on it through the host chooser,
    // showing the remote folder.
    void browse(const ssh::test::Sshd& sshd) {
        const vault::Uuid host = host_on_sshd(sshd);
        settle();
        w->click("sftp-host-" + host.text());
        ASSERT_TRUE(wait([&] { return read().sftp && read().sftp->session && !read().sftp->loading; }))
            << (read().sftp ? read().sftp->error.value_or("") : "no browser");
        act([&](SshWorkspace& s, gui::Window&, gui::Context<SshWorkspace>& cx) {
            sftp_navigate(s, remote.path(), cx);
            return 0;
        });
        ASSERT_TRUE(wait([&] { return read().sftp->path == remote.path() && !read().sftp->loading; }));
    }
    std::filesystem::path remote_file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path p = std::filesystem::path(remote.path()) / name;
        ssh::test::write_file(p.string(), bytes);
        give_to_server(p);
        return p;
    }
    void relist() {
        act([&](SshWorkspace& s, gui::Window&, gui::Context<SshWorkspace>& cx) {
            sftp_navigate(s, remote.path(), cx);
            return 0;
        });
        ASSERT_TRUE(wait([&] { return !read().sftp->loading; }));
    }
    int row_of(const std::string& name) {
        const auto& entries = read().sftp->entries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return static_cast<int>(i);
        return -1;
    }

    ssh::test::TempDir remote;
    std::optional<ScopedEnv> home;
    std::vector<std::string> toasts;
    gui::Subscription sub;
};

}  // namespace kelmo::app::test
