// The updater on Linux: versions and manifests, the archive check, a whole
// check against a loopback feed into a temporary install root, the link
// switch, and the workspace's status and toasts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <iterator>

#include "app/reduced_motion.h"
#include "app/updates/update_check.h"
#include "app/updates/update_install.h"
#include "app/updates/update_manifest.h"
#include "app/updates/update_unpack.h"
#include "app/updates/update_version.h"
#include "app/settings/workspace_updates.h"
#include "core/executor.h"
#include "core/whitespace.h"
#include "kelmo_test_paths.h"
#include "platform/process.h"
#include "support/update_server.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;

// Covers what parse_version accepts and that versions compare by number. The updater relies on
// both to tell a newer release from the installed one.
TEST(UpdateVersion, ParsingAndOrder) {
    using V = std::optional<VersionTriple>;
    struct Case {
        const char* text;
        V v;
    };
    // Lower-case v's in front and white space around are dropped, missing parts become 0 and a
    // fourth part is ignored. An empty part or a suffix such as "-beta" refuses the whole version.
    // Parts are 64-bit: 18446744073709551615 is the largest accepted, and one more is refused, not
    // wrapped to 0.
    const std::vector<Case> cases = {
        {"7", VersionTriple{7, 0, 0}},
        {"v1.2", VersionTriple{1, 2, 0}},
        {"vv1.2", VersionTriple{1, 2, 0}},
        {" 1.2.3 \n", VersionTriple{1, 2, 3}},
        {"1.2.3.4", VersionTriple{1, 2, 3}},
        {"+1.+2.3", VersionTriple{1, 2, 3}},
        {"1.2.3-beta", std::nullopt},
        {"0.7.0-rc1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"V1.2", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551615", VersionTriple{18446744073709551615ull, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;
    // Compared as text, "0.10.0" would come before "0.9.0", and an update from 0.9 to 0.10 would
    // never be found.
    EXPECT_GT(*parse_version("0.10.0"), *parse_version("0.9.0"));
    EXPECT_GT(*parse_version("v0.7.0"), *parse_version("0.6.0"));
    EXPECT_EQ(update_user_agent(), "Kelmo/" + current_version() + " (Linux)");
}

TEST(UpdateManifest, ReadingAndUsableReleases) {
    // An unknown field and white space after the object are both accepted, so a feed can gain
    // fields without breaking installed copies.
    auto ok = parse_release(
        R"({"version":"0.7.0","url":"https://x/k.tgz","sha256":"AB","size":3,"signature":"c2ln","extra":1}  )");
    ASSERT_TRUE(ok) << ok.error().chain();
    EXPECT_EQ(ok->size, 3u);
    // The same five values are also read as an array, by position: version, url, sha256, size,
    // signature.
    EXPECT_TRUE(parse_release(R"(["0.7.0","https://x","ab",3,"c2ln"])"));
    // In order: no size, a field given twice, a negative size, and further text after the object.
    // A doubled field is refused so that it cannot be unclear which of the two values counts.
    for (const char* bad : {R"({"version":"0.7.0","url":"https://x","sha256":"ab","signature":"s"})",
                            R"({"version":"0.7.0","version":"0.7.1","url":"https://x","sha256":"ab","size":3,"signature":"s"})",
                            R"({"version":"0.7.0","url":"https://x","sha256":"ab","size":-3,"signature":"s"})",
                            R"({"version":"0.7.0","url":"https://x","sha256":"ab","size":3,"signature":"s"} x)"})
        EXPECT_FALSE(parse_release(bad)) << bad;
    EXPECT_NE(parse_release(R"({"version":"0.7.0","url":"https://x","sha256":"ab","signature":"s"})")
                  .error()
                  .message()
                  .find("missing field `size`"),
              std::string::npos);

    struct Case {
        const char* version;
        const char* url;
        bool usable;
    };
    for (const auto& c : std::vector<Case>{{"0.7.0", "https://h/a", true},
                                           {"0.7.0", "http://h/a", false},
                                           {"0.7.0", "HTTPS://h/a", false},
                                           {"../0.7.0", "https://h/a", false},
                                           {"0.7.0/x", "https://h/a", false},
                                           {"a:b", "https://h/a", false},
                                           {"a\\b", "https://h/a", false},
                                           {"..", "https://h/a", false},
                                           {".", "https://h/a", false}})
        EXPECT_EQ(release_usable(Release{c.version, c.url, "", 0, ""}), c.usable) << c.version << " " << c.url;
}

// Entries come as the archive stores them: a name holding " -> " is a name,
// and its link's target is the link's own.
TEST(UpdateArchive, EntriesAsStoredAndTheirChecks) {
    // mkdtemp writes the folder's name over the X's, so this has to be a writable array and not a
    // literal.
    char pattern[] = "/tmp/kelmo-archive-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path src = pattern;
    fs::create_directories(src / "Kelmo" / "bin");
    std::ofstream(src / "Kelmo" / "a file") << "a";
    std::ofstream(src / "Kelmo" / "kelmo") << "k";
    // Read from Kelmo/bin, the target leads to Kelmo/kelmo and so stays within the release folder.
    fs::create_symlink("../kelmo", src / "Kelmo" / "bin" / "ok");
    fs::create_hard_link(src / "Kelmo" / "a file", src / "Kelmo" / "hard");
    // Both archives come from the same tree, so this one must be made before the link to /etc is
    // added.
    const std::string safe = kelmo::test::make_release_archive(src);
    fs::create_symlink("/etc", src / "Kelmo" / "a -> b");
    const std::string unsafe = kelmo::test::make_release_archive(src);
    // Saves the bytes unchanged under the given name and returns the path, since the archive
    // reader takes a file. The stream is closed before the path is returned, so the file is
    // complete.
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(src / name, std::ios::binary) << bytes;
        return src / name;
    };
    const fs::path safe_path = write("safe.tgz", safe), unsafe_path = write("unsafe.tgz", unsafe);

    auto entries = read_archive_entries(safe_path);
    ASSERT_TRUE(entries) << entries.error().chain();
    std::map<std::string, std::pair<char, std::string>> by_name;
    // Looked up by name so that the checks do not depend on the order in which the archive lists
    // its entries.
    for (const auto& e : *entries) by_name[e.name] = {e.type, e.target};
    // A folder's stored name ends with a slash, and the lookup needs it.
    EXPECT_EQ(by_name.at("Kelmo/"), (std::pair<char, std::string>{'d', ""}));
    EXPECT_EQ(by_name.at("Kelmo/a file"), (std::pair<char, std::string>{'-', ""}));
    EXPECT_EQ(by_name.at("Kelmo/bin/ok"), (std::pair<char, std::string>{'l', "../kelmo"}));
    const auto hard = by_name.at("Kelmo/hard").first == 'h' ? by_name.at("Kelmo/hard") : by_name.at("Kelmo/a file");
    EXPECT_EQ(hard.first, 'h') << "one of the two names is stored as a hard link to the other";
    EXPECT_TRUE(check_archive_entries(*entries));

    entries = read_archive_entries(unsafe_path);
    ASSERT_TRUE(entries) << entries.error().chain();
    bool seen = false;
    // A listing printed as "name -> target" could not tell where this name ends. The reader must
    // give the name whole and /etc as its target, or the check below would judge the wrong path.
    for (const auto& e : *entries)
        if (e.name == "Kelmo/a -> b") {
            seen = true;
            EXPECT_EQ(e.type, 'l');
            EXPECT_EQ(e.target, "/etc");
        }
    EXPECT_TRUE(seen);
    // Reading accepts the archive and the separate check refuses it, so a caller has to run both
    // before it unpacks anything.
    auto refused = check_archive_entries(*entries);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the archive's link Kelmo/a -> b points outside it");
    // Bytes that are no archive fail already when read, and do not come back as an empty list that
    // would pass the check.
    EXPECT_FALSE(read_archive_entries(write("garbage.tgz", "garbage")));
    fs::remove_all(src);

    struct Case {
        ArchiveEntry entry;
        const char* refusal;
    };
    // Link targets are judged from the link's own folder: Kelmo/esc to "../Other/x" ends at
    // Other/x, which is within the archive but outside Kelmo, and is refused. Hard links, devices
    // and pipes are covered too, and each refusal names the entry at fault.
    const std::vector<Case> cases = {
        {{'-', "/etc/passwd", ""}, "the archive holds an absolute path /etc/passwd"},
        {{'-', "Kelmo/../x", ""}, "the archive's entry Kelmo/../x leaves its folder"},
        {{'-', "Other/x", ""}, "the archive's entry Other/x is outside its Kelmo folder"},
        {{'l', "Kelmo/esc", "../../etc"}, "the archive's link Kelmo/esc points outside it"},
        {{'l', "Kelmo/esc", "../Other/x"}, "the archive's link Kelmo/esc points outside it"},
        {{'l', "Kelmo/abs", "/etc"}, "the archive's link Kelmo/abs points outside it"},
        {{'h', "Kelmo/h", "/etc/passwd"}, "the archive's link Kelmo/h points outside it"},
        {{'c', "Kelmo/tty", ""}, "the archive holds a device or pipe Kelmo/tty"},
        {{'p', "Kelmo/fifo", ""}, "the archive holds a device or pipe Kelmo/fifo"},
    };
    // Each entry is checked alone, so the message can only be about that one.
    for (const auto& c : cases) {
        auto checked = check_archive_entries({c.entry});
        ASSERT_FALSE(checked) << c.entry.name;
        EXPECT_EQ(checked.error().message(), c.refusal);
    }
}

// An installed copy in a temporary root: R/<current>/ holds the real kelmo
// (linked) and VERSION, R/current points at it.
class UpdaterTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        char pattern[] = "/tmp/kelmo-update-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        tmp = pattern;
        root = tmp / "root";
        cache = tmp / "cache";
        const fs::path installed = root / current_version();
        fs::create_directories(installed);
        // A link to the built program, not a copy, is enough for probe_current() to start the
        // installed kelmo for real.
        fs::create_symlink(fs::path(KELMO_BINARY_DIR) / "src/app/kelmo", installed / "kelmo");
        // The file that makes this folder count as an installed copy; without it the updater takes
        // the program for a development build.
        std::ofstream(installed / "VERSION") << current_version() << "\n";
        // The target is the bare version and thus relative to the root. The tests read the link
        // back and compare it with a bare version, both before and after an install.
        fs::create_directory_symlink(current_version(), root / "current");
        feed = std::make_unique<kelmo::test::UpdateServer>(tmp / "feed");
    }
    void TearDown() override {
        // The server keeps its files below tmp, so it has to stop before that folder is deleted.
        // The deletion reports through an error code, so a leftover file cannot throw out of the
        // teardown.
        feed.reset();
        WorkspaceTest::TearDown();
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }

    // A release folder "Kelmo" with a kelmo that prints `marker`, and its archive.
    std::string release(const std::string& version, const std::string& marker = "new kelmo") {
        // One source folder per version. A second call with the same version writes over the files
        // of the first, so a test can build the release again with another marker.
        const fs::path src = tmp / ("src-" + version);
        fs::create_directories(src / "Kelmo");
        // The marker goes into the script unquoted, so it can carry shell syntax. The restart
        // tests use this to send the output to a file and leave a trace that the new program ran.
        std::ofstream(src / "Kelmo" / "kelmo") << "#!/bin/sh\necho " << marker << "\n";
        fs::permissions(src / "Kelmo" / "kelmo", fs::perms::owner_all);
        std::ofstream(src / "Kelmo" / "VERSION") << version << "\n";
        return kelmo::test::make_release_archive(src);
    }

    // Points a check at the loopback feed, with the feed's own signing key and certificate in
    // place of the ones the program would use.
    UpdateCheckOptions options() const {
        return {feed->feed_url(), root, cache, feed->public_key(), feed->ca_pem()};
    }

    // Runs a whole check on the background executor and blocks until it is over. The sending end
    // moves into the task, so the channel closes when the task is done, and that is what ends the
    // loop. The events come back in the order they were sent.
    std::vector<UpdateEvent> run_check(UpdateCheckOptions o) {
        auto [tx, rx] = core::channel<UpdateEvent>();
        core::spawn(core::background_executor(), run_update_check(std::move(o), std::move(tx))).detach();
        std::vector<UpdateEvent> out;
        while (auto e = rx.recv_blocking()) out.push_back(std::move(*e));
        return out;
    }
    // Boils the last event down to a text that a table of cases can hold. The last branch takes
    // the one kind left, Downloading, so a check that stopped halfway shows up as "downloading
    // 0.99.0" and not as a success.
    static std::string final_text(const std::vector<UpdateEvent>& events) {
        if (events.empty()) return "<nothing>";
        return std::visit(
            [](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, UpdateEvent::Failed>) return e.message;
                else if constexpr (std::is_same_v<E, UpdateEvent::UpToDate>) return "up to date";
                else if constexpr (std::is_same_v<E, UpdateEvent::Ready>) return "ready " + e.folder.string();
                else return "downloading " + e.version;
            },
            events.back().value);
    }
    // Looks through the whole list, for a toast that later ones have already followed.
    bool has_toast(const std::string& title) {
        for (const auto& toast : read().toasts.toasts())
            if (toast.title == title) return true;
        return false;
    }
    std::vector<std::string> root_entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Starts kelmo through the "current" link, as a user's start would, with a data folder of its
    // own. It gives the exit code, or -1 when the program could not be run or ended without one,
    // so 0 proves that the install still works.
    int probe_current() const {
        platform::ProcessSpec spec;
        spec.argv = {(root / "current" / "kelmo").string(), "--probe", "demo"};
        spec.env = {{"KELMO_DATA_DIR", (tmp / "probe-data").string()}};
        auto out = platform::run_process(spec, {}, std::chrono::seconds(60));
        return out && out->status.code ? *out->status.code : -1;
    }

    // The temporary folder with the install root and the download cache inside it. The update is
    // staged in the root and the cache only holds the download, which is why the tests check the
    // two separately.
    fs::path tmp, root, cache;
    std::unique_ptr<kelmo::test::UpdateServer> feed;
};

TEST_F(UpdaterTest, AGoodReleaseIsUnpackedBesideTheInstalledOne) {
    const std::string archive = release("0.99.0");
    feed->serve("/good.tgz", archive);
    feed->set_manifest(feed->manifest_for("0.99.0", "/good.tgz", archive));
    // The cache starts with the folder of an earlier release and a loose file, to show that the
    // clean-up takes release folders and leaves other files.
    fs::create_directories(cache / "0.1.0-old");
    std::ofstream(cache / "note.txt") << "kept";

    const auto events = run_check(options());
    ASSERT_EQ(events.size(), 2u) << final_text(events);
    EXPECT_EQ(std::get<UpdateEvent::Downloading>(events[0].value).version, "0.99.0");
    EXPECT_EQ(final_text(events), "ready " + (root / "0.99.0").string());
    EXPECT_TRUE(fs::is_regular_file(root / "0.99.0" / "kelmo"));
    // The new release stands beside the old one and nothing else is left behind, such as a
    // half-unpacked folder. The list is sorted to match root_entries().
    std::vector<std::string> expected{"0.99.0", current_version(), "current"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(root_entries(), expected);
    EXPECT_EQ(fs::read_symlink(root / "current"), current_version()) << "nothing installed yet";
    EXPECT_FALSE(fs::exists(cache / "0.1.0-old")) << "older release folders go";
    EXPECT_TRUE(fs::exists(cache / "note.txt"));
    EXPECT_FALSE(fs::exists(cache / "0.99.0" / "Kelmo.tar.gz")) << "the archive goes once unpacked";

    // Installing switches the link; the new kelmo is what runs from it.
    ASSERT_TRUE(install_update(root, root / "0.99.0", cache / "0.99.0" / "install.log"));
    EXPECT_EQ(fs::read_symlink(root / "current"), "0.99.0");
    // Started through the link and not through the release folder, so the output proves that the
    // switch reaches the new program.
    platform::ProcessSpec spec;
    spec.argv = {(root / "current" / "kelmo").string()};
    auto ran = platform::run_process(spec, {}, std::chrono::seconds(10));
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->out, "new kelmo\n");
    std::ifstream log(cache / "0.99.0" / "install.log");
    std::string all((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(all.find("installed"), std::string::npos);
}

TEST_F(UpdaterTest, EveryFailureLeavesTheInstallAsItWas) {
    const std::string good = release("0.99.0");
    // Built like a valid release apart from one link, so the refusal can only be about that link.
    const std::string escaping = [&] {
        const fs::path src = tmp / "src-esc";
        fs::create_directories(src / "Kelmo");
        std::ofstream(src / "Kelmo" / "kelmo") << "x";
        std::ofstream(src / "Kelmo" / "VERSION") << "0.99.0";
        fs::create_symlink("../../outside", src / "Kelmo" / "esc");
        return kelmo::test::make_release_archive(src);
    }();
    // A link whose name holds " -> ", and two links that stay inside one by
    // one but lead out together.
    auto with_links = [&](const char* name, const std::vector<std::pair<std::string, std::string>>& links) {
        const fs::path src = tmp / name;
        fs::create_directories(src / "Kelmo" / "sub");
        std::ofstream(src / "Kelmo" / "kelmo") << "x";
        std::ofstream(src / "Kelmo" / "VERSION") << "0.99.0";
        for (const auto& [link, target] : links) fs::create_symlink(target, src / "Kelmo" / link);
        return kelmo::test::make_release_archive(src);
    };
    const std::string arrow = with_links("src-arrow", {{"a -> b", "/etc"}});
    // Read as text, "up/sub/../.." ends at Kelmo and seems to stay inside. But "up" itself leads
    // to Kelmo, so up/sub is Kelmo/sub, the first ".." gives Kelmo and the second its parent. The
    // check has to follow links and not just count path parts.
    const std::string chain = with_links("src-chain", {{"up", "sub/.."}, {"esc", "up/sub/../.."}});
    // Its VERSION file says 0.98.0 while the manifest will announce 0.99.0, so the mismatch only
    // shows after unpacking.
    const std::string wrong_version = release("0.98.0");
    // Cut inside its gzip trailer, and signed as it is: libarchive gives no words for it.
    const std::string trailer = good.substr(0, good.size() - 4);
    // The same good bytes are served whole, one byte short, one byte too long, and with the
    // connection cut halfway. A short body and a broken connection are different failures and give
    // different messages.
    feed->serve("/good.tgz", good);
    feed->serve("/short.tgz", good.substr(0, good.size() - 1));
    feed->serve("/long.tgz", good + "x");
    feed->serve("/cut.tgz", good, good.size() / 2);
    feed->serve("/esc.tgz", escaping);
    feed->serve("/wrong.tgz", wrong_version);
    feed->serve("/arrow.tgz", arrow);
    feed->serve("/chain.tgz", chain);
    feed->serve("/trailer.tgz", trailer);
    const std::string half = good.substr(0, good.size() / 2);
    feed->serve("/half.tgz", half);

    // Builds a manifest from separate values, so a case can make one of them wrong and keep the
    // rest right. The doubled braces are how the formatter writes a single one.
    auto manifest = [&](const std::string& path, std::uint64_t size, const std::string& sha, const std::string& sig,
                        const std::string& version = "0.99.0") {
        return fmt::format(R"({{"version":"{}","url":"{}","sha256":"{}","size":{},"signature":"{}"}})", version,
                           feed->url(path), sha, size, sig);
    };
    const std::string sha = kelmo::test::UpdateServer::sha256_hex(good), sig = feed->sign(good);
    // The checksum in capitals, used below with spaces around it. That row must get past the
    // checksum and fail on the signature, which shows that case and outer spaces do not matter to
    // the comparison.
    std::string upper = sha;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string manifest;
        std::string outcome;
    };
    // The rows follow the stages of a check: size, checksum, signature, unpacking, then the
    // version inside. The bad archives are signed correctly with matching size and checksum, or
    // they would be stopped before the stage they are meant for. A version that cannot be parsed,
    // such as "0.99.0-rc1", counts as no update and not as an error.
    const std::vector<Case> cases = {
        {manifest("/short.tgz", good.size(), sha, sig),
         fmt::format("the download is {} bytes, not {}", good.size() - 1, good.size())},
        {manifest("/long.tgz", good.size(), sha, sig), "the download is larger than the feed says"},
        {manifest("/good.tgz", good.size(), std::string(64, '0'), sig), "the download does not match the feed's checksum"},
        {manifest("/good.tgz", good.size(), "  " + upper + " ", feed->sign("other bytes")),
         "the update is not signed by Tarsk"},
        {manifest("/good.tgz", good.size(), sha, "not base64!"), "the update is not signed by Tarsk"},
        {manifest("/esc.tgz", escaping.size(), kelmo::test::UpdateServer::sha256_hex(escaping), feed->sign(escaping)),
         "unpacking the update: the archive's link Kelmo/esc points outside it"},
        {manifest("/arrow.tgz", arrow.size(), kelmo::test::UpdateServer::sha256_hex(arrow), feed->sign(arrow)),
         "unpacking the update: the archive's link Kelmo/a -> b points outside it"},
        {manifest("/chain.tgz", chain.size(), kelmo::test::UpdateServer::sha256_hex(chain), feed->sign(chain)),
         "unpacking the update: the archive's link Kelmo/esc points outside it"},
        {manifest("/trailer.tgz", trailer.size(), kelmo::test::UpdateServer::sha256_hex(trailer), feed->sign(trailer)),
         "unpacking the update: reading the archive: the archive is cut short or damaged"},
        {manifest("/wrong.tgz", wrong_version.size(), kelmo::test::UpdateServer::sha256_hex(wrong_version),
                  feed->sign(wrong_version)),
         "the update is version 0.98.0, not 0.99.0"},
        {manifest("/good.tgz", good.size(), sha, sig, current_version()), "up to date"},
        {manifest("/good.tgz", good.size(), sha, sig, "0.99.0-rc1"), "up to date"},
        {fmt::format(R"({{"version":"0.99.0","url":"http://h/a","sha256":"{}","size":1,"signature":"s"}})", sha),
         "the update feed lists an invalid release"},
    };
    // After each case the link, the contents of the root and a real start of kelmo are checked. A
    // failed update must leave no partly unpacked folder either.
    for (const auto& c : cases) {
        feed->set_manifest(c.manifest);
        const auto events = run_check(options());
        EXPECT_EQ(final_text(events), c.outcome) << c.manifest;
        EXPECT_EQ(fs::read_symlink(root / "current"), current_version());
        EXPECT_EQ(root_entries(), (std::vector<std::string>{current_version(), "current"})) << c.manifest;
        EXPECT_EQ(probe_current(), 0) << c.manifest;
    }
    // The escaping link pointed at a file of this name; nothing may have been written through it.
    EXPECT_FALSE(fs::exists(tmp / "outside"));

    // Signed as it is, cut in the middle of its data: libarchive's own words follow.
    feed->set_manifest(manifest("/half.tgz", half.size(), kelmo::test::UpdateServer::sha256_hex(half), feed->sign(half)));
    const std::string halved = final_text(run_check(options()));
    // Only the beginning is compared, because the rest is the library's wording and may differ
    // between its versions.
    EXPECT_TRUE(halved.starts_with("unpacking the update: reading the archive: ")) << halved;
    EXPECT_EQ(root_entries(), (std::vector<std::string>{current_version(), "current"}));

    // A connection cut mid-body, a missing feed and a plain http feed.
    feed->set_manifest(manifest("/cut.tgz", good.size(), sha, sig));
    EXPECT_TRUE(final_text(run_check(options())).starts_with("downloading the update: ")) << "cut";
    auto o = options();
    // The options are a copy, so this changed address affects only the checks that use the copy;
    // the ones with fresh options still read the real feed.
    o.feed_url = feed->url("/nowhere.json");
    EXPECT_TRUE(final_text(run_check(o)).starts_with("reading the update feed: the server answered 404"));
    feed->set_manifest(R"({"version":"0.99.0"})");
    EXPECT_TRUE(final_text(run_check(options())).starts_with("reading the update feed: missing field `url`"));
    o.feed_url = "http://127.0.0.1:1/linux/latest.json";
    // The message is about the address and not about a failed connection, so a plain http feed is
    // refused before anything is requested from it.
    EXPECT_EQ(final_text(run_check(o)), "reaching the update feed: the feed must be an https:// address");
    EXPECT_EQ(root_entries(), (std::vector<std::string>{current_version(), "current"}));
    EXPECT_EQ(probe_current(), 0);
}

TEST_F(UpdaterTest, InstallDirAndLinkSwitchRefusals) {
    // The install folder is the one that holds the program, provided it has a VERSION file. The
    // "bare" folder in the next check has none.
    EXPECT_EQ(update_install_dir(root / current_version() / "kelmo").value(), root / current_version());
    EXPECT_EQ(update_install_dir(tmp / "bare" / "kelmo").error().message(),
              "Updates install into an installed Kelmo; this is a development build");
    // A staged folder outside the root is never linked.
    fs::create_directories(tmp / "elsewhere");
    // The folder holds a kelmo like a real release, so its place outside the root is the only
    // reason left to refuse it.
    std::ofstream(tmp / "elsewhere" / "kelmo") << "x";
    EXPECT_FALSE(install_update(root, tmp / "elsewhere", tmp / "log"));
    EXPECT_EQ(fs::read_symlink(root / "current"), current_version());
}

TEST_F(UpdaterTest, WorkspaceChecksShowTheirProgress) {
    const std::string archive = release("0.99.0");
    feed->serve("/good.tgz", archive);
    feed->set_manifest(feed->manifest_for(current_version(), "/good.tgz", archive));
    (void)open();
    // Directs the workspace's updater at the temporary install and the loopback feed. It has to
    // run before the first check, or the check would look at the program that runs this test.
    auto setup = [&](Workspace& x) {
        x.updater.program = root / current_version() / "kelmo";
        x.updater.cache_dir = cache;
        x.updater.feed_url = feed->feed_url();
        x.updater.public_key = feed->public_key();
        x.updater.ca_pem = feed->ca_pem();
    };
    act([&](Workspace& x, auto& cx) {
        setup(x);
        x.check_now(cx);
    });
    // The feed names the installed version, so the check ends here without a download.
    ASSERT_TRUE(t->run_until([&] { return std::holds_alternative<UpdateStatus::UpToDate>(read().updater.status.value); }));
    EXPECT_TRUE(has_toast("Checking for updates\u2026"));
    EXPECT_EQ(read().toasts.toasts().back().title, "Kelmo " + current_version() + " is up to date");
    act([&](Workspace& x, auto& cx) {
        // A check in progress is imitated by setting the status, which avoids a race with a real
        // one. It is put back at once, or the next check would be turned away as well.
        x.updater.status.value = UpdateStatus::Downloading{"0.99.0"};
        x.check_now(cx);
        x.updater.status.value = UpdateStatus::UpToDate{};
    });
    EXPECT_EQ(read().toasts.toasts().back().title, "Already checking for updates");

    feed->set_manifest(feed->manifest_for("0.99.0", "/good.tgz", archive));
    testing::internal::CaptureStderr();
    act([&](Workspace& x, auto& cx) { check_for_updates(x, cx, false); });
    // The result is kept and asserted only after the capture has ended. An assertion that returned
    // earlier would leave the error output captured for the tests that follow.
    const bool ready = t->run_until([&] { return std::holds_alternative<UpdateStatus::Ready>(read().updater.status.value); });
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ready);
    EXPECT_NE(said.find("kelmo update: 0.99.0 staged at " + (root / "0.99.0").string() + "\n"), std::string::npos) << said;
    EXPECT_EQ(read().toasts.toasts().back().title, "Kelmo 0.99.0 is ready. Restart to update.");
    EXPECT_EQ(read().updater.staged, root / "0.99.0");
    // With a release already staged, asking again repeats the message that it is ready.
    act([&](Workspace& x, auto& cx) { x.check_now(cx); });
    EXPECT_EQ(read().toasts.toasts().back().title, "Kelmo 0.99.0 is ready. Restart to update.");

    // Installing consumes the staged folder; a second try has nothing.
    act([&](Workspace& x, auto& cx) { EXPECT_TRUE(apply_update(x, cx.app(), false)); });
    EXPECT_EQ(fs::read_symlink(root / "current"), "0.99.0");
    act([&](Workspace& x, auto& cx) { EXPECT_EQ(apply_update(x, cx.app(), false).error().message(), "No update is ready"); });

    // A copy without VERSION says so and keeps its status.
    act([&](Workspace& x, auto& cx) {
        x.updater.program = tmp / "bare" / "kelmo";
        // A recognisable earlier status, so that the check below can tell whether the refused
        // request changed it.
        x.updater.status.value = UpdateStatus::Failed{"earlier"};
        x.check_now(cx);
    });
    EXPECT_EQ(read().toasts.toasts().back().title, "Updates install into an installed Kelmo; this is a development build");
    EXPECT_TRUE(std::holds_alternative<UpdateStatus::Failed>(read().updater.status.value));

    // A program file that can't be found gives the system's reason.
    act([&](Workspace& x, auto& cx) {
        // The program is stored as a result, either a path or the error of finding it. The error
        // is kept until a check needs the path, and then becomes the toast.
        x.updater.program = running_program(tmp / "no-such-link");
        x.check_now(cx);
    });
    EXPECT_EQ(read().toasts.toasts().back().title, "finding kelmo: No such file or directory");
    EXPECT_TRUE(std::holds_alternative<UpdateStatus::Failed>(read().updater.status.value));
}

// The feed's answer is read up to 1 MiB: a manifest padded to that size is
// read, one past it fails at once (a 64 MiB answer was held whole, and more
// than that in the reader).
TEST_F(UpdaterTest, TheFeedsAnswerIsReadUpToOneMebibyte) {
    // Leaves the object open inside a "pad" string that can grow to the wanted size. The manifest
    // names the installed version, so its made-up checksum, size and empty signature are never
    // used.
    const std::string head = R"({"version":")" + current_version() + R"(","url":"https://x/k.tgz","sha256":"00","size":1,"signature":"","pad":")";
    // The two characters taken off are the closing quote and brace, so the result is exactly the
    // size asked for. That size must be at least the head's length plus 2, or the subtraction
    // would wrap around.
    const auto padded = [&](std::size_t size) { return head + std::string(size - head.size() - 2, 'p') + "\"}"; };
    // Exactly 1,048,576 bytes. "up to date" proves that the whole text was read and parsed, as a
    // cut one would not be valid JSON.
    feed->set_manifest(padded(1u << 20));
    EXPECT_EQ(final_text(run_check(options())), "up to date");
    // One byte over the limit and far beyond it must give the same answer.
    for (std::size_t size : {(1u << 20) + 1, 64u << 20}) {
        feed->set_manifest(padded(size));
        EXPECT_EQ(final_text(run_check(options())), "reading the update feed: the answer is larger than 1 MiB") << size;
    }
    EXPECT_EQ(root_entries(), (std::vector<std::string>{current_version(), "current"}));
}

// The program is the version of the file VERSION; a feed naming an older or
// the same version is up to date, only a newer one is downloaded. For 0.6.0
// the feeds are 0.5.0, 0.6.0 and 0.7.0.
TEST_F(UpdaterTest, OnlyANewerFeedVersionIsAnUpdate) {
    // Set by whoever runs the tests; without it the VERSION file cannot be found, and the test
    // stops here.
    const char* source = std::getenv("KELMO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream file(fs::path(source) / "VERSION");
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    ASSERT_EQ(current_version(), core::trim_whitespace(text));
    const auto ours = parse_version(current_version());
    ASSERT_TRUE(ours);
    // The older version is made by taking 1 from the minor number, which is unsigned and would
    // wrap to a huge value at 0.
    ASSERT_GT(ours->minor, 0u);
    auto with_minor = [&](std::uint64_t minor) { return fmt::format("{}.{}.{}", ours->major, minor, ours->patch); };
    const std::string older = with_minor(ours->minor - 1), newer = with_minor(ours->minor + 1);

    (void)open();
    act([&](Workspace& x, auto&) {
        x.updater.program = root / current_version() / "kelmo";
        x.updater.cache_dir = cache;
        x.updater.feed_url = feed->feed_url();
        x.updater.public_key = feed->public_key();
        x.updater.ca_pem = feed->ca_pem();
    });
    struct Case {
        std::string version;
        bool update;
    };
    // The newer version comes last because it is the only one that adds a folder to the root.
    for (const auto& c : {Case{older, false}, Case{current_version(), false}, Case{newer, true}}) {
        const std::string archive = release(c.version);
        const std::string path = "/kelmo-" + c.version + ".tgz";
        feed->serve(path, archive);
        feed->set_manifest(feed->manifest_for(c.version, path, archive));
        const auto events = run_check(options());
        // An update gives two events, Downloading and Ready. Without one there is a single event,
        // which also shows that no download was begun.
        EXPECT_EQ(events.size(), c.update ? 2u : 1u) << c.version << ": " << final_text(events);
        EXPECT_EQ(final_text(events), c.update ? "ready " + (root / c.version).string() : "up to date") << c.version;

        act([](Workspace& x, auto& cx) {
            // Cleared so that the wait below cannot be satisfied by the status of the round
            // before. In the last round run_check() has already put the release into the root, and
            // the workspace's own check must still end in Ready.
            x.updater.status.value = UpdateStatus::Idle{};
            x.updater.staged.reset();
            x.check_now(cx);
        });
        ASSERT_TRUE(t->run_until([&] {
            const auto& s = read().updater.status.value;
            // Failed is included so that a broken check ends the wait at once and is then reported
            // by the toast's text.
            return std::holds_alternative<UpdateStatus::UpToDate>(s) || std::holds_alternative<UpdateStatus::Ready>(s) ||
                   std::holds_alternative<UpdateStatus::Failed>(s);
        })) << c.version;
        EXPECT_EQ(read().toasts.toasts().back().title,
                  c.update ? "Kelmo " + c.version + " is ready. Restart to update."
                           : "Kelmo " + current_version() + " is up to date")
            << c.version;
    }
}

// "Restart to update" switches the link and quits, the quit hook of the
// start-up window in place (it installs nothing more); after the event loop
// the new kelmo is what starts (in a child here, so the test goes on).
TEST_F(UpdaterTest, RestartToUpdateStartsTheNewKelmo) {
    const fs::path ran = tmp / "ran";
    // The script writes "restarted" and any arguments it was given to the file, so the line read
    // back also shows whether arguments were passed.
    const std::string archive = release("0.99.0", "restarted \"$@\" > " + ran.string());
    feed->serve("/good.tgz", archive);
    feed->set_manifest(feed->manifest_for("0.99.0", "/good.tgz", archive));
    auto w = open();
    act([&](Workspace& x, auto& cx) {
        x.updater.program = root / current_version() / "kelmo";
        x.updater.cache_dir = cache;
        x.updater.feed_url = feed->feed_url();
        x.updater.public_key = feed->public_key();
        x.updater.ca_pem = feed->ca_pem();
        install_update_on_quit(x, cx);
        check_for_updates(x, cx, false);
    });
    ASSERT_TRUE(t->run_until([&] { return std::holds_alternative<UpdateStatus::Ready>(read().updater.status.value); }));
    // The button exists only once the release is ready, so the window needs a fresh frame before
    // the click.
    w.draw();
    w.click("restart-to-update");
    t->run_until_parked();
    EXPECT_TRUE(std::holds_alternative<UpdateStatus::Restarting>(read().updater.status.value));
    // By now the link has switched and the application is quitting, but the new program has not
    // started. That step belongs after the event loop and is taken by hand below.
    EXPECT_TRUE(t->app().quitting());
    EXPECT_EQ(fs::read_symlink(root / "current"), "0.99.0");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // On success the call does not return, because the new program replaces the child. _exit keeps
    // a child that does come back from running the rest of the tests or the parent's clean-up a
    // second time.
    if (child == 0) {
        relaunch_if_requested();
        ::_exit(99);  // not replaced: the relaunch failed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 0 is the exit code of the release's script; 99 would mean that the relaunch came back.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(ran);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "restarted") << "started with no arguments";
    // Take this process's request back: with the root gone, the exec fails and returns.
    fs::remove_all(root);
    testing::internal::CaptureStderr();
    relaunch_if_requested();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("starting " + (root / "current" / "kelmo").string()), std::string::npos);
}

// Quitting with an update Ready installs it (the link switches) but starts
// nothing; quitting without one leaves the install alone.
TEST_F(UpdaterTest, QuittingWhileReadyInstallsWithoutStarting) {
    // The two rounds differ only in the version the feed announces, so the differing outcomes
    // below come from the status at the quit alone.
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "ready" : "up to date");
        const fs::path ran = tmp / "ran";
        const std::string archive = release("0.99.0", "started > " + ran.string());
        feed->serve("/good.tgz", archive);
        feed->set_manifest(feed->manifest_for(ready ? "0.99.0" : current_version(), "/good.tgz", archive));
        {
            [[maybe_unused]] auto w = open();
            act([&](Workspace& x, auto& cx) {
                x.updater.program = root / current_version() / "kelmo";
                x.updater.cache_dir = cache;
                x.updater.feed_url = feed->feed_url();
                x.updater.public_key = feed->public_key();
                x.updater.ca_pem = feed->ca_pem();
                install_update_on_quit(x, cx);
                check_for_updates(x, cx, false);
            });
            // Waits for any finished status and leaves the next line to say which one it is, so
            // the loop serves both rounds.
            ASSERT_TRUE(t->run_until([&] { return !read().updater.status.busy(); }));
            ASSERT_EQ(std::holds_alternative<UpdateStatus::Ready>(read().updater.status.value), ready);
            ASSERT_EQ(fs::read_symlink(root / "current"), current_version()) << "nothing installed before the quit";
            t->app().quit();
            t->run_until_parked();
        }
        EXPECT_EQ(fs::read_symlink(root / "current"), ready ? "0.99.0" : current_version());
        EXPECT_TRUE(fs::exists(root / current_version() / "VERSION")) << "the old copy stays beside";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            relaunch_if_requested();
            ::_exit(99);  // nothing to start: this is where a quit ends
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Here 99 is the wanted result: the call returned because nobody asked for a restart. The
        // missing output file confirms that the new program was not started in some other way.
        EXPECT_EQ(WEXITSTATUS(status), 99) << "no relaunch after a quit";
        EXPECT_FALSE(fs::exists(ran));
        ws = {};
        t.reset();
        // Puts the install back for the next round. The old link has to go first, since a link
        // cannot be created over an existing one; removing it does not touch the folder it leads
        // to. The staged release and the cache go too, so the second round starts without an
        // update.
        fs::remove(root / "current");
        fs::create_directory_symlink(current_version(), root / "current");
        std::error_code ec;
        fs::remove_all(root / "0.99.0", ec);
        fs::remove_all(cache, ec);
    }
}

TEST_F(UpdaterTest, FailedManualCheckToastAndSchedule) {
    // A manifest without an address makes the check fail while it reads the feed. No download or
    // signature check is reached, so the updater needs no key in this test.
    feed->set_manifest(R"({"version":"0.99.0"})");
    (void)open();
    ReducedMotion still;
    act([&](Workspace& x, auto& cx) {
        x.updater.program = root / current_version() / "kelmo";
        x.updater.cache_dir = cache;
        x.updater.feed_url = feed->feed_url();
        x.updater.ca_pem = feed->ca_pem();
        x.check_now(cx);
    });
    ASSERT_TRUE(t->run_until([&] { return std::holds_alternative<UpdateStatus::Failed>(read().updater.status.value); }));
    // A check asked for by hand reports its failure in a toast. The scheduled check further down
    // fails for the same reason and must stay silent.
    EXPECT_TRUE(read().toasts.toasts().back().title.starts_with(
        "Couldn't update: reading the update feed: missing field `url`"));

    // The schedule asks first after 8 s; turning updates off drops it.
    act([&](Workspace& x, auto& cx) { start_update_checks(x, cx); });
    EXPECT_FALSE(read().update_checks.is_finished());
    // Turning updates off ends the scheduled task itself and stores the choice in the settings;
    // turning them on again starts a new task with a new delay.
    act([&](Workspace& x, auto& cx) { set_auto_update(x, cx, false); });
    EXPECT_TRUE(read().update_checks.is_finished());
    EXPECT_FALSE(read().settings.auto_update);
    act([&](Workspace& x, auto& cx) { set_auto_update(x, cx, true); });
    EXPECT_FALSE(read().update_checks.is_finished());
    // The manual check left the status at Failed, which would end the last wait before the
    // scheduled check had run.
    act([](Workspace& x, auto&) { x.updater.status.value = UpdateStatus::Idle{}; });
    // The delay counts from when updates were turned on again. After 7 seconds nothing may have
    // happened; 2 more make 9 and pass the 8-second mark.
    t->advance(std::chrono::seconds(7));
    EXPECT_TRUE(std::holds_alternative<UpdateStatus::Idle>(read().updater.status.value));
    t->advance(std::chrono::seconds(2));
    // The automatic check fails quietly; waiting for it keeps no task running past the test.
    ASSERT_TRUE(t->run_until([&] { return std::holds_alternative<UpdateStatus::Failed>(read().updater.status.value); }));
    // Goes over each toast still listed, so the one from the manual check must have gone within
    // the 9 seconds as well.
    for (const auto& toast : read().toasts.toasts())
        EXPECT_FALSE(toast.title.starts_with("Couldn't update")) << "an automatic check fails quietly";
}

}  // namespace
}  // namespace kelmo::app::test
