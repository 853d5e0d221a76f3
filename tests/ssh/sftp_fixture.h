#pragma once
// An sshd whose "sftp" subsystem is OpenSSH's sftp-server logging every
// request (sftp-server -l INFO) into a file, and a connected SFTP session.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/task.h"
#include "ssh/sftp/sftp_session.h"
#include "ssh/sshd_fixture.h"

namespace kelmo::ssh::test {

inline KeyCredential user_key(const Sshd& sshd) {
    return KeyCredential{sshd.private_key("ed25519"), std::nullopt, std::nullopt};
}

// The wrapper script lets the server's log go to a file we can read.
class SftpServerFiles {
public:
    explicit SftpServerFiles(const std::string& server_args = "") {
        script_ = dir_.path() + "/sftp-wrapper";
        log_ = dir_.path() + "/sftp.log";
        write_file(script_, "#!/bin/sh\nexec /usr/lib/openssh/sftp-server -e -l INFO " + server_args + " 2>>" + log_ + "\n");
        ::chmod(script_.c_str(), 0755);
    }
    std::string subsystem_line() const { return "Subsystem sftp " + script_; }
    std::string log() const { return read_file(log_); }
    const std::string& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string script_, log_;
};

struct SftpSshd {
    explicit SftpSshd(const std::string& server_args = "")
        : files(server_args), sshd(Sshd::Options{{files.subsystem_line()}, false}) {}
    SftpServerFiles files;
    Sshd sshd;
    HostSpec spec() const { return sshd.spec({user_key(sshd)}); }
};

inline Result<SftpPair> connect(const HostSpec& spec) {
    return core::block_on(connect_sftp(spec));
}

// Runs one task of the session to its end.
template <class T>
T run(core::Task<T> task) {
    return core::block_on(std::move(task));
}

}  // namespace kelmo::ssh::test
