/*
 * Pins the line protocol between the kelmo command and the app: requests, the frames that answer
 * them and the frames a client sends after its request. Each message is one JSON object on one
 * line, so the tests compare exact bytes when encoding and values or error texts when decoding.
 * Several readers have a quick path beside the general one, for base64 payloads and for result
 * data that is stepped over. Much of the file therefore feeds both paths the same line and demands
 * the same outcome. The limits on nesting and on the number of values are tested on both sides of
 * their edge.
 */
#include "agent/proto.h"
#include "core/json_writer.h"
#include "core/value_depth.h"

#include <gtest/gtest.h>

namespace kelmo::agent {
namespace {

// Opens a valid envelope and closes it after the given keys. The fixed part ends in a comma, so
// rest must hold at least one member; it may also carry broken text, as the trailing characters
// case does.
std::string req(std::string_view rest) {
    return std::string(R"({"v":1,"caller":{"id":"claude","name":"Claude Code","pid":7},)") + std::string(rest) + "}";
}

TEST(AgentProto, PipeNameIsHashOfPathText) {
    // sha256("/data") = 6c1f...; only the first 6 bytes count.
    auto a = agent_pipe_name("/home/u/.config/Kelmo");
    auto b = agent_pipe_name("/home/u/.config/kelmo");
    // Six bytes make twelve hex digits after the prefix. The two paths differ only in the case of
    // one letter and must give different names, so the path text is hashed without folding case.
    EXPECT_EQ(a.size(), std::string("kelmo-agent-").size() + 12);
    EXPECT_EQ(a.rfind("kelmo-agent-", 0), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(agent_pipe_name(""), "kelmo-agent-e3b0c44298fc");
}

TEST(AgentProto, RequestWritesEnvelopeThenOperationKeys) {
    Request r;
    r.caller = {"terminal", "Terminal", 42, "/w"};
    // Flags and the output format are written even at their defaults, while optional members that
    // are unset leave no key at all.
    op::KubeGet g;
    g.kind = "pods";
    r.op = g;
    EXPECT_EQ(encode_request_line(r),
              R"({"v":1,"caller":{"id":"terminal","name":"Terminal","pid":42,"cwd":"/w"},"op":"kube_get","kind":"pods","all_namespaces":false,"output":"table","show_secrets":false})"
              "\n");
    r.caller.cwd.reset();
    // An empty stdin is not the same as none: the empty string is written as "stdin_b64":"", while
    // the unset namespace, container and last member are left out.
    r.op = op::KubeExec{{std::string("prod"), std::nullopt}, "api", std::nullopt, {"sh", "-c", "x"}, std::string(""), std::nullopt};
    EXPECT_EQ(encode_request_line(r),
              R"({"v":1,"caller":{"id":"terminal","name":"Terminal","pid":42},"op":"kube_exec","context":"prod","pod":"api","command":["sh","-c","x"],"stdin_b64":""})"
              "\n");
}

TEST(AgentProto, EveryOperationRoundTrips) {
    // Values a careless writer or reader would lose: a tail of -1, zero for since and replicas, an
    // empty command, and a size of 40 MiB. KubeGet appears with every optional member set and with
    // none.
    std::vector<Op> ops = {
        op::Status{},
        op::SshHosts{},
        op::SshRun{"web", "ls -la", std::string("aGk=")},
        op::SshPut{"web", "/tmp/x", 12},
        op::SshGet{"web", "/etc/hosts"},
        op::KubeContexts{},
        op::KubeGet{{std::string("c"), std::string("n")}, "deploy", std::string("api"), true, std::string("a=b"),
                    OutputFormat::Yaml, true},
        op::KubeGet{{}, "pods", std::nullopt, false, std::nullopt, OutputFormat::Table, false},
        op::KubeDescribe{{}, "pod", "x"},
        op::KubeLogs{{}, "api", std::string("c"), -1, 0, true, true},
        op::KubeExec{{}, "api", std::nullopt, {}, std::nullopt, std::nullopt},
        op::KubeExec{{}, "api", std::nullopt, {"cat"}, std::nullopt, std::uint64_t(40) << 20},
        op::KubeEvents{{}, true, std::string("deploy/api")},
        op::KubeApply{{}, "kind: X\n", true},
        op::KubeDelete{{}, "pod", "x"},
        op::KubeScale{{}, "deploy", "web", 0},
        op::KubeRestart{{}, "ds", "agent"},
    };
    for (const auto& o : ops) {
        Request r;
        r.caller = {"codex", "Codex", 1, std::nullopt};
        r.op = o;
        auto line = encode_request_line(r);
        // Encoding ends the line with a newline; the reader is given the line without it.
        line.pop_back();
        auto back = read_request(line);
        ASSERT_TRUE(back.ok()) << line << ": " << back.error().message();
        EXPECT_EQ(back->op, o) << line;
        EXPECT_EQ(back->caller, r.caller);
    }
}

TEST(AgentProto, RequestReadingRules) {
    struct Case {
        std::string line;
        std::string error_prefix;  // empty: reads
    };
    // Keys may come in any order, and keys the operation doesn't know are ignored whatever their
    // type, so "kind":5 does no harm to a status. An operation may also be given by its index in
    // the list of names: 6 is kube_get, counting from status at 0, and 15 is one past the last.
    // Replicas must fit a signed 32-bit integer, so 2147483648 is refused but -1 reads.
    const std::vector<Case> cases = {
        {req(R"("op":"status","host":"x","kind":5)"), ""},
        {R"({"op":"status","caller":{"id":"a","name":"b","pid":1},"v":1})", ""},
        {req(R"("op":"kube_get")"), "missing field `kind`"},
        {req(R"("op":"ssh_put","size":1)"), "missing field `host`"},
        {req(R"("op":"kube_get","kind":"p","namespace":"a","namespace":"b")"), "duplicate field `namespace`"},
        {req(R"("op":"status","op":"status")"), "duplicate field `op`"},
        {req(R"("op":"kube_logs","pod":"p","previous":"true")"), "invalid type: string \"true\", expected a boolean"},
        {req(R"("op":"ssh_put","host":"h","remote_path":"p","size":-1)"), "invalid value: integer `-1`"},
        {req(R"("op":"kube_scale","kind":"d","name":"w","replicas":2147483648)"), "invalid value"},
        {req(R"("op":"kube_scale","kind":"d","name":"w","replicas":-1)"), ""},
        {req(R"("op":"kube_get","kind":"p","output":"JSON")"),
         "unknown variant `JSON`, expected one of `table`, `wide`, `json`, `yaml`, `name`"},
        {req(R"("op":"kube_get","kind":"p","output":{"wide":null})"), ""},
        {req(R"("op":"kube_top")"),
         "unknown variant `kube_top`, expected one of `status`, `ssh_hosts`, `ssh_run`, `ssh_put`, `ssh_get`, "
         "`kube_contexts`, `kube_get`, `kube_describe`, `kube_logs`, `kube_exec`, `kube_events`, `kube_apply`, "
         "`kube_delete`, `kube_scale`, `kube_restart`"},
        {req(R"("op":6,"kind":"pods")"), ""},
        {req(R"("op":15)"), "invalid value"},
        {req(R"("op":"kube_exec","pod":"p","command":"ls")"), "invalid type: string \"ls\""},
        {R"({"caller":{"id":"a","name":"b","pid":1},"op":"status"})", "missing field `v`"},
        {R"({"v":1,"op":"status"})", "missing field `caller`"},
        {req(R"("x":1)"), "missing field `op`"},
        {"[1]", "invalid type"},
        {req(R"("op":"status"} x)"), "trailing characters"},
    };
    for (const auto& c : cases) {
        auto r = read_request(c.line);
        if (c.error_prefix.empty()) {
            EXPECT_TRUE(r.ok()) << c.line << ": " << r.error().message();
        } else {
            ASSERT_FALSE(r.ok()) << c.line;
            // rfind from position 0 asks whether the message starts with the prefix, so a row need
            // not spell out the whole text. The position is checked apart from it, without fixing
            // the column.
            EXPECT_EQ(r.error().message().rfind(c.error_prefix, 0), 0u) << c.line << " -> " << r.error().message();
            EXPECT_NE(r.error().message().find(" at line 1 column "), std::string::npos) << r.error().message();
        }
    }
}

TEST(AgentProto, KubeGetDefaultsAndIgnoredTargetOfSsh) {
    // A null namespace reads as none, absent flags as false and an absent output as table. The
    // carriage return of a CRLF line end is tolerated after the closing brace.
    auto r = read_request(req(R"("op":"kube_get","kind":"pods","namespace":null)") + "\r");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(std::get<op::KubeGet>(r->op), (op::KubeGet{{}, "pods", std::nullopt, false, std::nullopt, OutputFormat::Table, false}));
    // "context" means nothing to ssh_run and is dropped without an error.
    auto s = read_request(req(R"("op":"ssh_run","context":"x","host":"h","command":"c")"));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(std::get<op::SshRun>(s->op).host, "h");
}

TEST(AgentProto, FramesEncodeInTableOrder) {
    EXPECT_EQ(encode_frame(frame::Wait{WaitReason::Unlock, "m"}), "{\"t\":\"wait\",\"reason\":\"unlock\",\"message\":\"m\"}\n");
    // Null data is still written, unlike an unset text, since a result without the data key can't
    // be read back.
    EXPECT_EQ(encode_frame(frame::Result{nullptr, std::nullopt}), "{\"t\":\"result\",\"data\":null}\n");
    EXPECT_EQ(encode_frame(frame::Error{ErrorCode::NotFound, "x"}), "{\"t\":\"error\",\"code\":\"not_found\",\"message\":\"x\"}\n");
    EXPECT_EQ(encode_frame(frame::Exit{-3}), "{\"t\":\"exit\",\"code\":-3}\n");
}

TEST(AgentProto, BulkFramesTakeTheirShortPathWithTheGeneralResult) {
    // The one compact form, written as the general writer would.
    EXPECT_EQ(encode_frame(frame::Out{2, "aGk="}), "{\"t\":\"out\",\"fd\":2,\"b64\":\"aGk=\"}\n");
    EXPECT_EQ(encode_frame(frame::Data{""}), "{\"t\":\"data\",\"b64\":\"\"}\n");
    // Text that is no base64 is still written as escaped JSON.
    EXPECT_EQ(encode_frame(frame::Out{1, "a\"b"}), "{\"t\":\"out\",\"fd\":1,\"b64\":\"a\\\"b\"}\n");
    // Rows with no frame are those a quick match on the head and tail might let through: a number
    // with a leading zero is not JSON, 256 doesn't fit the descriptor's byte, and the last two
    // begin and end like one frame but hold more than one value.
    const struct {
        std::string line;
        std::optional<Frame> frame;
    } cases[] = {
        {R"({"t":"out","fd":1,"b64":"aGk="})", frame::Out{1, "aGk="}},
        {R"({"t":"out","fd":255,"b64":""})", frame::Out{255, ""}},
        {R"({"t":"data","b64":"aGk="})", frame::Data{"aGk="}},
        {R"({"t":"out","fd":2, "b64":"aGk="})", frame::Out{2, "aGk="}},   // spaces: the general path
        {R"({"t":"out","fd":1,"b64":"aA"})", frame::Out{1, "aA"}},    // an escape: the general path
        {R"({"t":"out","fd":01,"b64":""})", std::nullopt},
        {R"({"t":"out","fd":256,"b64":""})", std::nullopt},
        {R"({"t":"out","fd":1,"b64":"x"}"})", std::nullopt},
        {R"({"t":"data","b64":"a"}{"t":"data","b64":"b"})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = decode_frame(c.line);
        // Both paths must agree on refusal as well as on the value, so the expected frame decides
        // the outcome without saying which path ran.
        ASSERT_EQ(got.ok(), c.frame.has_value()) << c.line;
        if (c.frame) {
            EXPECT_EQ(*got, *c.frame) << c.line;
        }
    }
    // Long text is checked 32 and eight bytes at a time: a stray byte anywhere
    // in it, next to every symbol of the alphabet, still takes the general path.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    EXPECT_EQ(encode_frame(frame::Data{alphabet}), "{\"t\":\"data\",\"b64\":\"" + alphabet + "\"}\n");
    // Besides quote, backslash, control bytes and a two-byte character, these are neighbours of
    // the alphabet's ranges: "@" stands just before A, "[" after Z, "`" before a, "{" after z and
    // ":" after 9. A range check that is off by one would take one of them.
    for (const std::string stray : {"\"", "\\", "\x01", "\x1f", "\x7f", "\xc3\xa9", "@", "[", "`", "{", ":", "-", " "}) {
        // The offsets fall on both sides of the 8 and 32 byte steps and inside them. The alphabet
        // has 65 symbols, so 64 puts the stray just before the final "=", in what is left after
        // the full steps.
        for (std::size_t at : {0u, 7u, 8u, 13u, 23u, 31u, 32u, 40u, 63u, 64u}) {
            std::string text = alphabet;
            text.insert(at, stray);
            const std::string line = encode_frame(frame::Out{1, text});
            auto back = decode_frame(line.substr(0, line.size() - 1));
            ASSERT_TRUE(back.ok()) << line;
            EXPECT_EQ(*back, Frame(frame::Out{1, text})) << line;
            // A round trip alone can't show that these two were escaped, so the raw text must not
            // appear in the line. The other strays may be written as they are or escaped.
            if (stray == "\"" || stray == "\\") {
                EXPECT_EQ(line.find("\"b64\":\"" + text), std::string::npos) << "written unescaped: " << line;
            }
        }
    }
    // The line starts and ends exactly like a single data frame; only the quote in the middle of
    // the long text tells them apart.
    const std::string spliced = R"({"t":"data","b64":")" + alphabet + R"("}{"t":"data","b64":")" + alphabet + R"("})";
    EXPECT_FALSE(decode_frame(spliced).ok()) << "two frames on one line";
}

TEST(AgentProto, FrameDecoding) {
    struct Case {
        std::string line;
        bool ok;
    };
    // Keys may come in any order and unknown ones are ignored, but a missing tag or a missing
    // required member is refused. A descriptor may be any byte value, so 7 reads though it is no
    // standard stream, and an exit code must fit a signed 32-bit integer.
    const std::vector<Case> cases = {
        {R"({"code":3,"t":"exit","extra":[1]})", true},
        {R"({"t":"result","data":null})", true},
        {"{\"t\":\"ready\",\"x\":1}\r", true},
        {R"({"t":"out","fd":7,"b64":""})", true},
        {R"({"t":"exit","code":2147483648})", false},
        {R"({"t":"out","fd":256,"b64":""})", false},
        {R"({"t":"wait","reason":"later","message":"m"})", false},
        {R"({"t":"bogus"})", false},
        {R"({"code":1})", false},
        {R"({"t":"error","message":"m"})", false},
        {"", false},
        {R"({"t":"ready"}{"t":"ready"})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_frame(c.line).ok(), c.ok) << c.line;
    auto r = decode_frame(R"({"t":"result","data":{"b":1,"a":[true]},"text":null})");
    ASSERT_TRUE(r.ok());
    const auto& res = std::get<frame::Result>(*r);
    EXPECT_FALSE(res.text);
    // Members keep the order of the line, b before a; sorting them would change what is shown to
    // the user.
    EXPECT_EQ(res.data.dump(), R"({"b":1,"a":[true]})");
}

TEST(AgentProto, AResultsDataIsSkippedOnlyWhenItsTextStandsInForIt) {
    struct Case {
        std::string line;
        bool ok;
        std::string data;  // the data read back, dumped
        std::optional<std::string> text;
    };
    // With a text, whether before or after it, the data comes back as null; with no text or a null
    // one it is kept. Stepping over must still find the real end, so brackets and escaped quotes
    // inside strings don't count. Missing or repeated data, brackets that don't match and a text
    // of the wrong type are refused even though the data would be thrown away.
    const std::vector<Case> cases = {
        {R"({"t":"result","data":{"items":[1,2]},"text":"NAME\n"})", true, "null", "NAME\n"},
        {R"({"t":"result","text":"x","data":[{"a":1}]})", true, "null", "x"},
        {R"({"t":"result","data":{"items":[1,2]}})", true, R"({"items":[1,2]})", std::nullopt},
        {R"({"t":"result","data":{"a":1},"text":null})", true, R"({"a":1})", std::nullopt},
        {R"({"t":"result","data":1,"data":2,"text":"x"})", false, "", std::nullopt},
        {R"({"t":"result","text":"x"})", false, "", std::nullopt},
        {R"({"t":"result","data":{"a":[1,{"b":"}]\""}]},"text":"x"})", true, "null", "x"},
        {R"({"t":"result","data":"a,}","text":"x"})", true, "null", "x"},
        {R"({"t":"result","data":null,"text":"x","extra":[1]})", true, "null", "x"},
        {R"({"t":"result","data":{"a":[1,2},"text":"x"})", false, "", std::nullopt},
        {R"({"t":"result","data":{"a":1},"text":5})", false, "", std::nullopt},
        {R"({"t":"result","data":{"a":1},"text":"x"}{"t":"ready"})", false, "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = decode_frame(c.line, ResultData::Skip);
        ASSERT_EQ(got.ok(), c.ok) << c.line;
        if (!c.ok) continue;
        const auto& r = std::get<frame::Result>(*got);
        EXPECT_EQ(r.data.dump(), c.data) << c.line;
        EXPECT_EQ(r.text, c.text) << c.line;
    }
    // What is written reads back whole, with and without a text.
    const nlohmann::ordered_json data = {{"kind", "List"}, {"items", {{{"name", "w\u00e9b \"0\""}}, nullptr}}};
    for (const auto& text : {std::optional<std::string>("NAME \u00e9\t\"x\"\n"), std::optional<std::string>()}) {
        const std::string line = encode_frame(frame::Result{data, text});
        ASSERT_EQ(line.back(), '\n');
        auto back = decode_frame(line.substr(0, line.size() - 1));
        ASSERT_TRUE(back.ok()) << line;
        EXPECT_EQ(*back, Frame(frame::Result{data, text})) << line;
        // Data written beforehand makes the same line.
        EXPECT_EQ(encode_frame(frame::Result{nullptr, text, core::write_json_compact(data)}), line);
    }
}

TEST(AgentProto, ResultDataNestingLimit) {
    // The data is depth arrays, one inside the other, and the frame's object adds one level: 126
    // gives the permitted 127, and 127 gives 128. The depth of 100'000 would also exhaust the
    // stack of a reader that recursed without a limit.
    const auto nested = [](int depth) {
        return R"({"t":"result","data":)" + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "}";
    };
    // 127 levels with the frame's own object, read or stepped over.
    for (const auto data : {ResultData::Read, ResultData::Skip}) {
        EXPECT_TRUE(decode_frame(nested(126), data).ok());
        for (const int depth : {127, 128, 100'000}) {
            auto deep = decode_frame(nested(depth), data);
            ASSERT_FALSE(deep.ok()) << depth;
            EXPECT_TRUE(deep.error().message().starts_with("recursion limit exceeded at line 1 column ")) << deep.error().message();
        }
    }
}

// A member the frame does not know is stepped over, but under the line's own
// nesting limit: 127 levels in all, before the tag or after it, in every frame.
TEST(AgentProto, UnknownMembersKeepTheLineNestingLimit) {
    // Builds only the value; the "@" in each frame below marks where it is put in, so the same
    // depths are tried before the tag, between members and at the end.
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    };
    const std::vector<std::string> frames = {
        R"({"t":"exit","code":0,"x":@})",
        R"({"x":@,"t":"exit","code":0})",
        R"({"t":"ready","x":@})",
        R"({"t":"wait","reason":"approval","x":@,"message":"m"})",
        R"({"t":"error","code":"denied","message":"m","x":@})",
        R"({"t":"result","data":null,"text":"x","x":@})",
    };
    for (const auto& frame : frames) {
        const auto at = frame.find('@');
        // The member sits inside the frame's object, so 126 is the deepest that reads.
        for (const int depth : {1, 126, 127, 200, 100'000}) {
            const std::string line = frame.substr(0, at) + nested(depth) + frame.substr(at + 1);
            for (const auto data : {ResultData::Read, ResultData::Skip}) {
                auto got = decode_frame(line, data);
                // Names the template and depth instead of the line, which at the greatest depth is
                // over 200,000 characters long.
                SCOPED_TRACE(frame + " at depth " + std::to_string(depth));
                if (depth <= 126) {
                    EXPECT_TRUE(got.ok()) << got.error().message();
                } else {
                    ASSERT_FALSE(got.ok());
                    EXPECT_TRUE(got.error().message().starts_with("recursion limit exceeded at line 1 column ")) << got.error().message();
                }
            }
        }
    }
}

// A result's data that the console steps over (its text is what it prints)
// is still read as strictly as data it keeps: whatever the one reading takes
// or refuses, the other does too, with the same words.
TEST(AgentProto, SkippedResultDataIsReadAsStrictly) {
    // Wraps inner in the given number of arrays. Only arrays and objects count as levels: 126
    // arrays around a 1 still read, while 126 around an empty object make one level too many.
    const auto deep = [](int levels, std::string_view inner) {
        return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    // The same depth made of objects, since a check that counted only square brackets would pass
    // the array cases.
    const auto members = [](int levels) {
        std::string out;
        for (int i = 0; i < levels; ++i) out += "{\"a\":";
        return out + "1" + std::string(static_cast<std::size_t>(levels), '}');
    };
    // The refused rows are faults a scan that only matches brackets would miss: a doubled or
    // trailing comma, a misspelt literal, a leading zero, a number too large for a double, half a
    // surrogate pair, a byte that isn't UTF-8, a raw tab in a string and a byte order mark before
    // the value.
    const std::vector<std::pair<std::string, bool>> data = {
        {"[1,,2]", false},
        {"nope", false},
        {"tru", false},
        {"[1 2]", false},
        {"{\"a\":1,}", false},
        {"[1,]", false},
        {"01", false},
        {"1e400", false},
        {"\"\\ud800\"", false},
        {"\"\xff\"", false},
        {"\"a\tb\"", false},
        {"\xEF\xBB\xBFnull", false},
        {" [1,2] ", true},
        {"{\"a\":[1,{\"b\":\"}]\\\"\"}]}", true},
        {"-0.5e-3", true},
        {"\"\\ud83d\\ude00 \xC3\xA9\"", true},
        {deep(126, ""), true},
        {deep(127, ""), false},
        {deep(126, "1"), true},
        {deep(127, "1"), false},
        {deep(125, "{}"), true},
        {deep(126, "{}"), false},
        {members(126), true},
        {members(127), false},
    };
    for (const auto& [value, ok] : data) {
        // As we write it (the quick path) and with its members in another order.
        for (const std::string& line : {R"({"t":"result","data":)" + value + R"(,"text":"x"})",
                                        R"({"text":"x","t":"result","data":)" + value + "}"}) {
            auto skipped = decode_frame(line, ResultData::Skip);
            auto read = decode_frame(line, ResultData::Read);
            ASSERT_EQ(read.ok(), ok) << line;
            ASSERT_EQ(skipped.ok(), ok) << line;
            if (ok) EXPECT_EQ(std::get<frame::Result>(*skipped).text, "x");
            else EXPECT_EQ(skipped.error().message(), read.error().message()) << line;
        }
    }
}

// Every one-byte change, insertion and removal in a result's data reads the
// same stepped over as read: the quick check never takes what the reader refuses.
TEST(AgentProto, SkippedResultDataAgreesWithTheReaderUnderEveryOneByteChange) {
    // A valid value with one of most things the check must follow: escapes, a surrogate pair, raw
    // characters of two, three and four bytes, a signed fraction with an exponent, the literals
    // and empty containers.
    const std::string value = R"({"items":[{"n":"w\u00e9b \"0\"\ud83d\ude00","x":-0.5e-3,"k":[true,false,null,12]},)"
                              "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",[],{}]}";
    // Not all 256 bytes are tried, but structure, digits and number signs, letters of literals and
    // escapes, control bytes, and leads and continuations of UTF-8. The NUL is added apart,
    // because the literal would end at it.
    const std::string bytes = std::string("\"\\,:[]{} 0123-.eEu+natfl\x01\x1f\x7f\xc3\xa9\xe0\xed\xf0\xf4\xff/bx") + '\0';
    std::size_t checked = 0;
    const auto agree = [&](const std::string& data) {
        const std::string line = R"({"t":"result","data":)" + data + R"(,"text":"x"})";
        auto skipped = decode_frame(line, ResultData::Skip);
        auto read = decode_frame(line, ResultData::Read);
        // Inside a lambda a failed ASSERT leaves only this call, so the sweep goes on and reports
        // the other mismatches too.
        ASSERT_EQ(skipped.ok(), read.ok()) << data;
        if (!read.ok()) {
            EXPECT_EQ(skipped.error().message(), read.error().message()) << data;
        }
        ++checked;
    };
    // One step past the last byte, so that insertion at the end is covered; there is nothing to
    // replace or remove there.
    for (std::size_t at = 0; at <= value.size(); ++at) {
        for (char b : bytes) {
            if (at < value.size()) agree(value.substr(0, at) + b + value.substr(at + 1));
            agree(value.substr(0, at) + b + value.substr(at));
        }
        if (at < value.size()) agree(value.substr(0, at) + value.substr(at + 1));
    }
    // Guards against a sweep that tests nothing: with 38 bytes and a value of about a hundred,
    // replacing and inserting make well over seven thousand lines.
    EXPECT_GT(checked, 7000u);
}

TEST(AgentProto, ClientFrames) {
    EXPECT_EQ(encode_client_frame_line(client_frame::Data{"aGk="}), "{\"t\":\"data\",\"b64\":\"aGk=\"}\n");
    EXPECT_EQ(encode_client_frame_line(client_frame::Eof{}), "{\"t\":\"eof\"}\n");
    // The tag may come after the payload, but a data frame without its payload is refused.
    EXPECT_TRUE(read_client_frame(R"({"b64":"","t":"data"})").ok());
    EXPECT_FALSE(read_client_frame("").ok());
    EXPECT_FALSE(read_client_frame(R"({"t":"data"})").ok());
    // An upload's long lines take the short path only when the general one would read them alike.
    std::string text;
    // Nine runs of 64 symbols, 576 bytes, are long enough for many full 32-byte steps and for the
    // offset of 500 used further down.
    for (int i = 0; i < 9; ++i) text += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string line = encode_client_frame_line(client_frame::Data{text});
    EXPECT_EQ(line, R"({"t":"data","b64":")" + text + "\"}\n");
    EXPECT_EQ(*read_client_frame(line.substr(0, line.size() - 1)), ClientFrame(client_frame::Data{text}));
    EXPECT_EQ(data_frame_text(line.substr(0, line.size() - 1)), std::optional<std::string_view>(text));
    std::string compact = line.substr(0, line.size() - 1);
    // take_client_frame is handed a string that can be changed, so it gets a copy and the const
    // line stays as the reference.
    EXPECT_EQ(*take_client_frame(compact), ClientFrame(client_frame::Data{text}));
    for (std::string other : {std::string(R"({"b64":"aGk=","t":"data"})"), std::string(R"({"t":"eof"})")}) {
        // Read first, so the expected value can't depend on what taking the frame leaves in the
        // string.
        const auto read = read_client_frame(other);
        EXPECT_EQ(*take_client_frame(other), *read) << other;
    }
    std::string empty_text = R"({"t":"data","b64":""})";
    EXPECT_EQ(*take_client_frame(empty_text), ClientFrame(client_frame::Data{""}));
    // The rest must bring its own closing quote and brace: an empty rest, a text without its quote
    // and a quote without its brace are all refused. A newline, further members and escapes are
    // accepted, so "aG\/k=" gives "aG/k=".
    const struct {
        std::string rest;  // after kDataLineHead
        std::optional<std::string> text;  // none: refused
    } rests[] = {
        {text + "\"}\n", text},
        {"\"}", ""},
        {R"(aGk=","x":[1]})", "aGk="},
        {R"(aG\/k="})", "aG/k="},
        {"aGk=", std::nullopt},
        {"aGk=\"", std::nullopt},
        {"", std::nullopt},
    };
    for (auto r : rests) {
        // Kept for the messages before the rest is handed over to be taken apart.
        const std::string shown = r.rest.substr(0, 40);
        auto got = take_client_data_rest(r.rest);
        ASSERT_EQ(got.ok(), r.text.has_value()) << shown;
        if (r.text) {
            EXPECT_EQ(*got, ClientFrame(client_frame::Data{*r.text})) << shown;
        }
    }
    // Three strays leave valid JSON: the two escapes, and 7F, which JSON allows raw in a string.
    // The others break the line: 05 is a raw control byte, FF isn't UTF-8, and the quote ends the
    // text early.
    for (const std::string stray : {"\\u0041", "\\/", "\x05", "\x7f", "\"", "\xff"}) {
        for (std::size_t at : {0u, 31u, 32u, 100u, 500u}) {
            std::string bent = text;
            bent.insert(at, stray);
            const std::string bent_line = R"({"t":"data","b64":")" + bent + R"("})";
            // data_frame_text gives a view into the line, which is right only if the text there
            // needs no unescaping. It must therefore decline all of these, even the ones the
            // general reader accepts.
            EXPECT_FALSE(data_frame_text(bent_line)) << at;
            auto read = read_client_frame(bent_line);
            // Taken out of its line, a frame reads as it does in place.
            std::string taken_line = bent_line;
            auto taken = take_client_frame(taken_line);
            EXPECT_EQ(taken.ok(), read.ok()) << stray << " at " << at;
            if (taken.ok() && read.ok()) {
                EXPECT_EQ(*taken, *read) << stray << " at " << at;
            }
            // So does its rest after the head, as the server's reader takes a data line.
            for (const std::string feed : {"", "\n"}) {
                // The rest is tried with and without the line's newline, and the newline must
                // change nothing.
                std::string rest = bent_line.substr(kDataLineHead.size()) + feed;
                auto after = take_client_data_rest(rest);
                EXPECT_EQ(after.ok(), read.ok()) << stray << " at " << at;
                if (after.ok() && read.ok()) {
                    EXPECT_EQ(*after, *read) << stray << " at " << at;
                }
            }
            if (stray == "\\u0041" || stray == "\\/" || stray == "\x7f") {
                ASSERT_TRUE(read.ok()) << stray;
                std::string unescaped = text;
                unescaped.insert(at, stray == "\\/" ? "/" : stray == "\x7f" ? "\x7f" : "A");
                EXPECT_EQ(*read, ClientFrame(client_frame::Data{unescaped})) << stray << " at " << at;
            } else if (stray != "\"") {
                EXPECT_FALSE(read.ok()) << "a raw control byte or a byte of no UTF-8 is no JSON text";
            }
        }
    }
}

// A request or client frame of more values and keys than a request carries
// is refused however short its line, a long payload text is read.
TEST(AgentProto, ValuesOfARequestLine) {
    // Each zero is one value and two bytes at most, so a line can pass the limit on values while
    // staying short.
    const auto zeros = [](std::size_t n) {
        std::string out = "[";
        for (std::size_t i = 0; i < n; ++i) out += i ? ",0" : "0";
        return out + "]";
    };
    // The envelope's object, keys and values, the op and "x" with its array
    // are 15 values and keys.
    const std::size_t room = kMaxRequestTokens - 15;
    EXPECT_TRUE(read_request(req(R"("op":"status","x":)" + zeros(room))).ok());
    auto over = read_request(req(R"("op":"status","x":)" + zeros(room + 1)));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message().rfind("more than 65536 values and keys at line 1 column ", 0), 0u)
        << over.error().message();
    // The zeros alone reach the limit, so the frame's own object, keys and values take it over.
    // Client frames are held to the same limit as requests.
    auto frame = read_client_frame(R"({"t":"eof","x":)" + zeros(kMaxRequestTokens) + "}");
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().message().rfind("more than 65536 values and keys", 0), 0u) << frame.error().message();

    // 30 MiB in one string is still a single value, so the limit on values must not act as a limit
    // on the payload's length.
    const std::string manifest(30u << 20, 'm');
    auto apply = read_request(req(R"("op":"kube_apply","manifest":")" + manifest + "\""));
    ASSERT_TRUE(apply.ok()) << apply.error().message();
    EXPECT_EQ(std::get<op::KubeApply>(apply->op).manifest, manifest);
}

TEST(AgentProto, RefusalTexts) {
    // The argument is the version the command speaks; the app's own, 1, is the second number in
    // the text.
    EXPECT_EQ(version_message(2), "This kelmo command speaks protocol 2, the app 1. Use the kelmo inside the app.");
}

}  // namespace
}  // namespace kelmo::agent
