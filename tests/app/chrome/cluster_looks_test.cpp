// Provider detection, the look's icon choice, home-relative paths and the
// chosen pictures copied into the data folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/kit/cluster_icon.h"
#include "app/records/cluster_looks.h"
#include "ui/render_fn.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;

// Turns a context's name, server address and saved look into an icon and colour, and checks the
// results as plain values, then moves on to real files in a temporary folder. Contexts come from
// one helper whose default server is a bare IP address, so a case that passes only a name is
// decided by the name. The picture tests follow a chosen file through the kind and size checks
// into a copy in the data folder, and then into the map of looks. The last test opens a workspace
// and reads which image the picker rows draw, so it covers the same choice from settings to
// screen.
kube::ContextInfo ctx(std::string name, std::string server = "https://10.0.0.1:6443") {
    kube::ContextInfo c;
    c.name = std::move(name);
    c.server = std::move(server);
    return c;
}

TEST(ClusterLooks, ProviderDetection) {
    struct Case {
        kube::ContextInfo context;
        const char* icon;
        std::optional<std::string> color;
    };
    auto demo = ctx("demo");
    demo.demo = true;
    // Rows whose name and server point to different providers fix the order of the checks: an EKS
    // ARN on an azmk8s.io server is still AWS, and a gke_ name on such a server is still Google
    // Cloud. Likewise k3s-lab on ts.net is Tailscale, not k3s. Letter case is ignored. k3s may
    // stand inside a name, but docker-desktop must be the whole name, so docker-desktop-2 falls
    // back. The fallback has the demo's icon but no colour.
    const Case cases[] = {
        {demo, "os-kubernetes", "#326ce5"},
        {ctx("arn:aws:eks:eu-west-1:123:cluster/x", "https://x.azmk8s.io"), "os-aws", "#ff9900"},
        {ctx("ARN:AWS:EKS:eu-west-1:123:cluster/x"), "os-aws", "#ff9900"},
        {ctx("prod", "https://ABC.gr7.eu-west-1.EKS.amazonaws.com"), "os-aws", "#ff9900"},
        {ctx("gke_proj_zone_c", "https://c.hcp.westeurope.azmk8s.io"), "os-googlecloud", "#4285f4"},
        {ctx("aks", "https://c.hcp.westeurope.azmk8s.io:443"), "brand-azure", "#0078d4"},
        {ctx("do-ams3-k8s"), "os-digitalocean", "#0080ff"},
        {ctx("x", "https://abc.k8s.ondigitalocean.com"), "os-digitalocean", "#0080ff"},
        {ctx("x", "https://abc.eu-west-1.linodelke.net:443"), "os-akamai", "#0096d6"},
        {ctx("lke12345-ctx"), "os-akamai", "#0096d6"},
        {ctx("x", "https://abc.vultr-k8s.com"), "os-vultr", "#007bfc"},
        {ctx("x", "https://abc.c1.gra.k8s.ovh.net"), "os-ovh", "#123f6d"},
        {ctx("x", "https://abc.api.k8s.fr-par.scw.cloud:6443"), "os-scaleway", "#4f0599"},
        {ctx("x", "https://74.220.1.1.civo.com:6443"), "os-civo", "#239dff"},
        {ctx("x", "https://abc.eu-frankfurt-1.clusters.oci.oraclecloud.com:6443"), "os-oracle", "#f80000"},
        {ctx("k3s-lab.tail1234.ts.net"), "os-tailscale", "#3a3a3c"},
        {ctx("lab", "https://lab.tail1234.ts.net"), "os-tailscale", "#3a3a3c"},
        {ctx("k3d-dev"), "os-k3s", "#ffc61c"},
        {ctx("my-k3s-lab"), "os-k3s", "#ffc61c"},
        {ctx("docker-desktop"), "os-docker", "#2496ed"},
        {ctx("Docker-Desktop"), "os-docker", "#2496ed"},
        {ctx("docker-desktop-2"), "os-kubernetes", std::nullopt},
        {ctx("prod"), "os-kubernetes", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_cluster_provider(c.context), (ProviderGuess{c.icon, c.color})) << c.context.name;
    }
    // The colour table also holds icons that no case above detects. A known icon such as cube may
    // have no brand colour, and icon names, unlike context names, are matched with their letter
    // case.
    EXPECT_EQ(brand_color_for_icon("os-apple"), "#3a3a3c");
    EXPECT_FALSE(brand_color_for_icon("cube"));
    EXPECT_TRUE(is_known_cluster_icon("cube"));
    EXPECT_FALSE(is_known_cluster_icon("Cube"));
}

TEST(ClusterLooks, LookChoices) {
    const auto aws = ctx("arn:aws:eks:x");
    // Sets only the icon and colour; the look's other fields keep their defaults.
    auto look = [](std::optional<std::string> icon, std::optional<std::string> color) {
        ClusterLook l;
        l.icon = std::move(icon);
        l.color = std::move(color);
        return std::optional<ClusterLook>(l);
    };
    using C = ClusterIconChoice;
    EXPECT_EQ(cluster_icon_choice(aws, std::nullopt), (C{"os-aws", "#ff9900"}));
    EXPECT_EQ(cluster_icon_choice(ctx("prod"), look("os-aws", std::nullopt)), (C{"os-aws", std::nullopt}))
        << "a chosen icon gets no brand colour";
    // A colour alone replaces just the colour, and the icon is still the detected one.
    EXPECT_EQ(cluster_icon_choice(aws, look(std::nullopt, "#112233")), (C{"os-aws", "#112233"}));
    // An unknown icon name counts as no choice, so the detected icon returns together with its
    // brand colour.
    EXPECT_EQ(cluster_icon_choice(aws, look("sparkles", std::nullopt)), (C{"os-aws", "#ff9900"}));
    EXPECT_EQ(cluster_icon_choice(aws, look("cube", "#abcdef")), (C{"cube", "#abcdef"}));
}

TEST(ClusterLooks, HomeRelativePaths) {
    const char* old = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv; later the pointer is only
    // tested for null.
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(home_relative_path("/home/ann/.kube/config"), "~/.kube/config");
    // The nine bytes of /home/ann are cut without looking for a separator, which leaves a/config
    // after the tilde.
    EXPECT_EQ(home_relative_path("/home/anna/config"), "~a/config") << "a byte prefix, as specified";
    EXPECT_EQ(home_relative_path("/etc/kube"), "/etc/kube");
    ::unsetenv("HOME");
    // With HOME unset there is nothing to shorten, so the path comes back whole.
    EXPECT_EQ(home_relative_path("/home/ann/.kube/config"), "/home/ann/.kube/config");
    // HOME belongs to the whole process, so later tests would see the change. If it was unset at
    // the start, it simply stays unset.
    if (old) ::setenv("HOME", saved.c_str(), 1);
}

// Gives each test its own temporary folder. SetUp only names the cluster-icons folder and does not
// create it, so the first save has to.
class ClusterPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kelmo-pictures-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        folder_ = dir_ / "data" / "cluster-icons";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the teardown.
        fs::remove_all(dir_, ec);
    }
    fs::path file(const std::string& name, std::size_t bytes = 16) {
        const fs::path p = dir_ / name;
        // The content is plain x bytes, so a save that succeeds shows the kind is taken from the
        // file name. The temporary stream closes at the end of this statement, before the path is
        // used.
        std::ofstream(p) << std::string(bytes, 'x');
        return p;
    }
    fs::path dir_, folder_;
};

TEST_F(ClusterPictures, NamesKindsAndSizes) {
    // The slash, the space and both brackets each become an underscore, hence two in a row before
    // main.
    EXPECT_EQ(cluster_picture_name("prod/eu (main)", "png", 1'700'000'000'000), "prod_eu__main_-1700000000000.png");
    // The two UTF-8 bytes of é give a single underscore, and a negative time is written as 0.
    EXPECT_EQ(cluster_picture_name("é-x", "svg", -5), "_-x-0.svg");

    // The upper-case PNG is accepted, and the copy gets a lower-case extension.
    auto ok = save_cluster_picture("prod/eu (main)", file("photo.PNG"), folder_, 1'700'000'000'000);
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(*ok, folder_ / "prod_eu__main_-1700000000000.png");
    EXPECT_TRUE(fs::exists(dir_ / "photo.PNG")) << "the chosen file stays";

    // To std::filesystem, .png is a hidden file without an extension, and the extension of x.. is
    // a lone dot.
    for (const char* bad : {".png", "picture", "notes.txt", "x.."}) {
        auto r = save_cluster_picture("prod", file(bad), folder_, 1);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), "Pick a PNG, JPEG, GIF, WebP or SVG") << bad;
    }
    // Nine million bytes is over the limit whether a megabyte is counted as 1000 or 1024 squared.
    auto big = save_cluster_picture("prod", file("big.jpeg", 9 * 1000 * 1000), folder_, 1);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message(), "Pick a picture under 8 MB");
    // The name passes the kind check, so the error comes from the file system; only its fixed
    // start is compared.
    auto missing = save_cluster_picture("prod", dir_ / "gone.png", folder_, 1);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("Couldn't save the picture: ")) << missing.error().message();
}

// The update never deletes: it names the old copy for the caller to delete
// after saving, and only when that copy is ours.
TEST_F(ClusterPictures, UpdateNamesOnlyOurOldPicture) {
    std::map<std::string, ClusterLook> looks;
    auto first = update_cluster_picture(looks, "prod", file("a.png"), folder_, 1);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->replaced);
    // The new time gives a new name, prod-2.gif beside prod-1.png, so both copies can exist at
    // once.
    auto second = update_cluster_picture(looks, "prod", file("b.gif"), folder_, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->replaced, first->saved);
    EXPECT_TRUE(fs::exists(first->saved)) << "the old copy stays until the settings are saved";
    // The look points to the new copy as soon as the call returns.
    EXPECT_EQ(looks["prod"].image, second->saved.string());

    // A picture elsewhere (here the user's own file) is never named.
    looks["prod"].image = file("mine.png").string();
    auto own = update_cluster_picture(looks, "prod", file("c.webp"), folder_, 3);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->replaced);
    // Nor a folder, nor a file in a folder below cluster-icons.
    fs::create_directories(folder_ / "sub");
    const fs::path nested = folder_ / "sub" / "x.png";
    std::ofstream(nested) << "x";
    for (const fs::path& p : {folder_ / "sub", nested}) {
        // A successful update overwrites the image, so each pass must set it again. Both passes
        // use time 4 and so the same target name, and the second save must still succeed.
        looks["prod"].image = p.string();
        auto r = update_cluster_picture(looks, "prod", file("d.svg"), folder_, 4);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->replaced) << p;
    }
    // A refused picture leaves the look as it was.
    const auto before = looks["prod"];
    // bmp is not an accepted kind, and the refusal has to come before the map is touched.
    EXPECT_FALSE(update_cluster_picture(looks, "prod", file("e.bmp"), folder_, 5));
    EXPECT_EQ(looks["prod"], before);
}

class ClusterIconView : public WorkspaceTest {};

// The picker's rows draw the provider icon; a look's picture replaces it while the file exists.
TEST_F(ClusterIconView, PickerRowsFollowLooks) {
    // The order here gives the row ids used below: ctx-opt#0 is the AWS context and ctx-opt#1 is
    // prod.
    contexts = {ctx("arn:aws:eks:x"), ctx("prod"), kube::demo_context(false)};
    auto w = open({1440, 900});
    w.click("ctx-picker-btn");
    ASSERT_TRUE(w.find("ctx-opt#0")) << w.dump();
    // The row's own icon: the mesh check box after it may draw a tick.
    auto sources = [&](const char* id) {
        std::vector<std::string> out;
        for (auto& n : ui::testing::descendants(w, id))
            if (n.source && *n.source != "icons/check.svg") out.push_back(*n.source);
        return out;
    };
    EXPECT_EQ(sources("ctx-opt#0"), std::vector<std::string>{"icons/os-aws.svg"});
    EXPECT_EQ(sources("ctx-opt#1"), std::vector<std::string>{"icons/os-kubernetes.svg"});

    // The process id keeps test processes running at the same time from sharing this file.
    const fs::path picture = fs::temp_directory_path() / ("kelmo-look-" + std::to_string(::getpid()) + ".png");
    std::ofstream(picture) << "not decoded here";
    act([&](Workspace& x, auto& cx) {
        x.settings.cluster_looks["prod"].image = picture.string();
        cx.notify();
    });
    EXPECT_EQ(sources("ctx-opt#1"), std::vector<std::string>{picture.string()});
    fs::remove(picture);
    // Deleting the file changes no workspace state, so the redraw that notices it must be asked
    // for.
    act([](Workspace&, auto& cx) { cx.notify(); });
    EXPECT_EQ(sources("ctx-opt#1"), std::vector<std::string>{"icons/os-kubernetes.svg"}) << "a deleted picture shows the icon";
}

}  // namespace
}  // namespace kelmo::app::test
