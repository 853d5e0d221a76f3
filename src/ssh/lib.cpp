#include "ssh/lib.h"

namespace kelmo::ssh {

Result<SshKey> import_private_key(const std::string& label, const std::string& key_text,
                                  const std::optional<std::string>& passphrase) {
    auto key = load_private_key(key_text, passphrase);
    if (!key) return std::move(key).error();
    return format_key_fingerprint(label, std::move(*key), passphrase);
}

}  // namespace kelmo::ssh
