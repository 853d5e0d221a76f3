/*
 * Guesses a provider icon and colour from a context's name and server, and copies pictures users
 * choose into a folder under names built from the context and the time. A picture passes its
 * extension and size checks before anything is written, and the look map changes only after the
 * copy has succeeded. The icon tables here serve both the colour lookup and the test for known
 * names.
 */
#include "app/records/cluster_looks.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "core/ascii.h"
#include "platform/data_dir.h"

namespace kelmo::app {

namespace fs = std::filesystem;

namespace {

struct Brand {
    std::string_view icon, color;
};
// The size must match the number of entries: a larger one would leave entries with an empty icon
// name, and the lookups below would then accept an empty string as a known icon.
constexpr std::array<Brand, 24> kBrands{{
    {"os-kubernetes", "#326ce5"}, {"os-aws", "#ff9900"},      {"os-googlecloud", "#4285f4"},
    {"brand-azure", "#0078d4"},   {"os-digitalocean", "#0080ff"}, {"os-akamai", "#0096d6"},
    {"os-hetzner", "#d50c2d"},    {"os-vultr", "#007bfc"},    {"os-ovh", "#123f6d"},
    {"os-scaleway", "#4f0599"},   {"os-vmware", "#607078"},   {"os-raspberrypi", "#a22846"},
    {"os-civo", "#239dff"},       {"os-oracle", "#f80000"},   {"os-cloudflare", "#f38020"},
    {"os-rancher", "#0075a8"},    {"os-openshift", "#ee0000"}, {"os-k3s", "#ffc61c"},
    {"os-talos", "#ff7300"},      {"os-tailscale", "#3a3a3c"}, {"os-docker", "#2496ed"},
    {"os-proxmox", "#e57000"},    {"os-openstack", "#ed1944"}, {"os-apple", "#3a3a3c"},
}};
constexpr std::array<std::string_view, 12> kGeneric{"cube",    "cloud",  "database",    "world",
                                                    "rocket",  "network", "shield-lock", "building",
                                                    "layers",  "cpu",    "device-desktop", "server"};

constexpr std::string_view kTailnet = ".ts.net";

// The colour comes from the brand table, so an icon missing there yields a guess without one.
ProviderGuess branded(std::string_view icon) { return {std::string(icon), brand_color_for_icon(icon)}; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The extension after the last dot, lower-cased; none for "name", ".png" and "..".
std::optional<std::string> picture_extension(const std::string& file_name) {
    auto dot = file_name.rfind('.');
    // The ".." test is needed because its last dot is at index 1, which the test for a leading dot
    // lets through. "name." passes with an empty extension, which the list of picture kinds then
    // refuses.
    if (dot == std::string::npos || dot == 0 || file_name == "..") return std::nullopt;
    return core::ascii_lower(std::string_view(file_name).substr(dot + 1));
}

}  // namespace

std::optional<std::string> brand_color_for_icon(std::string_view icon) {
    for (const auto& b : kBrands)
        if (b.icon == icon) return std::string(b.color);
    return std::nullopt;
}

bool is_known_cluster_icon(std::string_view icon) {
    for (const auto& b : kBrands)
        if (b.icon == icon) return true;
    for (auto g : kGeneric)
        if (g == icon) return true;
    return false;
}

// The first match wins, so the order of the tests decides when several fit: a context "k3s-lab" on
// a server under ".ts.net" gets the Tailscale icon, because those tests come before the k3s ones.
// Name and server are lower-cased first, so each pattern must be written in lower case.
ProviderGuess detect_cluster_provider(const kube::ContextInfo& context) {
    if (context.demo) return {"os-kubernetes", "#326ce5"};
    const std::string name = core::ascii_lower(context.name);
    const std::string server = core::ascii_lower(context.server);
    if (name.starts_with("arn:aws:eks") || contains(server, ".eks.amazonaws.com")) return branded("os-aws");
    if (name.starts_with("gke_") || contains(server, "container.googleapis.com")) return branded("os-googlecloud");
    if (contains(server, ".azmk8s.io")) return branded("brand-azure");
    if (name.starts_with("do-") || contains(server, "k8s.ondigitalocean.com")) return branded("os-digitalocean");
    if (contains(server, "linodelke.net")) return branded("os-akamai");
    if (name.starts_with("lke")) return branded("os-akamai");
    if (contains(server, "vultr")) return branded("os-vultr");
    if (contains(server, ".ovh.")) return branded("os-ovh");
    if (contains(server, "scw.cloud")) return branded("os-scaleway");
    if (contains(server, "civo.com")) return branded("os-civo");
    if (contains(server, "oraclecloud.com")) return branded("os-oracle");
    if (name.ends_with(kTailnet)) return branded("os-tailscale");
    if (contains(server, kTailnet)) return branded("os-tailscale");
    if (name.starts_with("k3d-")) return branded("os-k3s");
    if (contains(name, "k3s")) return branded("os-k3s");
    if (name == "docker-desktop") return branded("os-docker");
    // Nothing matched: the same icon as for a demo context, but with no colour set.
    return {"os-kubernetes", std::nullopt};
}

std::string home_relative_path(std::string_view path) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !path.starts_with(home)) return std::string(path);
    return "~" + std::string(path.substr(std::string_view(home).size()));
}

// Context "prod/é" with extension "png" at 5 ms gives "prod__-5.png": the slash and the two-byte
// letter each become one "_". As slashes and dots in the context are replaced, it cannot lead out
// of the target folder.
std::string cluster_picture_name(std::string_view context, std::string_view extension, std::int64_t unix_ms) {
    std::string stem;
    for (std::size_t i = 0; i < context.size(); ++i) {
        // Plain char may be signed, and a byte from 0x80 up would then be negative and miss the
        // test below.
        const auto c = static_cast<unsigned char>(context[i]);
        if (c >= 0x80) {
            // One "_" per character: skip the continuation bytes of a UTF-8 sequence.
            stem += '_';
            while (i + 1 < context.size() && (static_cast<unsigned char>(context[i + 1]) & 0xC0) == 0x80) ++i;
        } else {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            stem += keep ? static_cast<char>(c) : '_';
        }
    }
    return stem + "-" + std::to_string(unix_ms < 0 ? 0 : unix_ms) + "." + std::string(extension);
}

Result<fs::path> save_cluster_picture(std::string_view context, const fs::path& chosen, const fs::path& folder,
                                      std::int64_t unix_ms) {
    // The extension is lower-cased, so "Photo.PNG" is accepted and its copy ends in ".png".
    auto ext = picture_extension(chosen.filename().string());
    static constexpr std::array<std::string_view, 6> kKinds{"png", "jpg", "jpeg", "gif", "svg", "webp"};
    if (!ext || std::find(kKinds.begin(), kKinds.end(), *ext) == kKinds.end())
        return Error("Pick a PNG, JPEG, GIF, WebP or SVG");
    std::error_code ec;
    const auto size = fs::file_size(chosen, ec);
    // Exactly 8388608 bytes still passes. A size that cannot be read is not reported here, because
    // file_size then returns the largest value and the message would be wrong; the copy below
    // reports its own error.
    if (!ec && size > 8u * 1024 * 1024) return Error("Pick a picture under 8 MB");
    fs::create_directories(folder, ec);
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    if (ec) return Error("Couldn't save the picture: " + ec.message());
    const fs::path target = folder / cluster_picture_name(context, *ext, unix_ms);
    // Without overwrite_existing, a target that already exists would make the copy fail.
    fs::copy_file(chosen, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return Error("Couldn't save the picture: " + ec.message());
    return target;
}

Result<fs::path> save_cluster_picture(std::string_view context, const fs::path& chosen) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The time in the name normally gives a later choice for the same context a new file, so the
    // earlier picture is not overwritten.
    return save_cluster_picture(context, chosen, platform::data_dir() / "cluster-icons", now);
}

Result<PictureUpdate> update_cluster_picture(std::map<std::string, ClusterLook>& looks, const std::string& context,
                                             const fs::path& chosen, const fs::path& folder, std::int64_t unix_ms) {
    auto saved = save_cluster_picture(context, chosen, folder, unix_ms);
    if (!saved) return saved.error();
    PictureUpdate update{*saved, std::nullopt};
    // The lookup inserts a missing context, so it waits until the copy is saved; a failed save
    // leaves the map without an empty look.
    auto& look = looks[context];
    if (look.image) {
        const fs::path old(*look.image);
        std::error_code ec;
        // symlink_status does not follow links, so a link is not taken for a regular file. Parent
        // and folder are compared as places on disk, so different spellings of one path still
        // match. The last test keeps the new copy from being named for deletion when both names
        // are equal. An error in the comparison gives false, and the old file stays.
        const bool ours = fs::is_regular_file(fs::symlink_status(old, ec)) &&
                          fs::equivalent(old.parent_path(), folder, ec) && old != *saved;
        if (ours) update.replaced = old;
    }
    look.image = saved->string();
    return update;
}

}  // namespace kelmo::app
