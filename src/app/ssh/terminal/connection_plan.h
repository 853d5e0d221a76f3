#pragma once
// The connection plan of one vault host: the target hop with its jump hosts
// nested inside, each with the credentials to try, and the organisation
// certificates to obtain first. Pure computation over the caller's items.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ssh/hosts/host_rows.h"
#include "core/result.h"
#include "ssh/records.h"
#include "vault/account_records.h"
#include "vault/uuid.h"

namespace kelmo::vault {
class Vault;
}

namespace kelmo::app {

// The index of one caller action; refers to the caller's lists.
struct HostSpecs {
    std::vector<ssh::KnownHost> known_hosts;
    std::map<vault::Uuid, const vault::LocalItem*> items;
    const std::vector<vault::VaultInfo>* vaults = nullptr;
};
HostSpecs collect_host_specs(const VaultItems& items, const std::vector<vault::VaultInfo>& vaults);

struct ResolveOptions {
    std::uint16_t pty_cols = 80;
    std::uint16_t pty_rows = 24;
    std::optional<vault::Uuid> default_org;
};

struct OrgCertRequest {
    std::string public_key;
    std::string principal;
    std::string host;
    std::uint64_t depth = 0;
    vault::Uuid org_id;
};

struct ConnectionPlan {
    ssh::HostSpec target;
    std::vector<OrgCertRequest> cert_requests;  // by increasing depth
};

Result<ConnectionPlan> resolve_host_chain(const HostSpecs& specs, const vault::Uuid& host_id,
                                          const ResolveOptions& options);
// The host's groups, its own group first; a missing, foreign or repeated group ends it.
std::vector<const vault::HostGroup*> host_group_chain(const HostSpecs& specs, const vault::Host& host);
// The label when it holds more than white space, else the address.
std::string host_label_or_address(const vault::Host& host);

// An equivalent OpenSSH command line; none when the host is not found.
// Arguments outside a plain character set are quoted for a POSIX shell; a
// user or address starting with "-" (it would read as an option) is refused.
std::optional<Result<std::string>> ssh_command_line(const HostSpecs& specs, const vault::Uuid& host_id);

// The issued certificates of a plan, as (hop depth, certificate text).
using PlanCertificates = std::vector<std::pair<std::uint64_t, std::string>>;
// Asks the organisation's authority for each request in order; the first refusal ends it. Blocks: the
// blocking pool only.
Result<PlanCertificates> issue_plan_certificates_blocking(const vault::Vault& vault,
                                                          const std::vector<OrgCertRequest>& requests);

// The certificate for `depth` goes to the first key credential of that hop.
void attach_org_certificate(ssh::HostSpec& target, std::uint64_t depth, const std::string& certificate);

}  // namespace kelmo::app
