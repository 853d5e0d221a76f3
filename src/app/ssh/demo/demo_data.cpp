#include "app/ssh/demo/demo_data.h"
#include "app/ssh/demo/demo_org_seed.h"

#include <charconv>
#include <chrono>
#include <random>

#include "app/ssh/demo/demo_server_seed.h"
#include "app/ssh/org/demo_org_members.h"
#include "app/records/env_overrides.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"

namespace kelmo::app {

using namespace vault;

namespace {

constexpr std::string_view kPersonName = "Mara Lindqvist";
constexpr std::string_view kPersonEmail = "mara@nwd.dev";
constexpr std::string_view kFirstName = "mara";
constexpr std::string_view kMasterPassword = "correct-horse-battery";
constexpr std::string_view kPassphrase = "demo";
constexpr std::string_view kPlaceholderKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n(demo)\n-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEd25519BlobHeader = "AAAAC3NzaC1lZDI1NTE5AAAAI";

std::string domain_name(std::string_view host) { return std::string(host) + ".nwd.dev"; }

// "host:port" or "host", split at the last colon; a port that is not a number from 0 to 65535 gives 22.
// A bare IPv6 address ("::1") is kept whole with port 22: cut at its last colon it would name no host at all.
std::pair<std::string, std::uint16_t> split_connect(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return {text, 22};
    if (text.find(':') != colon && !(text.starts_with('[') && text[colon - 1] == ']')) return {text, 22};
    const std::string_view port = std::string_view(text).substr(colon + 1);
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    const bool number = !port.empty() && ec == std::errc() && end == port.data() + port.size() && n <= 65535;
    return {text.substr(0, colon), number ? static_cast<std::uint16_t>(n) : std::uint16_t{22}};
}

// Saves items in order; after the first failure it saves nothing more and keeps that error.
struct Saver {
    Vault& vault;
    std::optional<Error> error;
    Uuid operator()(const Uuid& vault_id, VaultItem item) {
        if (error) return {};
        auto saved = vault.save_item_blocking(std::nullopt, vault_id, std::move(item));
        if (!saved) {
            error = saved.error();
            return {};
        }
        return *saved;
    }
};

}  // namespace

Host demo_host_item(std::string label, std::string address, std::string username, std::string os,
                    std::optional<std::string> color, std::vector<std::string> tags) {
    Host h;
    h.label = std::move(label);
    h.address = std::move(address);
    h.port = 22;
    h.username = std::move(username);
    h.tags = std::move(tags);
    h.keepalive_secs = 30;
    h.color = std::move(color);
    h.os = std::move(os);
    return h;
}

SshKey demo_key_item(std::string label, KeyAlgorithm algorithm, std::string fingerprint, bool with_passphrase) {
    SshKey k;
    k.algorithm = algorithm;
    k.private_key = std::string(kPlaceholderKey);
    if (with_passphrase) k.passphrase = std::string(kPassphrase);
    if (fingerprint.size() >= 30) {
        k.public_key = "ssh-ed25519 " + std::string(kEd25519BlobHeader) + fingerprint.substr(7, 23) + " " + label;
    }
    k.label = std::move(label);
    k.fingerprint = std::move(fingerprint);
    return k;
}

namespace {

std::optional<Uuid> personal_vault(const Vault& v) {
    for (const auto& info : v.vaults())
        if (info.owner.personal()) return info.id;
    return std::nullopt;
}

}  // namespace

Result<DemoSeed> seed_demo_vault_blocking(Vault& v, std::optional<std::string> connect, Timestamp now) {
    if (auto made = v.create_local_account_blocking(kPersonName, kPersonEmail, kMasterPassword); !made)
        return Error(made.error());
    const std::optional<Uuid> personal = personal_vault(v);
    if (!personal) return Error("no personal vault");
    // No organisation without a server account: both columns are the personal vault.
    return seed_demo_items_blocking(v, *personal, *personal, std::move(connect), now);
}

std::string random_demo_password() {
    static constexpr std::string_view kAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    std::random_device rd;
    std::string out;
    for (int i = 0; i < 24; ++i) out.push_back(kAlphabet[rd() % kAlphabet.size()]);
    return out;
}

Result<DemoSeed> seed_demo_server_account_blocking(Vault& v, std::string_view server, std::string_view password,
                                                   std::optional<std::string> connect, Timestamp now) {
    // Each step's error goes out as the vault client gave it: the toast reads "Seeding the demo failed: "
    // and that cause, with no words of this seed in between.
    auto registered = vault::register_blocking(v, server, kPersonName, kPersonEmail, password);
    if (!registered) return registered.error();
    auto org = vault::create_org_blocking(v, demo_company_name());
    if (!org) return org.error();
    // The organisation's items go to its first vault as listed now, the one it was created with.
    const std::optional<Uuid> personal = personal_vault(v);
    if (!personal) return Error("no personal vault");
    Uuid shared = *personal;
    for (const auto& info : v.vaults())
        if (info.owner.org == org->id) {
            shared = info.id;
            break;
        }
    if (auto production = vault::create_org_vault_blocking(v, org->id, "Production"); !production)
        return production.error();
    auto seed = seed_demo_items_blocking(v, *personal, shared, std::move(connect), now);
    if (!seed) return seed;
    // The access policies are the seed's last step.
    if (auto policies = seed_demo_org_policies_blocking(v, org->id); !policies) return policies.error();
    return seed;
}

Result<DemoSeed> seed_demo_items_blocking(Vault& v, const Uuid& a, const Uuid& b, std::optional<std::string> connect,
                                          Timestamp now) {
    Saver save{v, std::nullopt};

    DemoSeed seed;
    const Uuid k1 = save(a, demo_key_item(std::string(kFirstName) + "-macbook", KeyAlgorithm::Ed25519,
                                         "SHA256:Xk2pQ9vLr8sT3wYb7nM4cJ1hF6dA0eZuG5iKoP2qRsE", false));
    save(a, demo_key_item("legacy-rsa", KeyAlgorithm::Rsa4096,
                                         "SHA256:mB7tR2wQx9pL4kN8vJ3cH6fD1sA5eZyU0iGoT2qWrXc", true));
    save(b, demo_key_item("ci-deploy", KeyAlgorithm::EcdsaP256,
                                         "SHA256:aQ3eR7tY1uI5oP9lK2jH6gF0dS4zX8cV3bN7mL1kJ5h", false));
    const Uuid i1 = save(b, (Identity{"Deploy", "deploy", std::nullopt, k1}));
    save(a, (Identity{"Break-glass root", "root", std::string(kPassphrase), std::nullopt}));
    const Uuid g1 = save(b, (HostGroup{"Production", std::nullopt, std::nullopt, i1, std::nullopt, "#e5484d"}));
    const Uuid g2 = save(b, (HostGroup{"Databases", g1, std::nullopt, std::nullopt, std::nullopt, "#3b6ff5"}));
    const Uuid g3 = save(a, (HostGroup{"Staging", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "#f5a524"}));

    // The hosts follow the demo data's own host table, ten (eleven with KELMO_SSH_CONNECT): that table
    // holds over the count of nine once given for this builder, which leaves hosts of it out.
    Host bastion = demo_host_item("bastion", domain_name("jump"), "ops", "ubuntu", "#16a34a", {"jump"});
    bastion.port = 2222;
    bastion.use_org_certificate = true;
    bastion.group = g1;
    const Uuid h1 = save(b, bastion);
    seed.bastion = h1;
    auto behind = [&](Host h, Uuid group) {
        h.group = group;
        h.jump_host = h1;
        return h;
    };
    const Uuid h2 = save(b, behind(demo_host_item("api-1", "10.0.1.12", "", "ubuntu", "#e5484d", {"api", "k8s"}), g1));
    const Uuid h3 = save(b, behind(demo_host_item("api-2", "10.0.1.13", "", "ubuntu", "#e5484d", {"api", "k8s"}), g1));
    const Uuid h4 = save(b, behind(demo_host_item("worker-1", "10.0.2.21", "", "debian", "#e5484d", {"queue"}), g1));
    seed.hosts = {h2, h3, h4};
    const Uuid h5 = save(b, behind(demo_host_item("db-primary", "10.0.3.5", "postgres", "debian", "#3b6ff5", {"postgres"}), g2));
    seed.db_primary = h5;
    save(b, behind(demo_host_item("db-replica", "10.0.3.6", "postgres", "debian", "#3b6ff5",
                                         {"postgres", "replica"}),
                          g2));
    Host web = demo_host_item("staging-web", domain_name("stage"), "deploy", "redhat", "#f5a524", {"web"});
    web.group = g3;
    save(a, web);
    Host edge = demo_host_item("edge-cache", domain_name("edge"), "root", "docker", "#f5a524", {"cdn"});
    edge.group = g3;
    save(a, edge);
    save(a, demo_host_item("build-mac", "build-mac.local", std::string(kFirstName), "macos", "#8e8e93", {"ci"}));
    if (connect) {
        auto [host, port] = split_connect(*connect);
        Host local = demo_host_item("local-sshd", host, env_value("USER").value_or(""), "macos", "#16a34a", {"live"});
        local.port = port;
        save(a, local);
    }
    save(a, demo_host_item("win-runner", "10.0.9.40", "Administrator", "windows", std::nullopt, {"ci"}));

    save(b, (Snippet{"Tail nginx errors", "sudo tail -f /var/log/nginx/error.log", {"nginx", "logs"}}));
    save(b, (Snippet{"Disk usage", "df -h / && du -sh /var/log/* | sort -h | tail -5", {"ops"}}));
    save(b, (Snippet{"Restart API",
                            "cd /srv/api\ngit pull --ff-only\nsudo systemctl restart api\nsystemctl status api --no-pager",
                            {"deploy"}}));
    save(a, (Snippet{"Containers", "docker ps --format 'table {{.Names}}\\t{{.Status}}'", {"docker"}}));

    const Uuid f1 = save(b, (PortForward{"Postgres", ForwardKind::Local, h1, "127.0.0.1", 5432, "10.0.3.5", 5432, true}));
    seed.postgres_forward = f1;
    save(b, (PortForward{"Grafana", ForwardKind::Local, h1, "", 3000, "grafana.internal", 3000, false}));
    save(a, (PortForward{"Office proxy", ForwardKind::Dynamic, h1, "", 1080, "", 0, false}));
    save(a, (PortForward{"Webhook tunnel", ForwardKind::Remote, h2, "", 8080, "localhost", 3001, false}));

    const struct {
        std::string host;
        const char* type;
        const char* fingerprint;
        int days;
    } known[] = {
        {"[" + domain_name("jump") + "]:2222", "ssh-ed25519", "SHA256:9fK2mQ7xLp3RtYv8Nc1Wb5Hd0SgZ4eJuA6iOo2qTrXs", 40},
        {"10.0.1.12", "ssh-ed25519", "SHA256:Hc4tR1wQx8pL6kN2vJ9cB3fD7sA0eZyU5iGoT1qWmXa", 12},
        {"10.0.1.13", "ecdsa-sha2-nistp256", "SHA256:Lp0eR3tY6uI1oP4lK8jH2gF5dS9zX7cV0bN3mL6kJ1q", 12},
        {"10.0.3.5", "ssh-ed25519", "SHA256:Zt8yU2iO5pA1sD4fG7hJ0kL3zX6cV9bN2mQ5wE8rT1y", 3},
        {"github.com", "ssh-ed25519", "SHA256:+DiY3wvvV6TuJJhbpZisF/zLDA0zPMSvHdkr4UvCOqU", 200},
    };
    for (const auto& k : known) {
        save(a, KnownHost{k.host, k.type, "", k.fingerprint, now - std::chrono::hours(24 * k.days)});
    }
    if (save.error) return std::move(*save.error);
    return seed;
}

}  // namespace kelmo::app
