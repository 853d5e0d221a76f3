// The .kelmo name table and the DNS responder, asked by dig and by raw
// datagrams.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "kube/forward/local_names.h"
#include "platform/process.h"

namespace kelmo::kube {
namespace {

using namespace std::chrono_literals;

// Takes ints so that values above 127, such as 0xC0, can stand in a braced list; where char is
// signed, a list of char would reject them as narrowing.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += char(c);
    return s;
}

// A question: ID 0x1234, flags, one question for name with qtype, class IN.
std::string query(std::string_view name, int qtype = 1, int flags = 0x01, int qdcount = 1) {
    // The flags argument is the header's first flag byte: 0x01 asks for recursion, 0x80 marks a
    // reply. The counts after the question count stay zero.
    std::string q = bytes({0x12, 0x34, flags, 0x00, 0x00, qdcount, 0, 0, 0, 0, 0, 0});
    std::size_t start = 0;
    // Writes each label behind its length: web.default.kelmo becomes 3 web, 7 default, 5 kelmo.
    // After the last label start is size + 1, which ends the loop; a trailing dot would add an
    // empty label, so callers leave it off.
    while (start <= name.size()) {
        auto dot = name.find('.', start);
        if (dot == std::string_view::npos) dot = name.size();
        q += char(dot - start);
        q += name.substr(start, dot - start);
        start = dot + 1;
    }
    q += bytes({0, 0, qtype, 0, 1});
    return q;
}


class Names : public ::testing::Test {
protected:
    void SetUp() override {
        table_ = std::make_shared<LocalNameTable>();
        // Mixed case and two trailing dots, so a test that finds the name also relies on
        // registration normalising it.
        table_->register_name("Web.Default.Kelmo..", Ipv4{127, 77, 0, 3});
    }
    std::shared_ptr<LocalNameTable> table_;
};

TEST_F(Names, TableNormalisesAndKeepsEveryHolder) {
    EXPECT_EQ(table_->lookup("web.default.kelmo"), (Ipv4{127, 77, 0, 3}));
    // The lookup compares the name as given: callers must pass it already in lower case.
    EXPECT_FALSE(table_->lookup("Web.default.kelmo"));
    table_->register_name("web.default.kelmo", Ipv4{127, 77, 0, 4});
    EXPECT_EQ(table_->lookup("web.default.kelmo"), (Ipv4{127, 77, 0, 4}));
    // two rows share the name: stopping the later one gives the name back to the first
    table_->remove_name("WEB.default.kelmo", Ipv4{127, 77, 0, 4});
    EXPECT_EQ(table_->lookup("web.default.kelmo"), (Ipv4{127, 77, 0, 3}));
    table_->remove_name("web.default.kelmo", Ipv4{127, 77, 0, 9});
    EXPECT_TRUE(table_->lookup("web.default.kelmo"));
    table_->remove_name("WEB.default.kelmo");
    EXPECT_FALSE(table_->lookup("web.default.kelmo"));
}

TEST_F(Names, RepliesByteForByte) {
    const auto a = answer_name_query(query("web.default.kelmo"), *table_);
    ASSERT_TRUE(a);
    const std::string question = query("web.default.kelmo").substr(12);
    // 0x85 is reply, authoritative and recursion desired; 0x80 is recursion available with code 0.
    // The answer's name is the pointer C0 0C to offset 12, where the question begins, followed by
    // type A, class IN, a TTL of 5 s, the length 4 and the address: 16 bytes in all.
    EXPECT_EQ(*a, bytes({0x12, 0x34, 0x85, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}) + question +
                      bytes({0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 5, 0, 4, 0x7F, 0x4D, 0x00, 0x03}));
    const auto mixed = answer_name_query(query("Web.Default.KELMO"), *table_);
    ASSERT_TRUE(mixed);
    // The question is echoed in the asker's own spelling, although the name is matched without
    // regard to case.
    EXPECT_EQ(mixed->substr(12, question.size()), query("Web.Default.KELMO").substr(12));
    EXPECT_EQ(mixed->size(), 12 + question.size() + 16);
    // Type 28 is AAAA. The name exists but has no such record, so the reply is NOERROR with no
    // answers; NXDOMAIN would tell resolvers that the name has no A record either. With recursion
    // not asked for, the flag byte is 0x84.
    const auto aaaa = answer_name_query(query("web.default.kelmo", 28, 0x00), *table_);
    ASSERT_TRUE(aaaa);
    EXPECT_EQ(aaaa->substr(0, 8), bytes({0x12, 0x34, 0x84, 0x80, 0, 1, 0, 0}));
    EXPECT_EQ(aaaa->size(), 12 + question.size());
    for (int type : {1, 28, 16}) {
        const auto absent = answer_name_query(query("db.default.kelmo", type), *table_);
        ASSERT_TRUE(absent);
        EXPECT_EQ(absent->substr(2, 6), bytes({0x85, 0x83, 0, 1, 0, 0}));
    }
}

TEST_F(Names, MalformedDatagramsGetNoReply) {
    const std::string good = query("web.default.kelmo");
    // The entries without a note are, in order: a datagram shorter than the 12-byte header, two
    // questions, a message already marked as a reply, and a compression pointer inside the
    // question.
    const std::vector<std::string> bad = {
        good.substr(0, 11),
        query("web.default.kelmo", 1, 0x01, 2),
        query("web.default.kelmo", 1, 0x81),
        bytes({0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'e', 'b', 0xC0, 0x0C, 0, 1, 0, 1}),
        good.substr(0, 12 + 5),                       // the last label runs past the end
        good.substr(0, good.size() - 4),              // no type and class after the zero byte
        bytes({0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0xC3, 0x28, 0, 0, 1, 0, 1}),  // not UTF-8
    };
    for (const auto& q : bad) EXPECT_FALSE(answer_name_query(q, *table_)) << q.size();
}

// Sends one datagram to 127.77.1.53:port; the reply, empty after 300 ms of silence.
std::string ask(std::uint16_t port, const std::string& datagram) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, kNameResponderAddress, &to.sin_addr);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    std::string reply;
    if (::poll(&p, 1, 300) == 1) {
        char buf[1024];
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) reply.assign(buf, std::size_t(n));
    }
    ::close(fd);
    return reply;
}

std::string dig(std::uint16_t port, const std::string& name, const std::string& type) {
    platform::ProcessSpec spec;
    // One try with a 2 s wait keeps a silent responder from being asked again. A dig that can't be
    // run gives empty text, which fails the caller's checks.
    spec.argv = {"dig", "@" + std::string(kNameResponderAddress), "-p", std::to_string(port), name, type, "+tries=1", "+time=2"};
    auto out = platform::run_process(spec, "", 10s);
    return out ? out->out : "";
}

TEST_F(Names, TheResponderAnswersDig) {
    // Port 0 takes a free port, so no privilege is needed and tests running side by side don't
    // collide.
    auto responder = NameResponder::start(table_, kNameResponderAddress, 0);
    ASSERT_TRUE(responder.ok()) << responder.error().chain();
    const auto port = (*responder)->port();
    const std::string a = dig(port, "web.default.kelmo", "A");
    EXPECT_NE(a.find("status: NOERROR"), std::string::npos) << a;
    EXPECT_NE(a.find("flags: qr aa rd ra;"), std::string::npos) << a;
    EXPECT_NE(a.find("web.default.kelmo.\t5\tIN\tA\t127.77.0.3"), std::string::npos) << a;
    const std::string mixed = dig(port, "Web.Default.KELMO", "A");
    EXPECT_NE(mixed.find("\t5\tIN\tA\t127.77.0.3"), std::string::npos) << mixed;
    const std::string aaaa = dig(port, "web.default.kelmo", "AAAA");
    EXPECT_NE(aaaa.find("status: NOERROR"), std::string::npos);
    EXPECT_NE(aaaa.find("ANSWER: 0"), std::string::npos) << aaaa;
    EXPECT_NE(dig(port, "db.default.kelmo", "A").find("status: NXDOMAIN"), std::string::npos);
    // malformed datagrams go unanswered, and the responder goes on after them
    EXPECT_EQ(ask(port, query("web.default.kelmo").substr(0, 11)), "");
    EXPECT_EQ(ask(port, query("web.default.kelmo", 1, 0x01, 2)), "");
    EXPECT_EQ(ask(port, query("web.default.kelmo", 1, 0x81)), "");
    // Read as a header, this has a question count of 0x7878, not 1.
    EXPECT_EQ(ask(port, std::string(600, 'x')), "");
    // Over the socket the asker gets the same bytes as answer_name_query returns.
    EXPECT_EQ(ask(port, query("web.default.kelmo")), *answer_name_query(query("web.default.kelmo"), *table_));
}

TEST_F(Names, ABusyAddressIsReported) {
    auto first = NameResponder::start(table_, kNameResponderAddress, 0);
    ASSERT_TRUE(first.ok());
    // Asks for the port the first responder still holds; port 0 would simply find another free
    // one.
    auto second = NameResponder::start(table_, kNameResponderAddress, (*first)->port());
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().message().find("couldn't answer .kelmo names on 127.77.1.53:"), std::string::npos);
}

}  // namespace
}  // namespace kelmo::kube
