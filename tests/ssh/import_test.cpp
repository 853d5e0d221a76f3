#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ssh/host_key_check.h"
#include "ssh/import/known_hosts_import.h"
#include "ssh/import/ssh_config.h"
#include "ssh/key_material.h"

namespace kelmo::ssh {
namespace {

namespace fs = std::filesystem;

class ImportDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelmo-import-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* home = std::getenv("HOME");
        if (home) old_home_ = home;
        setenv("HOME", (dir_ / "home").c_str(), 1);
    }
    void TearDown() override {
        if (old_home_)
            setenv("HOME", old_home_->c_str(), 1);
        else
            unsetenv("HOME");
        fs::remove_all(dir_);
    }
    fs::path write(const std::string& rel, const std::string& text) {
        fs::path p = dir_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::vector<SshConfigHost> hosts(const std::string& text) {
        auto r = import_ssh_config(write("config", text));
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<SshConfigHost>{};
    }
    const SshConfigHost* find(const std::vector<SshConfigHost>& hs, const std::string& alias) {
        for (const auto& h : hs)
            if (h.alias == alias) return &h;
        return nullptr;
    }
    fs::path dir_;
    std::optional<std::string> old_home_;
};

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(ImportDir, ConfigResolution) {
    struct Case {
        const char* name;
        const char* config;
        const char* alias;  // nullptr: no records at all
        const char* hostname;
        uint16_t port;
        std::optional<std::string> user;
    };
    const Case cases[] = {
        {"only star", "Host *\n  User x\n", nullptr, "", 0, {}},
        {"two patterns %h", "Host web db\n  HostName %h.internal\n", "db", "db.internal", 22, {}},
        {"star first wins", "Host *\n User star\nHost web\n User web\n", "web", "web", 22, "star"},
        {"negation", "Host !web *\n User all\nHost web api\n", "api", "api", 22, "all"},
        {"negation excludes", "Host !web *\n User all\nHost web api\n", "web", "web", 22, {}},
        {"case folded pattern", "Host WEB*\n User w\nHost web1\n", "web1", "web1", 22, "w"},
        {"bad port then good", "Host a\n Port x22\n Port 2222\n", "a", "a", 2222, {}},
        {"port too big", "Host a\n Port 70000\n", "a", "a", 22, {}},
        {"plus port", "Host a\n Port +2200\n", "a", "a", 2200, {}},
        {"keyword case and =", "HOST a\nhostname = h.example\nPORT=23\nUser\t=  \"jo doe\"\n", "a", "h.example", 23,
         "jo doe"},
        {"comment argument", "Host a # the box\n User u #c\n", "a", "a", 22, "u"},
        {"hash inside", "Host a\n User u#x\n", "a", "a", 22, "u#x"},
        {"empty quoted arg", "Host a\n User \"\"\n User later\n", "a", "a", 22, ""},
        {"match ignored", "Match host a\n User m\nHost a\n", "a", "a", 22, {}},
        {"implicit star block", "User early\nHost a\n", "a", "a", 22, "early"},
        {"crlf", "Host a\r\n  User u\r\n", "a", "a", 22, "u"},
    };
    for (const auto& c : cases) {
        auto hs = hosts(c.config);
        if (!c.alias) {
            EXPECT_TRUE(hs.empty()) << c.name;
            continue;
        }
        const auto* h = find(hs, c.alias);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(h->hostname, c.hostname) << c.name;
        EXPECT_EQ(h->port, c.port) << c.name;
        EXPECT_EQ(h->user, c.user) << c.name;
    }
}

TEST_F(ImportDir, ConfigAliasesJumpsIdentitiesAgent) {
    auto hs = hosts(
        "Host Web web w?b !neg\n"
        "  ProxyJump a,b\n"
        "  IdentityFile ~/.ssh/id_%h\n"
        "  IdentityFile ~/.ssh/id_%h\n"
        "  IdentityFile NONE\n"
        "  IdentityFile %d/other\n"
        "  ForwardAgent TRUE\n"
        "Host web\n  ForwardAgent no\n  ProxyJump c\n"
        "Host db\n  ProxyJump none\n  ProxyJump x\n  ForwardAgent maybe\n"
        "Host e\n  ProxyJump ,,\n  ProxyJump y\n");
    ASSERT_EQ(hs.size(), 4u);
    EXPECT_EQ(hs[0].alias, "Web");
    EXPECT_EQ(hs[1].alias, "web");
    EXPECT_EQ(hs[2].alias, "db");
    EXPECT_EQ(hs[3].alias, "e");
    const std::string home = (dir_ / "home").string();
    EXPECT_EQ(hs[1].proxy_jump, "a");
    EXPECT_EQ(hs[1].identity_files, (std::vector<std::string>{home + "/.ssh/id_web", home + "/other"}));
    EXPECT_TRUE(hs[1].forward_agent);
    EXPECT_EQ(hs[2].proxy_jump, std::nullopt);
    EXPECT_FALSE(hs[2].forward_agent);
    EXPECT_EQ(hs[3].proxy_jump, std::nullopt);
}

TEST_F(ImportDir, ConfigIncludes) {
    // Self include and a glob folder beside the top file, hidden files passed over.
    write("conf.d/b", "Host b\n");
    write("conf.d/a", "Host a\n");
    write("conf.d/.hidden", "Host hidden\n");
    auto hs = hosts("Include config\nInclude conf.d/*\n  User after\nHost top\n");
    ASSERT_EQ(hs.size(), 3u);
    EXPECT_EQ(hs[0].alias, "a");
    EXPECT_EQ(hs[1].alias, "b");
    EXPECT_EQ(hs[2].alias, "top");
    // The option after the include belongs to the last included block.
    EXPECT_EQ(hs[1].user, "after");
    EXPECT_EQ(hs[0].user, std::nullopt);

    // A relative include inside a file of another folder resolves against the top file's folder.
    write("other/inner", "Include leaf\n");
    write("leaf", "Host fromtop\n");
    write("other/leaf", "Host fromother\n");
    hs = hosts("Include " + (dir_ / "other/inner").string() + "\n");
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_EQ(hs[0].alias, "fromtop");

    // A chain of 20 includes: the top file and 16 below it are read.
    for (int i = 1; i <= 20; ++i)
        write("chain" + std::to_string(i), "Host h" + std::to_string(i) + "\nInclude chain" + std::to_string(i + 1) + "\n");
    hs = hosts("Host h0\nInclude chain1\n");
    ASSERT_EQ(hs.size(), 17u);
    EXPECT_EQ(hs.back().alias, "h16");

    // A missing include is passed over; a missing top file is the error.
    hs = hosts("Include nothere\nHost ok\n");
    ASSERT_EQ(hs.size(), 1u);
    auto missing = import_ssh_config(dir_ / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain(), "read " + (dir_ / "absent").string() + ": No such file or directory");
}

// Names that are no regular file: an include of one is passed over and the
// rest reads; as the file to import it is the read error. Never an abort, and
// a pipe without a writer is not waited on.
TEST_F(ImportDir, FoldersDevicesAndPipesAreNoFiles) {
    fs::create_directories(dir_ / "config.d");
    write("config.d/inner", "Host inner\n");
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path locked = write("locked", "Host locked\n");
    ::chmod(locked.c_str(), 0);
    struct Case {
        const char* include;
        const char* why;
    };
    const Case cases[] = {
        {"config.d", "a folder"},
        {"pipe", "a pipe nobody writes"},
        {"/dev/null", "a device"},
        {"locked", "a file that may not be read (read all the same by root)"},
    };
    for (const auto& c : cases) {
        auto r = import_ssh_config(write("config", std::string("Host before\nInclude ") + c.include + "\nHost after\n"));
        ASSERT_TRUE(r.ok()) << c.why << ": " << r.error().chain();
        std::vector<std::string> aliases;
        for (const auto& h : *r) aliases.push_back(h.alias);
        std::erase(aliases, "locked");
        EXPECT_EQ(aliases, (std::vector<std::string>{"before", "after"})) << c.why;
    }
    // OpenSSH's globs: a folder's files are reached by "config.d/*".
    auto globbed = import_ssh_config(write("config", "Include config.d/*\n"));
    ASSERT_TRUE(globbed.ok());
    ASSERT_EQ(globbed->size(), 1u);
    EXPECT_EQ((*globbed)[0].alias, "inner");

    for (const fs::path& p : {dir_ / "config.d", fifo, fs::path("/dev/null")}) {
        auto config = import_ssh_config(p);
        ASSERT_FALSE(config.ok()) << p;
        EXPECT_EQ(config.error().chain(), "read " + p.string() + ": " + p.string() + " isn't a file");
        auto known = import_known_hosts(p);
        ASSERT_FALSE(known.ok()) << p;
        EXPECT_EQ(known.error().chain(), "read " + p.string() + ": " + p.string() + " isn't a file");
    }
}

TEST_F(ImportDir, WildcardsAndHome) {
    EXPECT_TRUE(wildcard_match("a*c", "abbc"));
    EXPECT_TRUE(wildcard_match("*", ""));
    EXPECT_TRUE(wildcard_match("?", "x"));
    EXPECT_FALSE(wildcard_match("?", ""));
    EXPECT_FALSE(wildcard_match("A*", "abc"));
    EXPECT_FALSE(wildcard_match("a*b", "abc"));
    const std::string home = (dir_ / "home").string();
    EXPECT_EQ(expand_home_path("~"), home);
    EXPECT_EQ(expand_home_path("~/x"), home + "/x");
    EXPECT_EQ(expand_home_path("~x"), "~x");
    EXPECT_EQ(expand_home_path("%d/%d"), home + "/" + home);
    unsetenv("HOME");
    EXPECT_EQ(expand_home_path("~/x"), "~/x");
}

TEST_F(ImportDir, ConfigAgreesWithOpenSsh) {
    const std::string config =
        "Host *.corp\n  User corp\n  Port 2201\n"
        "Host web db.corp !skip\n  HostName %h.example.net\n  Port 2022\n"
        "Host plain\n  HostName=10.1.2.3\n  User \"svc\"\n"
        "Host db.corp\n  User ignored\n"
        "Host *\n  Port 2999\n";
    fs::path file = write("cross", config);
    auto hs = import_ssh_config(file);
    ASSERT_TRUE(hs.ok());
    ASSERT_EQ(hs->size(), 3u);
    for (const auto& h : *hs) {
        std::istringstream out(run("ssh -G -F '" + file.string() + "' '" + h.alias + "' 2>/dev/null"));
        std::map<std::string, std::string> g;
        for (std::string line; std::getline(out, line);) {
            auto sp = line.find(' ');
            if (sp != std::string::npos) g.emplace(line.substr(0, sp), line.substr(sp + 1));
        }
        ASSERT_FALSE(g.empty()) << "ssh -G gave nothing for " << h.alias;
        EXPECT_EQ(g["hostname"], h.hostname) << h.alias;
        EXPECT_EQ(g["port"], std::to_string(h.port)) << h.alias;
        if (h.user) {
            EXPECT_EQ(g["user"], *h.user) << h.alias;
        }
    }
}

// Public keys of ssh-keygen's making, so fingerprints can be held against its own.
struct KeyLine {
    std::string type, blob;
};

KeyLine make_key(const fs::path& dir, const std::string& type, const std::string& name) {
    const fs::path key = dir / name;
    run("ssh-keygen -q -t " + type + " -N '' -f '" + key.string() + "' >/dev/null 2>&1");
    std::ifstream in(key.string() + ".pub");
    KeyLine k;
    in >> k.type >> k.blob;
    return k;
}

TEST_F(ImportDir, KnownHostsCases) {
    const auto ed = make_key(dir_, "ed25519", "k1");
    const auto ec = make_key(dir_, "ecdsa", "k2");
    const auto rsa = make_key(dir_, "rsa", "k3");
    const auto revoked = make_key(dir_, "ed25519", "k4");
    ASSERT_FALSE(ed.blob.empty());
    ASSERT_FALSE(rsa.blob.empty());
    const std::string truncated = ec.blob.substr(0, ec.blob.size() - 12);
    const std::string text = "# comment\n\n"
                             "alpha,beta " + ed.type + " " + ed.blob + " me@box\r\n"
                             "[gamma]:22 " + ec.type + " " + ec.blob + "\n"
                             "[gamma]:2222,!neg,,delta " + ec.type + " " + ec.blob + "\n"
                             "|1|abc=|def= " + ed.type + " " + ed.blob + "\n"
                             "@cert-authority *.corp " + ed.type + " " + ed.blob + "\n"
                             "broken " + ec.type + " " + truncated + "\n"
                             "broken2 " + ec.type + " AAAA!!notbase64\n"
                             "short " + ed.type + "\n"
                             "  rsahost\t" + rsa.type + "  " + rsa.blob + "  \n"
                             "@revoked * " + revoked.type + " " + revoked.blob + "\n"
                             "bad " + revoked.type + " " + revoked.blob + "\n"
                             "sha256host rsa-sha2-256 " + rsa.blob + "\n"
                             "sha512host rsa-sha2-512 " + rsa.blob + "\n"
                             "notsha rsa-sha2-256 " + ed.blob + "\n"
                             "!neg1,!neg2 " + ed.type + " " + ed.blob + "\n";
    fs::path file = write("known_hosts", text);
    auto r = import_known_hosts(file);
    ASSERT_TRUE(r.ok());
    const std::vector<KnownHost>& hosts = r->hosts;
    std::vector<std::string> names;
    for (const auto& k : hosts) names.push_back(k.host);
    ASSERT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma", "[gamma]:2222", "delta", "rsahost",
                                               "sha256host", "sha512host"}));
    EXPECT_EQ(hosts[0].fingerprint, hosts[1].fingerprint);
    EXPECT_EQ(hosts[0].key_type, "ssh-ed25519");
    EXPECT_EQ(hosts[2].key_type, "ecdsa-sha2-nistp256");
    EXPECT_EQ(hosts[5].key_type, "ssh-rsa");
    EXPECT_EQ(hosts[0].public_key, ed.blob);
    for (const auto& k : hosts) EXPECT_EQ(k.fingerprint.size(), 7u + 43u) << k.host;
    // An RSA key named by a signature hash is the RSA key it carries, stored under the key's own name.
    EXPECT_EQ(hosts[6].key_type, "ssh-rsa");
    EXPECT_EQ(hosts[7].key_type, "ssh-rsa");
    EXPECT_EQ(hosts[6].fingerprint, hosts[5].fingerprint);
    EXPECT_EQ(hosts[7].public_key, rsa.blob);
    // Every line that gave nothing is counted: hashed, two markers, two broken keys, a short line, a
    // revoked key, an Ed25519 blob under an RSA hash's name and a line of negated names only.
    EXPECT_EQ(r->skipped_lines, 9u);

    // The imported RSA entries are the server's key when it connects; another RSA key is a change.
    const auto rsa_presented = parse_public_key(rsa.type, rsa.blob);
    const auto other = make_key(dir_, "rsa", "k5");
    const auto other_presented = parse_public_key(other.type, other.blob);
    ASSERT_TRUE(rsa_presented && other_presented);
    const std::vector<KnownHost> stored{hosts[6]};
    EXPECT_EQ(host_key_summary(stored, "sha256host", 22, *rsa_presented).kind, HostKeyStatus::Kind::Known);
    const auto changed = host_key_summary(stored, "sha256host", 22, *other_presented);
    EXPECT_EQ(changed.kind, HostKeyStatus::Kind::Changed);
    EXPECT_EQ(changed.previous, hosts[6].fingerprint);

    // Fingerprints agree with ssh-keygen.
    for (const auto& [idx, pub] : std::vector<std::pair<int, std::string>>{{0, "k1"}, {2, "k2"}, {5, "k3"}}) {
        std::istringstream out(run("ssh-keygen -l -E sha256 -f '" + (dir_ / (pub + ".pub")).string() + "'"));
        std::string bits, fp;
        out >> bits >> fp;
        EXPECT_EQ(hosts[static_cast<std::size_t>(idx)].fingerprint, fp) << pub;
    }

    // CR LF and LF read alike; an empty file is an empty list; a missing one the error.
    std::string lf = text;
    std::erase(lf, '\r');
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto again = import_known_hosts(write("crlf", crlf));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->hosts.size(), hosts.size());
    EXPECT_EQ(again->skipped_lines, r->skipped_lines);
    auto empty = import_known_hosts(write("empty", ""));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->hosts.empty());
    EXPECT_EQ(empty->skipped_lines, 0u);
    auto missing = import_known_hosts(dir_ / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "read " + (dir_ / "none").string());
}

}  // namespace
}  // namespace kelmo::ssh
