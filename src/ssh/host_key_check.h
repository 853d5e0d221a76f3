#pragma once
// Comparing a server's host key with the known hosts, and the texts of a refusal.
#include <optional>
#include <string>
#include <vector>

#include "ssh/key_material.h"
#include "ssh/records.h"

namespace kelmo::ssh {

struct HostKeyStatus {
    enum class Kind { Known, Unknown, Changed } kind = Kind::Unknown;
    std::string previous;  // for Changed: the stored fingerprint
};

HostKeyStatus host_key_summary(const std::vector<KnownHost>& known, const std::string& host, uint16_t port,
                               const PublicKey& presented);

// Refusal texts. `word` is "rejected" or "dismissed"; empty for the case where
// nobody can be asked.
std::string host_key_refusal(const HostKeyStatus& status, const std::string& label, const std::string& fingerprint,
                             const std::string& word);

}  // namespace kelmo::ssh
