/*
 * Chooses a host's icon in two steps: a picked icon counts if it is in one of the two tables,
 * otherwise words in the system text decide, with "server" as the last resort. Results are views
 * of string literals, never of the arguments, so they outlive the strings passed in.
 */
#include "app/kit/host_icon_name.h"

namespace kelmo::app {

const std::array<std::string_view, 14> kGenericHostIcons{
    "server", "database", "cloud",  "world", "box", "cpu",            "network",
    "rocket", "terminal", "layers", "key",   "shield-lock", "device-desktop", "building"};

// Some marks, such as "os-redis", have no word in detect_os_mark and are reached only by picking
// them.
const std::array<HostMark, 28> kHostMarks{{
    {"os-ubuntu", "#e95420"},      {"os-debian", "#a81d33"},      {"os-redhat", "#ee0000"},
    {"os-fedora", "#51a2da"},      {"os-archlinux", "#1793d1"},   {"os-alpinelinux", "#0d597f"},
    {"os-centos", "#262577"},      {"os-rockylinux", "#10b981"},  {"os-linuxmint", "#86be43"},
    {"os-nixos", "#5277c3"},       {"os-freebsd", "#ab2b28"},     {"os-raspberrypi", "#a22846"},
    {"os-linux", "#fcc624"},       {"os-apple", "#3a3a3c"},       {"brand-windows", "#0078d4"},
    {"os-docker", "#2496ed"},      {"os-kubernetes", "#326ce5"},  {"os-proxmox", "#e57000"},
    {"os-postgresql", "#4169e1"},  {"os-redis", "#ff4438"},       {"os-mongodb", "#47a248"},
    {"os-nginx", "#009639"},       {"os-cloudflare", "#f38020"},  {"os-digitalocean", "#0080ff"},
    {"os-hetzner", "#d50c2d"},     {"os-googlecloud", "#4285f4"}, {"os-homeassistant", "#18bcf2"},
    {"os-truenas", "#0095d5"},
}};

std::string_view detect_os_mark(const std::optional<std::string>& os) {
    if (!os) return "server";
    std::string lower = *os;
    // Lowers ASCII letters only, which is enough for the ASCII words below and independent of the
    // locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
    static constexpr struct {
        std::string_view a, b, mark;
    } kWords[] = {
        {"ubuntu", {}, "os-ubuntu"},     {"debian", {}, "os-debian"},       {"mac", "darwin", "os-apple"},
        {"windows", {}, "brand-windows"}, {"fedora", {}, "os-fedora"},      {"centos", {}, "os-centos"},
        {"rocky", {}, "os-rockylinux"},  {"redhat", "rhel", "os-redhat"},  {"alpine", {}, "os-alpinelinux"},
        {"arch", {}, "os-archlinux"},    {"nixos", {}, "os-nixos"},         {"freebsd", {}, "os-freebsd"},
        {"docker", "container", "os-docker"}, {"linux", {}, "os-linux"},
    };
    // The first matching row wins, so "linux" must stay last: "Ubuntu Linux" gives "os-ubuntu",
    // and only text without an earlier word gets "os-linux".
    for (const auto& w : kWords)
        if (has(w.a) || (!w.b.empty() && has(w.b))) return w.mark;
    return "server";
}

std::string_view host_icon_name(const std::optional<std::string>& icon, const std::optional<std::string>& os) {
    // An unknown or empty icon name falls through to the system text.
    if (icon) {
        for (std::string_view g : kGenericHostIcons)
            if (*icon == g) return g;
        for (const HostMark& m : kHostMarks)
            if (*icon == m.icon) return m.icon;
    }
    return detect_os_mark(os);
}

}  // namespace kelmo::app
