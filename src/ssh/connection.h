#pragma once
// An established, authenticated SSH connection, shared by its holders. It
// keeps the connection of its jump host alive.
#include <memory>
#include <string>

namespace kelmo::ssh {

namespace detail {
class Hop;
}

class SshConnection {
public:
    SshConnection(std::shared_ptr<detail::Hop> hop, std::shared_ptr<SshConnection> via);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    const std::string& label() const;
    const std::shared_ptr<SshConnection>& via() const { return via_; }
    // Internal: the libssh session's driver. Used only on its strand.
    const std::shared_ptr<detail::Hop>& hop() const { return hop_; }

private:
    std::shared_ptr<detail::Hop> hop_;
    std::shared_ptr<SshConnection> via_;
};

}  // namespace kelmo::ssh
