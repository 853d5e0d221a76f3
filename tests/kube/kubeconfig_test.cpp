/*
 * Checks how kubeconfig files are found, read, merged and turned into the list of contexts. Most
 * tests write files into a temporary folder, point KUBECONFIG at them and call the loader, which
 * reads the process environment anew on each call. The environment and the extra kubeconfig list
 * are shared by the whole process, so the fixture resets them before each of its tests. The path
 * rules and the lookup of servers need no files and run without the fixture.
 */
#include "kube/kubeconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "kube/client_cache.h"
#include "kube/context_list.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;

// Makes a fresh temporary folder serve as HOME, so the kubeconfig of whoever runs the tests is not
// picked up.
class KubeconfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kelmo-kc-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::unsetenv("KUBECONFIG");
        ::unsetenv("KUBERNETES_SERVICE_HOST");
        ::unsetenv("KUBERNETES_SERVICE_PORT");
        ::setenv("HOME", dir_.c_str(), 1);
        // Clears what an earlier test may have registered, as EnvironmentDecidesThePaths does.
        set_extra_kubeconfigs({});
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Creates parent folders as needed, so names such as "creds/key.pem" work, and overwrites a
    // file of the same name. Binary mode keeps the bytes as given.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The CA and token paths are relative on purpose, so that tests can see which folder they are
    // resolved against. The text ends inside the contexts list, which lets a caller append further
    // "- name:" entries.
    static std::string config(const std::string& ctx, const std::string& cluster, const std::string& current = "") {
        std::string s = "apiVersion: v1\nkind: Config\n";
        if (!current.empty()) s += "current-context: " + current + "\n";
        s += "clusters:\n- name: " + cluster + "\n  cluster:\n    server: https://" + cluster +
             ":6443\n    certificate-authority: ca/" + cluster + ".crt\n";
        s += "users:\n- name: u\n  user:\n    tokenFile: tok\n";
        s += "contexts:\n- name: " + ctx + "\n  context:\n    cluster: " + cluster + "\n    user: u\n";
        return s;
    }

    std::string dir_;
};

TEST(KubeconfigPaths, PathListRules) {
    // Quotes protect a semicolon inside a Windows entry and are removed on splitting. The trailing
    // semicolon adds no empty entry.
    EXPECT_EQ(split_path_list_windows(R"(C:\a;"C:\b;c";)"), (std::vector<std::string>{R"(C:\a)", R"(C:\b;c)"}));
    EXPECT_TRUE(split_path_list_windows(";").empty());
    EXPECT_EQ(join_path_list_windows({R"(C:\a)", R"(C:\b;c)"}), std::optional<std::string>(R"(C:\a;"C:\b;c")"));
    // Quoting is the only escape, so a path that itself contains a quote cannot be put in a list.
    EXPECT_EQ(join_path_list_windows({R"(C:\"x)"}), std::nullopt);
    EXPECT_EQ(split_path_list_unix("/a::/b:"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(join_path_list_unix({"/a", "/b"}), std::optional<std::string>("/a:/b"));
    // The Unix list has no quoting, so a path with a colon cannot be joined.
    EXPECT_EQ(join_path_list_unix({"/a:b"}), std::nullopt);
    // The plugins' KUBECONFIG entries follow the platform's rule (":" here); empty entries drop, duplicates stay.
    EXPECT_EQ(append_kubeconfig_entries({"P"}, "a.yaml::b.yaml:a.yaml:"),
              (std::vector<std::string>{"P", "a.yaml", "b.yaml", "a.yaml"}));
    EXPECT_EQ(append_kubeconfig_entries({"P"}, ""), std::vector<std::string>{"P"});

    EXPECT_TRUE(paths_equal_windows(R"(C:/Users/ann/.kube/config)", R"(C:\Users\ann\.kube\config)"));
    EXPECT_TRUE(paths_equal_windows(R"(c:\Users\ann\.kube\config)", R"(C:\Users\ann\.kube\config)"));
    // Only the drive letter ignores case; the rest of a Windows path is compared exactly.
    EXPECT_FALSE(paths_equal_windows(R"(C:\users\ann\.kube\config)", R"(C:\Users\ann\.kube\config)"));
    EXPECT_TRUE(paths_equal_unix("/home//ann/./.kube/config", "/home/ann/.kube/config"));
    // Doubled slashes and "." are ignored, but ".." is not folded away: after a symbolic link it
    // can lead to another folder.
    EXPECT_FALSE(paths_equal_unix("/home/ann/../ann/.kube/config", "/home/ann/.kube/config"));
    EXPECT_FALSE(paths_equal_unix("/Home/ann", "/home/ann"));
}

// Every context takes its cluster's server; a later entry of a repeated name wins,
// and a cluster without details, or a context naming no known cluster, gets no server.
TEST(KubeconfigPaths, ContextsTakeTheServerOfTheirCluster) {
    Kubeconfig kc;
    kc.clusters.push_back({"prod", ClusterBody{}});
    kc.clusters.back().body->server = "one";
    kc.clusters.push_back({"prod", ClusterBody{}});
    kc.clusters.back().body->server = "two";
    kc.clusters.push_back({"bare", std::nullopt});
    const auto servers = cluster_servers(kc.clusters);
    // Three entries give two keys, because the repeated "prod" shares one.
    EXPECT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers.at("prod"), "two");
    EXPECT_EQ(servers.at("bare"), "");
    for (const char* cluster : {"prod", "bare", "gone"}) {
        kc.contexts.push_back({std::string("to-") + cluster, ContextBody{}});
        kc.contexts.back().body->cluster = cluster;
    }
    std::map<std::string, std::string> got;
    // contexts_of also returns the built-in demo entry, which is skipped here.
    for (const auto& c : contexts_of(&kc))
        if (!c.demo) got[c.name] = c.server;
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"to-bare", ""}, {"to-gone", ""}, {"to-prod", "two"}}));
}

TEST_F(KubeconfigFiles, EnvironmentDecidesThePaths) {
    ::setenv("KUBECONFIG", "", 1);
    // An empty KUBECONFIG counts as unset and gives the default path under HOME.
    EXPECT_EQ(kubeconfig_env_paths(), std::vector<std::string>{dir_ + "/.kube/config"});
    ::setenv("KUBECONFIG", ":", 1);
    // A lone separator does count as set. It names no file, and there is no fallback to HOME.
    EXPECT_TRUE(kubeconfig_env_paths().empty());
    // KUBECONFIG is still ":", so only the extra entries remain. "/x//extra" is the same path as
    // "/x/extra" and is dropped.
    set_extra_kubeconfigs({"/x/extra", "/x//extra", "/y"});
    EXPECT_EQ(kubeconfig_paths(), (std::vector<std::string>{"/x/extra", "/y"}));
    // With several files the primary path is the whole list, joined by the platform's separator.
    EXPECT_EQ(primary_kubeconfig_path(), "/x/extra:/y");
    ::unsetenv("KUBECONFIG");
    ::unsetenv("HOME");
    ::setenv("USERPROFILE", "/home/ann", 1);
    // HOME is unset at this point, so the folder can only come from USERPROFILE.
    prepare_process_environment();
    EXPECT_EQ(kubeconfig_env_paths(), std::vector<std::string>{"/home/ann/.kube/config"});
    ::unsetenv("USERPROFILE");
    // A HOME that is not valid text is not a base folder: the working folder is.
    ::setenv("HOME", "/home/\xff", 1);
    EXPECT_EQ(kubeconfig_env_paths(), std::vector<std::string>{"./.kube/config"});
    ::setenv("HOME", "", 1);
    // An empty HOME is valid text and gives a path without the leading "./", unlike the invalid
    // one above.
    EXPECT_EQ(kubeconfig_env_paths(), std::vector<std::string>{".kube/config"});
}

TEST_F(KubeconfigFiles, FirstFileWinsAndBadLaterFilesAreDropped) {
    std::string a = write("a.yaml", config("prod", "east", "prod"));
    // Repeats "prod" with another cluster and adds "dev", so the merge has one entry to ignore and
    // one to take.
    std::string b = write("b.yaml", config("prod", "west", "other") + "- name: dev\n  context:\n    cluster: west\n");
    std::string bad = write("bad.yaml", "clusters: [\n");
    ::setenv("KUBECONFIG", (a + ":" + bad + ":" + b + ":" + dir_ + "/missing").c_str(), 1);
    auto kc = load_kubeconfig();
    ASSERT_TRUE(kc.ok()) << kc.error().message();
    // The second file says "other", but the first one to set a value keeps it.
    EXPECT_EQ(kc->current_context, "prod");
    ASSERT_EQ(kc->contexts.size(), 2u);
    EXPECT_EQ(kc->contexts[0].body->cluster, "east");
    EXPECT_EQ(kc->contexts[1].name, "dev");
    // Relative paths are resolved against the folder of the file they stand in, not the working
    // folder.
    EXPECT_EQ(kc->clusters[0].body->certificate_authority, dir_ + "/ca/east.crt");
    EXPECT_EQ(kc->users[0].body->token_file, dir_ + "/tok");

    ::setenv("KUBECONFIG", bad.c_str(), 1);
    // The same broken file that was skipped as a later entry is an error when it is the only one.
    auto err = load_kubeconfig();
    ASSERT_FALSE(err.ok());
    // rfind with position 0 tests for a prefix: the message must begin with the path of the file
    // at fault.
    EXPECT_EQ(err.error().message().rfind(bad + ": failed to parse kubeconfig YAML: ", 0), 0u) << err.error().message();
}

// The fingerprint follows the credential files' metadata: a key file that goes
// and comes back with its old size and time gives the old number back.
TEST_F(KubeconfigFiles, FingerprintFollowsTheCredentialFiles) {
    const std::string key = write("creds/key.pem", "KEY");
    const std::string kc_path = write("config", "apiVersion: v1\nkind: Config\n"
                                                "clusters:\n- name: c\n  cluster:\n    server: https://c:6443\n"
                                                "    certificate-authority-data: AAAA\n"
                                                "users:\n- name: u\n  user:\n    client-key: creds/key.pem\n");
    ::setenv("KUBECONFIG", kc_path.c_str(), 1);
    auto kc = load_kubeconfig();
    ASSERT_TRUE(kc.ok()) << kc.error().message();
    ASSERT_EQ(kc->users[0].body->client_key, key);
    const auto fingerprint = kubeconfig_fingerprint(*kc);
    EXPECT_EQ(kubeconfig_fingerprint(*kc), fingerprint);

    // The time must be saved before the file is removed. Writing the same three bytes restores the
    // size, and setting the time afterwards undoes the new stamp that the write left.
    const auto stamp = fs::last_write_time(key);
    fs::remove(key);
    EXPECT_NE(kubeconfig_fingerprint(*kc), fingerprint);
    std::ofstream(key, std::ios::binary) << "KEY";
    fs::last_write_time(key, stamp);
    EXPECT_EQ(kubeconfig_fingerprint(*kc), fingerprint);

    // The inline CA names no file: only the kubeconfig file and the key count.
    Kubeconfig without_cluster = *kc;
    without_cluster.clusters.clear();
    EXPECT_EQ(kubeconfig_fingerprint(without_cluster), fingerprint);
}

// Files that once hung or crashed the loader: each gives its error at once.
TEST_F(KubeconfigFiles, HostileFilesGiveErrors) {
    // Each level is a list of ten aliases to the level before, so l1 stands for ten strings and l9
    // for 10^9. The loader has to stop on the number of aliases instead of expanding them.
    std::string laughs = "l0: &l0 [lol]\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [*l" + std::to_string(i - 1);
        for (int j = 1; j < 10; ++j) laughs += ", *l" + std::to_string(i - 1);
        laughs += "]\n";
    }
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {",", "unexpected ',' at line 1 column 1"},
        {config("a", "b") + "---\n,\n", "unexpected ',' at line 18 column 1"},
        {"clusters: &x [1, *x]\n", "recursive alias at line 1 column 18"},
        {laughs, "too many aliases at line "},
        {std::string(300, '[') + std::string(300, ']'), "nested too deeply at line 1 column 129"},
    };
    for (const auto& c : cases) {
        const std::string path = write("hostile.yaml", c.text);
        ::setenv("KUBECONFIG", path.c_str(), 1);
        auto kc = load_kubeconfig();
        ASSERT_FALSE(kc.ok()) << c.text.substr(0, 60);
        EXPECT_EQ(kc.error().message().rfind(path + ": failed to parse kubeconfig YAML: ", 0), 0u);
        // Searched for, not compared whole, so the alias case need not fix the line at which the
        // limit is reached.
        EXPECT_NE(kc.error().message().find(c.error), std::string::npos) << kc.error().message();
    }
}

// A folder named as a kubeconfig is not an empty one: loading says why, and
// the import's reader finds no contexts list in it.
TEST_F(KubeconfigFiles, AFolderIsNoKubeconfig) {
    // Despite its name this is the path of a file; only its parent, the temporary folder, is used.
    const std::string folder = write("ok.yaml", config("a", "b"));
    const std::string dir = fs::path(folder).parent_path() / "kcdir";
    fs::create_directory(dir);
    ::setenv("KUBECONFIG", dir.c_str(), 1);
    auto kc = load_kubeconfig();
    ASSERT_FALSE(kc.ok());
    EXPECT_EQ(kc.error().message().rfind(dir + ": failed to read kubeconfig file", 0), 0u) << kc.error().message();
    // The system's reason is looked up in chain(), which includes the causes; message() is checked
    // only for its opening words.
    EXPECT_NE(kc.error().chain().find("Is a directory"), std::string::npos) << kc.error().chain();
    EXPECT_FALSE(read_kubeconfig_file(dir));
}

TEST_F(KubeconfigFiles, MergeMismatchAndDecodingTexts) {
    std::string a = write("a.yaml", "kind: Config\ncontexts:\n- name: a\n  context: {cluster: x}\n");
    std::string b = write("b.yaml", "kind: Other\ncontexts:\n- name: b\n  context: {cluster: y}\n");
    std::string c = write("c.yaml", "apiVersion: v2\n");
    std::string d = write("d.yaml", "apiVersion: v1\n");
    ::setenv("KUBECONFIG", (a + ":" + b).c_str(), 1);
    auto kc = load_kubeconfig();
    ASSERT_TRUE(kc.ok());
    EXPECT_EQ(kc->contexts.size(), 1u);  // the mismatching file is left out
    // Merging directly reports the mismatch that load_kubeconfig passes over by leaving the file
    // out.
    EXPECT_EQ(merge_kubeconfigs(*read_kubeconfig(a), *read_kubeconfig(b)).error().message(),
              "kubeconfigs with mismatching kind cannot be merged");
    EXPECT_EQ(merge_kubeconfigs(*read_kubeconfig(d), *read_kubeconfig(c)).error().message(),
              "kubeconfigs with mismatching api version cannot be merged");

    // An empty error means that the bytes must decode.
    struct Case {
        std::string bytes;
        std::string error;
    };
    // The lengths are given because the UTF-16 texts contain zero bytes. The failing ones are a
    // high surrogate D800 followed by a plain "A", a low surrogate DC00 with nothing before it,
    // and the lead byte C3 followed by 28, which is no continuation byte.
    const Case cases[] = {
        {std::string("\xff\xfe", 2) + std::string("k\0:\0 \0v\0", 8), ""},
        {std::string("\xfe\xff", 2) + std::string("\0k\0:\0 \0v", 8), ""},
        {std::string("\xff\xfe", 2) + std::string("\x00\xd8\x41\x00", 4), "Invalid UTF-16 LE"},
        {std::string("\xfe\xff", 2) + std::string("\xdc\x00", 2), "Invalid UTF-16 BE"},
        {std::string("\xef\xbb\xbfkind: Config\n"), ""},
        {std::string("kind: \xc3\x28\n"), "Invalid UTF-8"},
    };
    for (const auto& tc : cases) {
        auto r = decode_kubeconfig_text(tc.bytes);
        // The error text is produced only if the check fails, so a good result is not asked for
        // its error.
        if (tc.error.empty()) EXPECT_TRUE(r.ok()) << r.error().message();
        else EXPECT_EQ(r.ok() ? "" : r.error().message(), tc.error);
    }
    // An empty text is a valid kubeconfig without entries, not an error.
    EXPECT_TRUE(parse_kubeconfig("", "/").ok());
}

TEST_F(KubeconfigFiles, NoFileGivesInClusterOrTheNotFoundText) {
    ::setenv("KUBECONFIG", (dir_ + "/nothing").c_str(), 1);
    write(".kube/config", config("home", "h"));  // not consulted: KUBECONFIG names other files
    auto r = load_kubeconfig();
    ASSERT_FALSE(r.ok());
    // The text names the default path even though KUBECONFIG points elsewhere.
    EXPECT_EQ(r.error().message(), "no kubeconfig found (~/.kube/config)");
    ::setenv("KUBERNETES_SERVICE_HOST", "fd00::1", 1);
    ::setenv("KUBERNETES_SERVICE_PORT", "70000", 1);
    // 70000 is above 65535, the highest port number, so no in-cluster configuration may come out.
    EXPECT_FALSE(in_cluster_kubeconfig().has_value());
}

TEST_F(KubeconfigFiles, ContextListOrder) {
    std::string kc = "current-context: c\nclusters:\n- name: cx\n  cluster: {server: https://cx}\ncontexts:\n";
    for (const char* n : {"b", "a", "c", "Prod", "a-1", "a1"}) kc += std::string("- name: ") + n + "\n  context: {cluster: cx}\n";
    // "nobody" has no body and is left out of the list; "orphan" has one but names an unknown
    // cluster, so it stays with an empty server.
    kc += "- name: nobody\n- name: orphan\n  context: {cluster: missing, namespace: ''}\n";
    std::string path = write("k.yaml", kc);
    ::setenv("KUBECONFIG", path.c_str(), 1);
    auto list = list_contexts();
    std::vector<std::string> names;
    for (const auto& c : list) names.push_back(c.name);
    // The current context leads and the demo entry closes the list. The rest is in byte order:
    // "Prod" comes before "a" because capitals sort first, and "a-1" before "a1" because the
    // hyphen sorts before digits.
    EXPECT_EQ(names, (std::vector<std::string>{"c", "Prod", "a", "a-1", "a1", "b", "orphan", kDemoContextName}));
    EXPECT_TRUE(list[0].current);
    EXPECT_EQ(list[0].server, "https://cx");
    EXPECT_EQ(list[6].server, "");
    // An explicitly empty namespace is kept as an empty string, distinct from one that was not
    // given.
    EXPECT_EQ(list[6].ns, std::optional<std::string>(""));
    EXPECT_TRUE(list.back().demo);
    EXPECT_FALSE(list.back().current);
    // Six contexts from the loop plus "nobody" and "orphan".
    EXPECT_EQ(read_kubeconfig_file(path)->size(), 8u);  // bodiless entries are named too
    // Text that cannot be parsed gives no value, while an empty file gives an empty list, so
    // callers can tell the two apart.
    EXPECT_FALSE(read_kubeconfig_file(write("bad.yaml", "a: [")).has_value());
    EXPECT_TRUE(read_kubeconfig_file(write("empty.yaml", ""))->empty());

    ::setenv("KUBECONFIG", (dir_ + "/none").c_str(), 1);
    auto alone = list_contexts();
    ASSERT_EQ(alone.size(), 1u);
    // With no kubeconfig at all the demo entry is the only one and becomes the current context.
    EXPECT_TRUE(alone[0].current && alone[0].demo);
}

}  // namespace
}  // namespace kelmo::kube
