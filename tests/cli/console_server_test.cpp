// The console program against a real agent server with a scripted handler.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "agent/line_reader.h"
#include "agent/proto.h"
#include "agent/server.h"
#include "core/base64.h"
#include "core/json_writer.h"
#include "platform/agent_socket.h"
#include "platform/process.h"
#include "core/sleep.h"
#include "kelmo_test_paths.h"
#include "support/default_signals.h"

namespace kelmo::cli {
namespace {

using namespace kelmo::agent;
namespace fs = std::filesystem;

// The tests run the built program as a child process, so they check its real exit codes and the
// bytes it prints.
const std::string kCli = std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli";

// Frames to send for a request; Ready makes the handler take the client
// stream up to its eof before it goes on.
using Script = std::function<std::vector<Frame>(const Request&)>;

// Answers each request with the frames the script returns for it and records what came in. A test
// may read the records while the server is still handling a request, so both lists are guarded by
// mutex_ and handed out as copies.
class ScriptedHandler : public AgentRequestHandler {
public:
    explicit ScriptedHandler(Script s) : script_(std::move(s)) {}
    core::Task<> handle(Request request, AgentSession session) override {
        // The script runs outside the lock and before the request is recorded. A side effect in
        // it, such as resizing the file of an upload, is done before the first frame goes out.
        auto frames = script_(request);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        for (auto& f : frames) {
            // Noted before the frame is moved into send_frame, as f isn't read after that.
            const bool ready = std::holds_alternative<frame::Ready>(f);
            session.send_frame(std::move(f));
            if (!ready) continue;
            for (;;) {
                auto next = session.next_client_frame();
                auto cf = co_await std::move(next);
                // No frame means that the client's stream is over without an eof. The script's
                // remaining frames are still sent, and client_ then has no Eof at its end.
                if (!cf) break;
                const bool eof = std::holds_alternative<client_frame::Eof>(*cf);
                {
                    // The lock is held for the push alone and never across the co_await above.
                    std::lock_guard lock(mutex_);
                    client_.push_back(*cf);
                }
                // The eof is recorded before the loop is left, so a finished upload ends with it
                // in client_.
                if (eof) break;
            }
        }
    }
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<ClientFrame> client_frames() {
        std::lock_guard lock(mutex_);
        return client_;
    }

private:
    Script script_;
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<ClientFrame> client_;
};

// Gives each test its own temporary runtime and data folders and a pipe name made from the data
// folder. serve starts an agent server on that name, and run starts the console with the same two
// folders in its environment, so that the two meet. Tests that need exact bytes bypass one side:
// raw_exchange takes the place of the console, a bare listener or RawPeer that of the server.
class ConsoleServer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique ending over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kelmo-cli-test-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        runtime_ = root_ / "run";
        data_ = root_ / "data";
        fs::create_directories(runtime_);
        fs::create_directories(data_);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ::setenv("KELMO_DATA_DIR", data_.c_str(), 1);
        // The name depends on this test's own data folder, which keeps its server apart from those
        // of other tests.
        pipe_ = agent_pipe_name(data_);
    }
    void TearDown() override {
        // The server goes first, so that nothing is serving from the folders while they are
        // removed.
        server_.reset();
        std::error_code ec;
        // The form with an error code doesn't throw, so a file that can't be removed doesn't fail
        // the test.
        fs::remove_all(root_, ec);
    }
    void serve_again(Script s) {
        // The old server has to be gone before the new one starts, because a second server on the
        // same pipe name is refused.
        server_.reset();
        serve(std::move(s));
    }
    // Each call makes a new handler, so after serve_again the recorded requests and client frames
    // start from empty. A failed ASSERT leaves this function only; the calling test goes on.
    void serve(Script s) {
        handler_ = std::make_shared<ScriptedHandler>(std::move(s));
        auto started = start_agent_server(pipe_, handler_);
        ASSERT_TRUE(started.ok()) << started.error().chain();
        server_ = std::make_unique<AgentServer>(std::move(*started));
    }
    // Runs the console to its end with input as its standard input and a limit of 60 seconds. A
    // run that can't be carried out is reported as a failure and gives an empty ProcessOutput, so
    // the caller's own checks can still go on.
    platform::ProcessOutput run(std::vector<std::string> args, std::string input = {},
                                std::vector<std::pair<std::string, std::string>> env = {}) {
        platform::ProcessSpec spec;
        spec.argv = {kCli};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.cwd = root_;
        // KELMO_APP names a program that doesn't exist, so a console that finds no server fails
        // instead of starting a real desktop program. The agent variables are blanked because an
        // empty value counts as unset; otherwise tests started from inside a coding agent would
        // show up as that agent.
        spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()},
                    {"KELMO_DATA_DIR", data_.string()},
                    {"KELMO_APP", "/nonexistent"},
                    {"CLAUDECODE", ""},
                    {"CLAUDE_CODE_ENTRYPOINT", ""},
                    {"CODEX_THREAD_ID", ""}};
        spec.env.insert(spec.env.end(), env.begin(), env.end());
        auto out = platform::run_process(spec, input, std::chrono::seconds(60));
        EXPECT_TRUE(out.ok());
        return out.ok() ? std::move(*out) : platform::ProcessOutput{};
    }
    // One raw connection: sends `line`, returns every line the server wrote.
    std::vector<std::string> raw_exchange(const std::string& line) {
        auto fd = platform::connect_agent_socket(pipe_);
        EXPECT_TRUE(fd.ok());
        if (!fd) return {};
        (void)platform::write_all(fd->get(), line);
        ::shutdown(fd->get(), SHUT_WR);
        // Only the sending half was shut down, so the replies can still be read until the server
        // closes its end.
        LineReader reader(fd->get(), kMaxLineBytes);
        // The lines keep their newline, which is why tests compare them with whole encoded frames.
        std::vector<std::string> lines;
        std::string l;
        while (reader.read_line(l) == LineReader::Status::Line) lines.push_back(l);
        return lines;
    }

    // root_ is also the working folder of the console in run, so a relative path in the arguments
    // means a file that the test made there.
    fs::path root_, runtime_, data_;
    std::string pipe_;
    // Shared with the server, so that a test can read the records while the server holds the
    // handler too.
    std::shared_ptr<ScriptedHandler> handler_;
    std::unique_ptr<AgentServer> server_;
};

// Gives a braced list its type, so that a script lambda with several return statements deduces the
// same std::vector<Frame> from each.
std::vector<Frame> frames(std::initializer_list<Frame> f) { return f; }

TEST_F(ConsoleServer, KubeGetFromTerminalSendsTheRequestLine) {
    // A bare listener shows the exact bytes the console program writes: the
    // same with and without --json.
    for (const bool json : {false, true}) {
        // Bound anew in each round, as the listener of the round before is gone at the end of the
        // loop body.
        auto listener = platform::AgentListener::bind(pipe_);
        ASSERT_TRUE(listener.ok()) << listener.error().chain();
        platform::ProcessSpec spec;
        spec.argv = {kCli, "kube", "get", "pods"};
        if (json) spec.argv.push_back("--json");
        spec.cwd = root_;
        // More agent variables are blanked here than in run, because the expected line names the
        // caller as "terminal" and an inherited variable could change that.
        spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", data_.string()}, {"CLAUDECODE", ""},
                    {"CLAUDE_CODE_ENTRYPOINT", ""}, {"CODEX_THREAD_ID", ""}, {"CODEX_SANDBOX", ""},
                    {"CODEX_SESSION_ID", ""}, {"MUSE_SESSION_ID", ""}, {"MUSE_SESSIONS", ""},
                    {"MUSE_CURRENT_SESSION_LOG", ""}, {"CODEX_SANDBOX_NETWORK_DISABLED", ""}};
        spec.pipe_stdin = false;
        auto child = platform::Child::spawn(spec);
        ASSERT_TRUE(child.ok());
        // Waits for the console to connect; the child was started without waiting for anything.
        auto conn = listener->accept();
        ASSERT_TRUE(conn.ok());
        LineReader reader(conn->get(), kMaxLineBytes);
        std::string line;
        ASSERT_EQ(reader.read_line(line), LineReader::Status::Line);
        // The console reports its working folder with links resolved, so the expected path is
        // resolved as well.
        const std::string cwd = fs::canonical(root_).string();
        // The pid is that of the child itself. The output member stays "table" with --json too,
        // since the console picks text or data only when the result comes.
        EXPECT_EQ(line, R"({"v":1,"caller":{"id":"terminal","name":"Terminal","pid":)" + std::to_string(child->pid()) +
                            R"(,"cwd":")" + cwd +
                            R"("},"op":"kube_get","kind":"pods","all_namespaces":false,"output":"table","show_secrets":false})"
                            "\n")
            << (json ? "--json" : "text");
        (void)platform::write_all(conn->get(), encode_frame(frame::Result{{{"items", 0}}, std::string("NAME\nweb")}));
        (void)platform::write_all(conn->get(), encode_frame(frame::Exit{0}));
        // Nobody reads the child's output before this wait, which works because the reply is short
        // enough to fit in a pipe.
        auto status = child->wait();
        EXPECT_EQ(status.code, 0);
    }
}

// A listing's data comes beside its text: the console prints the text alone,
// or the data with --json. Standard input
// that fits the request line goes in it, as "stdin_b64" alone.
TEST_F(ConsoleServer, AKelmoThatIgnoresTheExtraMembersServesTheConsoleAsBefore) {
    serve([](const Request& r) {
        // The payload is base64 for "hi", the same two bytes that the test below gives the command
        // as input.
        if (std::holds_alternative<op::KubeExec>(r.op)) return frames({frame::Out{1, "aGk="}, frame::Exit{0}});
        return frames({frame::Result{{{"kind", "List"}, {"items", {{{"metadata", {{"name", "web-1"}}}}}}},
                                     std::string("NAME    READY\nweb-1   1/1\n")},
                       frame::Exit{0}});
    });
    const auto text = run({"kube", "get", "pods"});
    EXPECT_EQ(text.status.code, 0) << text.err;
    EXPECT_EQ(text.out, "NAME    READY\nweb-1   1/1\n");
    const auto data = run({"kube", "get", "pods", "--json"});
    EXPECT_EQ(data.status.code, 0) << data.err;
    EXPECT_EQ(nlohmann::json::parse(data.out),
              nlohmann::json::parse(R"({"kind":"List","items":[{"metadata":{"name":"web-1"}}]})"));
    const auto exec = run({"kube", "exec", "-i", "web-1", "--", "cat"}, "hi");
    EXPECT_EQ(exec.status.code, 0) << exec.err;
    EXPECT_EQ(exec.out, "hi");
    const auto reqs = handler_->requests();
    ASSERT_EQ(reqs.size(), 3u);
    // Each run ends before the next one starts, so the requests are recorded in that order and
    // index 2 is the exec.
    const auto& sent = std::get<op::KubeExec>(reqs[2].op);
    EXPECT_EQ(sent.stdin_b64, std::optional<std::string>("aGk="));
    // The size stands in the request only when the input is too long for the line and follows
    // after "ready".
    EXPECT_FALSE(sent.stdin_size);
    EXPECT_TRUE(handler_->client_frames().empty()) << "no upload after the request line";
}

TEST_F(ConsoleServer, ErrorCodesBecomeExitCodes) {
    serve([](const Request& r) {
        // The host name picks the answer: "exit" gives an exit frame with 137, and any other host
        // gives an error frame with the code of that name.
        const auto& host = std::get<op::SshRun>(r.op).host;
        if (host == "exit") return frames({frame::Exit{137}});
        ErrorCode code = ErrorCode::Failed;
        // Tries the values 0 to 6 and takes the one whose word is the host. A host that matches
        // none comes out as Failed, so a new error code needs a higher bound here as well as a row
        // below.
        for (int i = 0; i < 7; ++i)
            if (error_code_word(static_cast<ErrorCode>(i)) == host) code = static_cast<ErrorCode>(i);
        return frames({frame::Error{code, "said \"no\""}});
    });
    // The codes "disabled" and "denied" share exit code 3, so a script tells them apart by the
    // code in the --json output. The exit code of a remote command passes through as it is, here
    // 137.
    const std::vector<std::pair<std::string, int>> cases = {
        {"usage", 2},  {"disabled", 3},    {"denied", 3}, {"locked", 5},
        {"not_found", 6}, {"unavailable", 4}, {"failed", 1}, {"exit", 137},
    };
    for (const auto& [host, code] : cases) {
        auto out = run({"ssh", "run", host, "--", "true"});
        EXPECT_EQ(out.status.code, code) << host;
        if (host != "exit") {
            EXPECT_EQ(out.err, "kelmo: said \"no\"\n") << host;
            EXPECT_EQ(out.out, "");
        }
    }
    // With --json the error goes to standard output as one object and standard error stays empty.
    // The option is accepted ahead of the command here and after it in other tests.
    auto json = run({"--json", "ssh", "run", "denied", "--", "true"});
    EXPECT_EQ(json.status.code, 3);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out, "{\n  \"error\": {\n    \"code\": \"denied\",\n    \"message\": \"said \\\"no\\\"\"\n  }\n}\n");
}

TEST_F(ConsoleServer, OutputWaitsAndResults) {
    serve([](const Request& r) {
        // The frames hold three special cases: the same wait twice in a row, output for a
        // descriptor that is neither 1 nor 2, and a byte that isn't UTF-8.
        if (std::holds_alternative<op::SshRun>(r.op))
            return frames({frame::Wait{WaitReason::Approval, "Waiting for approval"},
                           frame::Wait{WaitReason::Approval, "Waiting for approval"},
                           frame::Wait{WaitReason::Unlock, "Unlock Kelmo"},
                           frame::Out{1, core::base64_encode("hello ")}, frame::Out{2, core::base64_encode("oops")},
                           frame::Out{7, core::base64_encode("\xff")}, frame::Exit{3}});
        // Two results before the exit: the later one replaces the earlier, in text and in data.
        return frames({frame::Result{{{"first", 1}}, std::string("ignored")},
                       frame::Result{{{"b", 1}, {"a", "x"}}, std::string("ok")}, frame::Exit{0}});
    });
    auto run_out = run({"ssh", "run", "web", "--", "echo"});
    EXPECT_EQ(run_out.status.code, 3);
    // What came for descriptor 7 goes to standard output, and the byte 0xFF is passed on
    // unchanged.
    EXPECT_EQ(run_out.out, "hello \xff");
    // The repeated wait is shown once. Notices get the "kelmo: " prefix and a newline, while the
    // command's own "oops" is written just as it came.
    EXPECT_EQ(run_out.err, "kelmo: Waiting for approval\nkelmo: Unlock Kelmo\noops");
    auto collected = run({"--json", "ssh", "run", "web", "--", "echo"});
    EXPECT_EQ(collected.status.code, 3);
    // A JSON text has to be valid Unicode, so the byte 0xFF becomes the replacement character
    // U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(collected.out,
              "{\n  \"exit_code\": 3,\n  \"stdout\": \"hello \xEF\xBF\xBD\",\n  \"stderr\": \"oops\"\n}\n");
    auto text = run({"status"});
    EXPECT_EQ(text.out, "ok\n");
    auto data = run({"status", "--json"});
    // The members keep the order in which they were sent, b before a, and aren't sorted by name.
    EXPECT_EQ(data.out, "{\n  \"b\": 1,\n  \"a\": \"x\"\n}\n");
}

// A result whose data is not JSON the strict reader takes ends the run with
// the reader's error and exit code 1, whether the console prints its text or
// its data.
TEST_F(ConsoleServer, AnUnreadableResultIsAnErrorWithOrWithoutJson) {
    // With the frame's object, 127 containers are one level too deep.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"[1,,2]", " at line 1 column "},
        {"garbage", " at line 1 column "},
        {std::string(127, '[') + std::string(127, ']'), "recursion limit exceeded at line 1 column "},
        {std::string(100'000, '[') + std::string(100'000, ']'), "recursion limit exceeded at line 1 column "}};
    for (const auto& [data, says] : bad) {
        // The third member is data as raw text that goes into the line as it stands, which makes
        // it possible to send a frame whose data isn't valid JSON.
        serve_again([data = data](const Request&) { return frames({frame::Result{nullptr, std::string("ok\n"), data}, frame::Exit{0}}); });
        // Cut to ten characters, because the longest row has 200,000.
        SCOPED_TRACE(data.substr(0, 10));
        auto text = run({"status"});
        EXPECT_EQ(text.status.code, 1);
        EXPECT_EQ(text.out, "");
        auto json = run({"status", "--json"});
        EXPECT_EQ(json.status.code, 1);
        // With false as the third argument a parse error gives a discarded value instead of an
        // exception, and the is_object check below then reports it along with the output.
        const auto shown = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_TRUE(shown.is_object()) << json.out;
        const std::string message = shown["error"]["message"];
        EXPECT_EQ(shown["error"]["code"], "failed");
        // The text run has to give the very message of the JSON run. The rows fix only a part of
        // it, so the exact column is left open.
        EXPECT_EQ(text.err, "kelmo: " + message + "\n");
        EXPECT_NE(message.find(says), std::string::npos) << message;
    }
}

// `kube get --json` prints a listing's data as its line arrives: the bytes are
// those of the data read whole, across the reader's buffer boundaries, for
// every kind of value and every escape a sender may use.
TEST_F(ConsoleServer, AStreamedListingPrintsTheSameBytesAsTheWholeData) {
    // Holds hex digits in both cases, a surrogate pair, a name with escapes, an integer that fits
    // 64 bits only without a sign, the lowest signed one, negative zeros, exponents, and empty and
    // nested containers.
    const std::string odd =
        R"({"s":["plain","\u00e9\/\u001F\u001f\b\u0008\n\t\"\\","\ud83d\ude00","caf\u00c3",""],)"
        R"("n":[0,-5,7,-0,12345678901234567890,-9223372036854775808,1.5,1e3,-0.0,1E-7,2.50,0.1],)"
        R"("e":{},"a":[],"d":[[[{}]],{"x":[]}],"w":[true,false,null],"k\u00e9y\n":1})";
    // About 130 bytes for each of 3,000 entries, some 390,000 in all. The numbers grow from one
    // digit to four, so the entries shift against any fixed buffer size and are cut at many
    // different places.
    std::string many = R"({"apiVersion":"v1","kind":"List","items":[)";
    for (int i = 0; i < 3000; ++i) {
        if (i) many += ',';
        many += R"({"metadata":{"name":"pod-)" + std::to_string(i) + R"(","labels":{"app":"w\"eb"}},"status":)" +
                R"({"restarts":)" + std::to_string(i) + R"(,"ready":true,"ratio":0.25,"tags":["a","b\\c"]}})";
    }
    many += "]}";
    // The short rows are a bare null, a string and a number at the top level, and both empty
    // containers.
    const std::vector<std::string> datas = {odd, many, "null", "\"text\"", "-12", "[]", "{}"};
    for (const auto& data : datas) {
        SCOPED_TRACE(data.substr(0, 40));
        // With a text there is another member after the data; without one the data is the last
        // member. The end of the value has to be found in both cases.
        for (const bool text : {true, false}) {
            frame::Result result{nullptr, text ? std::optional<std::string>("NAME\npod-0\n") : std::nullopt, data};
            const Frame as_frame = result;  // the pieces point into it
            const auto pieces = bulk_frame_pieces(as_frame);
            ASSERT_TRUE(pieces);
            const std::string line = pieces->head + std::string(pieces->body) + pieces->tail;
            // The last character is the newline, which decode_frame is not given.
            auto whole = decode_frame(std::string_view(line).substr(0, line.size() - 1));
            ASSERT_TRUE(whole.ok()) << whole.error().message();
            // The expected bytes come from decoding the whole frame and writing it with the shared
            // writer. The test thus compares two ways of reading and doesn't fix the layout
            // itself.
            const auto expected = core::write_json_pretty(std::get<frame::Result>(*whole).data) + "\n";
            serve_again([result](const Request&) { return frames({result, frame::Exit{0}}); });
            auto out = run({"kube", "get", "pods", "-A", "--json"});
            EXPECT_EQ(out.status.code, 0) << out.err;
            EXPECT_EQ(out.out, expected);
        }
    }
}

// A listing whose line breaks off or isn't JSON ends with the error object
// alone and exit code 1; the error names the place in the line.
// The frame's members after the data are read as the frame reader reads them.
TEST_F(ConsoleServer, ABrokenStreamedListingEndsWithTheError) {
    // The data starts after the 21 characters of {"t":"result","data":; an
    // empty expectation stands for the frame reader's error on the whole line.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"[1,,2]", "an unexpected ',' at line 1 column 25"},
        {"[1,2", "a bracket that doesn't match at line 1 column 26"},
        {"{\"a\" 1}", "a ':' was expected at line 1 column 27"},
        {"[tru]", "an unknown word at line 1 column 23"},
        {"[01]", "a value that is not JSON at line 1 column 23"},
        {"[\"a\xff" "b\"]", "a text that is not UTF-8 at line 1 column 23"},
        {"{\"k\":\"\xed\xa0\x80\"}", "a text that is not UTF-8 at line 1 column 27"},
        {std::string(127, '[') + std::string(127, ']'), "recursion limit exceeded at line 1 column 148"},
        {"[1],\"text\":5", "invalid type: integer `5`, expected a string at line 1 column 33"},
        {"5,\"text\":{\"a\":1}", ""},
        {"[1],\"data\":2", "duplicate field `data` at line 1 column 33"},
        {"[1],\"text\":\"a\",\"text\":\"b\"", ""},
        {"true,\"t\":\"result\"", ""},
        {"[1],\"x\":" + std::string(127, '[') + std::string(127, ']'), ""},
        {"\"s\"} x", ""},
        {"null,}", ""}};
    for (const auto& [data, says] : bad) {
        SCOPED_TRACE(data.substr(0, 20));
        // Builds the line by hand to check the columns. For "[1,,2]" the head takes columns 1 to
        // 21, the bracket is at 22, the 1 at 23, the first comma at 24 and the second, which is
        // the unexpected one, at 25. In the row of 127 brackets the last one opened is at 21 + 127
        // = 148.
        const std::string line = std::string(kResultHead) + data + "}";
        const auto whole = decode_frame(line);
        // The frame reader must refuse every row too, since its message is what the rows without
        // an expectation are compared with.
        ASSERT_FALSE(whole.ok());
        serve_again([data](const Request&) { return frames({frame::Result{nullptr, std::nullopt, data}, frame::Exit{0}}); });
        auto out = run({"kube", "get", "pods", "--json"});
        EXPECT_EQ(out.status.code, 1);
        // Nothing of the data comes before the error: one JSON document.
        const auto shown = nlohmann::json::parse(out.out, nullptr, false);
        ASSERT_TRUE(shown.is_object()) << out.out;
        EXPECT_EQ(shown["error"]["code"], "failed");
        EXPECT_EQ(shown["error"]["message"], says.empty() ? whole.error().message() : says);
    }
}

// A listing read as it arrives is printed at the exit like any result: the
// last of two, and none when the run fails after it.
TEST_F(ConsoleServer, AStreamedListingIsPrintedOnlyAtTheExit) {
    const std::string one = "[1]", two = "{\"b\":2}";
    // The script holds references to locals of this test; it runs only while a console started
    // below is being served.
    serve_again([&](const Request&) {
        return frames({frame::Result{nullptr, std::nullopt, one}, frame::Result{nullptr, std::nullopt, two}, frame::Exit{0}});
    });
    auto twice = run({"kube", "get", "pods", "--json"});
    EXPECT_EQ(twice.status.code, 0);
    EXPECT_EQ(twice.out, "{\n  \"b\": 2\n}\n");
    // A name given twice in one object: the later value in the first one's place, as read whole.
    const std::string repeated = R"({"a":1,"b":{"c":1,"\u0063":2},"a":3})";
    serve_again([&](const Request&) { return frames({frame::Result{nullptr, std::nullopt, repeated}, frame::Exit{0}}); });
    auto named_twice = run({"kube", "get", "pods", "--json"});
    EXPECT_EQ(named_twice.status.code, 0);
    EXPECT_EQ(named_twice.out, "{\n  \"a\": 3,\n  \"b\": {\n    \"c\": 2\n  }\n}\n");
    serve_again([&](const Request&) {
        return frames({frame::Result{nullptr, std::nullopt, one}, frame::Error{ErrorCode::Denied, "no"}});
    });
    auto refused = run({"kube", "get", "pods", "--json"});
    EXPECT_EQ(refused.status.code, 3);
    // The whole output has to parse as one document, so a printed "[1]" ahead of the error object
    // would fail here.
    EXPECT_EQ(nlohmann::json::parse(refused.out, nullptr, false)["error"]["code"], "denied") << refused.out;
}

TEST_F(ConsoleServer, UploadStreamsClientFramesInOrder) {
    // After Ready the handler takes client frames up to the eof, and only then sends the exit.
    serve([](const Request&) { return frames({frame::Ready{}, frame::Exit{0}}); });
    const auto file = root_ / "up.bin";
    std::string content(300'000, 'x');
    // The first byte differs from all the others, so the comparison below fails if the two pieces
    // arrive in the wrong order.
    content[0] = 'a';
    std::ofstream(file, std::ios::binary) << content;
    auto out = run({"ssh", "put", file.string(), "web:/tmp/up.bin"});
    EXPECT_EQ(out.status.code, 0) << out.err;
    auto reqs = handler_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The size is announced in the request itself, before any of the bytes go up.
    EXPECT_EQ(std::get<op::SshPut>(reqs[0].op).size, 300'000u);
    auto cf = handler_->client_frames();
    // The 300,000 bytes take two data frames, and the eof makes the third.
    ASSERT_EQ(cf.size(), 3u);
    std::string got;
    for (int i = 0; i < 2; ++i) {
        auto bytes = core::base64_decode(std::get<client_frame::Data>(cf[static_cast<std::size_t>(i)]).b64);
        got.append(bytes->begin(), bytes->end());
    }
    EXPECT_EQ(got, content);
    EXPECT_TRUE(std::holds_alternative<client_frame::Eof>(cf[2]));

    auto folder = run({"ssh", "put", root_.string(), "web:/tmp/"});
    EXPECT_EQ(folder.status.code, 2);
    EXPECT_EQ(folder.err, "kelmo: " + root_.string() + " is a folder; tar it first, then put the archive\n");
    // Still just the request of the first upload: the folder was refused before a request for it
    // reached the handler.
    EXPECT_EQ(handler_->requests().size(), 1u);
}

// A file that shrinks or grows between the announcement and its read goes
// without its end frame: the app keeps nothing, the host its old file.
TEST_F(ConsoleServer, AnUploadWhoseFileChangesSendsNoEnd) {
    const auto file = root_ / "moving.bin";
    // One size below the 300,000 announced and one above.
    for (const std::size_t now : {std::size_t(1000), std::size_t(600'000)}) {
        SCOPED_TRACE(now);
        // Written anew in each round, as the script of the round before left the file at another
        // size.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(300'000, 'x');
        // now is copied into the script, while file is held by reference and outlives both rounds.
        serve_again([&, now](const Request&) {
            std::filesystem::resize_file(file, now);  // after the console announced 300,000
            return frames({frame::Ready{}, frame::Exit{0}});
        });
        auto out = run({"ssh", "put", file.string(), "web:/tmp/up.bin"});
        // The console fails by its own judgement here: the exit frame in the script says 0.
        EXPECT_EQ(out.status.code, 1) << out.err;
        EXPECT_NE(out.err.find(file.string() + " changed while it was read (" + std::to_string(now) +
                               " bytes, 300000 announced); nothing was written"),
                  std::string::npos)
            << out.err;
        // Data frames may well have gone up by then. What has to be missing is the eof, as that
        // alone marks an upload as complete.
        for (const auto& f : handler_->client_frames()) EXPECT_FALSE(std::holds_alternative<client_frame::Eof>(f));
    }
    // A file that says another size than it reads, but did not change (a /proc or sysfs file), goes as read.
    serve_again([](const Request&) { return frames({frame::Ready{}, frame::Exit{0}}); });
    // Files in /proc give 0 as their size and still have content, so a difference between the size
    // and the bytes read isn't enough to call a file changed.
    auto out = run({"ssh", "put", "/proc/self/status", "web:/tmp/status"});
    EXPECT_EQ(out.status.code, 0) << out.err;
    ASSERT_FALSE(handler_->client_frames().empty());
    EXPECT_TRUE(std::holds_alternative<client_frame::Eof>(handler_->client_frames().back()));
}

TEST_F(ConsoleServer, DownloadGoesThroughTheTemporaryFile) {
    serve([](const Request& r) {
        if (std::get<op::SshGet>(r.op).host == "bad")
            return frames({frame::Data{core::base64_encode("part")}, frame::Error{ErrorCode::Failed, "gone"}});
        return frames({frame::Data{core::base64_encode("line 1\n")}, frame::Data{core::base64_encode("line 2\n")},
                       frame::Exit{0}});
    });
    // The older file has to be replaced as a whole, not added to.
    std::ofstream(root_ / "app.log") << "old";
    auto out = run({"--json", "ssh", "get", "web:/var/log/app.log", "."});
    EXPECT_EQ(out.status.code, 0) << out.err;
    std::ifstream in(root_ / "app.log");
    std::string body((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(body, "line 1\nline 2\n");
    // The temporary name has .kelmo-part in place of the extension: app.log gives app.kelmo-part,
    // and h.txt gives h.kelmo-part.
    EXPECT_FALSE(fs::exists(root_ / "app.kelmo-part"));
    // The two pieces of 7 bytes each make 14. The target was a folder, so the path ends in the
    // name of the remote file.
    EXPECT_EQ(out.out, "{\n  \"bytes\": 14,\n  \"path\": \"./app.log\"\n}\n");
    auto to_stdout = run({"ssh", "get", "web:/etc/hosts", "-"});
    EXPECT_EQ(to_stdout.out, "line 1\nline 2\n");
    // The error comes after a first piece of data, so there may already be a temporary file to
    // remove. The target didn't exist before and must not appear.
    auto bad = run({"ssh", "get", "bad:/etc/hosts", "h.txt"});
    EXPECT_EQ(bad.status.code, 1);
    EXPECT_FALSE(fs::exists(root_ / "h.kelmo-part"));
    EXPECT_FALSE(fs::exists(root_ / "h.txt"));
}

// A peer that answers every request with these raw lines and then closes,
// as a broken or hostile desktop program could.
class RawPeer {
public:
    RawPeer(const std::string& pipe, std::vector<std::string> lines) {
        auto bound = platform::AgentListener::bind(pipe);
        EXPECT_TRUE(bound.ok()) << bound.error().chain();
        // The thread and this object share the listener, so the destructor can shut down the same
        // one the thread is waiting on.
        listener_ = std::make_shared<platform::AgentListener>(std::move(*bound));
        thread_ = std::thread([listener = listener_, lines = std::move(lines)] {
            for (;;) {
                // Fails once the destructor has shut the listener down, which is the only way out
                // of this loop.
                auto conn = listener->accept();
                if (!conn) return;
                LineReader reader(conn->get(), kMaxLineBytes);
                // The content doesn't matter, but the request is read first so that it isn't left
                // unread in the socket when the connection closes.
                std::string request;
                (void)reader.read_line(request);
                // The connection closes at the end of the round, so the console meets the end of
                // the stream right after the last line.
                for (const auto& l : lines) (void)platform::write_all(conn->get(), l);
            }
        });
    }
    // The shutdown has to come first: it wakes the thread from accept, and join would otherwise
    // wait without end.
    ~RawPeer() {
        listener_->shutdown();
        thread_.join();
    }

private:
    std::shared_ptr<platform::AgentListener> listener_;
    std::thread thread_;
};

// Only Kelmo's "error" removes the part file of a download that ended early:
// a broken link or a reply the console cannot read leaves what arrived in it.
TEST_F(ConsoleServer, ADownloadEndedEarlyKeepsItsPartialFileUnlessKelmoRefused) {
    const std::string data = encode_frame(frame::Data{core::base64_encode("part")});
    // err is looked for anywhere in what the console prints, and kept tells whether the part file
    // has to be there afterwards.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string err;
        bool kept;
    };
    // Each row starts with a good data frame, so there is something in the part file when the
    // connection goes wrong.
    const Case cases[] = {
        {"an undecodable frame", {data, "{\"t\":\"nope\"}\n"}, "unknown variant `nope`", true},
        {"a payload that is not base64", {data, "{\"t\":\"data\",\"b64\":\"%%%\"}\n"}, "kelmo: ", true},
        {"the end of the stream", {data}, "kelmo: Kelmo closed the connection\n", true},
        {"an error frame", {data, encode_frame(frame::Error{ErrorCode::Failed, "gone"})}, "kelmo: gone\n", false},
        {"a line over the link's limit", {data, std::string(kMaxLineBytes + 1, 'x')}, "Kelmo sent a line longer than",
         true},
    };
    const fs::path part = root_ / "h.kelmo-part";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that keep the part file leave it behind, and it must not be taken for that of the
        // next row.
        fs::remove(part);
        // Lives for one round only; its end frees the pipe name for the next row's peer.
        RawPeer peer(pipe_, c.lines);
        std::ofstream(root_ / "h.txt") << "kept";
        auto got = run({"ssh", "get", "web:/etc/hosts", "h.txt"});
        EXPECT_EQ(got.status.code, 1);
        EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
        ASSERT_EQ(fs::exists(part), c.kept);
        if (c.kept) {
            std::ifstream held(part);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(held)), {}), "part") << "what arrived stays";
        }
        std::ifstream in(root_ / "h.txt");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "kept") << "the target is never touched";
    }
}

// A download's data lines are read past their head and decoded where they
// lie: lines of one length after another, a shorter and a longer one, and
// the forms a JSON writer may give the same frame all write their bytes.
TEST_F(ConsoleServer, DataLinesOfEveryFormWriteTheirBytes) {
    // Values that go up by 31 and wrap around at 256, starting at seed: seed 1 gives 1, 32, 63 and
    // so on. Bytes that are lost, doubled or shifted then show in the comparison.
    const auto bytes_of = [](std::size_t n, char seed) {
        std::string s(n, seed);
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + std::size_t(seed));
        return s;
    };
    std::string body;
    std::vector<std::string> lines;
    // Two equal lengths in a row, then one of 5 bytes, then back to the long one and on to the
    // longest. Anything carried over from one line to the next, be it a length or old bytes, would
    // spoil the copy.
    for (const std::size_t n : {262'144u, 262'144u, 5u, 262'144u, 300'000u, 262'144u}) {
        // The number of lines so far is the seed, so chunks of equal length still differ in
        // content.
        const std::string chunk = bytes_of(n, static_cast<char>(lines.size()));
        body += chunk;
        lines.push_back(encode_frame(frame::Data{core::base64_encode(chunk)}));
    }
    // Three spellings of a frame with the bytes "hi": the padding sign written as an escape, the
    // members in the other order, and an extra member of an unknown name.
    for (const std::string& other : {std::string(R"({"t":"data","b64":"aGk\u003d"})"),
                                     std::string(R"({"b64":"aGk=","t":"data"})"),
                                     std::string(R"({"t":"data","b64":"aGk=","more":[1]})")}) {
        lines.push_back(other + "\n");
        body += "hi";
    }
    // A plain line after the unusual ones shows that reading goes on as usual.
    lines.push_back(encode_frame(frame::Data{core::base64_encode("end")}));
    body += "end";
    lines.push_back(encode_frame(frame::Exit{0}));
    RawPeer peer(pipe_, lines);
    auto got = run({"ssh", "get", "web:/srv/data.bin", "data.bin"});
    EXPECT_EQ(got.status.code, 0) << got.err;
    std::ifstream in(root_ / "data.bin", std::ios::binary);
    // Compared inside EXPECT_TRUE, because a failed EXPECT_EQ would print more than a megabyte
    // twice.
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == body) << "the copy differs";
}

// Sends the first bytes of a download, then holds the request open until the
// client goes (which it notes) or the test lets it end.
class HoldingHandler : public AgentRequestHandler {
public:
    explicit HoldingHandler(std::size_t bytes) : bytes_(bytes) {}
    core::Task<> handle(Request, AgentSession session) override {
        // Pieces of at most 65,536 bytes: 300,000 makes four full ones and a last one of 37,856.
        // With 0 bytes the loop sends nothing.
        for (std::size_t at = 0; at < bytes_; at += 65536)
            session.send_frame(frame::Data{core::base64_encode(std::string(std::min<std::size_t>(65536, bytes_ - at), 'd'))});
        // Set after the last piece was given to the session, so that the test doesn't send its
        // signal before that.
        sent = true;
        while (!session.client_gone() && !finish) co_await core::sleep_for(std::chrono::milliseconds(10));
        // The loop ends for either of two reasons, and this records whether the client had gone.
        // Only a finish set by the test sends the exit frame that lets the console complete the
        // download.
        client_left = session.client_gone();
        if (finish) session.send_frame(frame::Exit{0});
    }
    // Atomic because the test and the handler use them at the same time: the test sets finish, the
    // handler the other two.
    std::atomic<bool> sent{false}, finish{false}, client_left{false};

private:
    std::size_t bytes_;
};

// Ctrl+C, a kill or a closed terminal end a download at once: the part file
// goes, the target is untouched, and the console dies of the signal as it
// always did, so its caller sees 130, 143 or 129. Under nohup a hangup changes
// nothing.
TEST_F(ConsoleServer, ASignalEndsADownloadWithoutItsPartialFile) {
    const struct {
        const char* what;
        int signal;
        std::size_t bytes;
        bool ignored;
    } cases[] = {
        {"SIGINT before any data", SIGINT, 0, false},
        {"SIGINT", SIGINT, 300'000, false},
        {"SIGTERM", SIGTERM, 300'000, false},
        {"SIGHUP", SIGHUP, 300'000, false},
        {"SIGHUP under nohup", SIGHUP, 300'000, true},
    };
    // A child keeps the ignored signals of its parent through exec, so this stands before the
    // first spawn and lasts for all the rows.
    kelmo::test::DefaultSignals defaults;
    const fs::path part = root_ / "h.kelmo-part";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server of the round before has to give up the pipe name first.
        server_.reset();
        auto handler = std::make_shared<HoldingHandler>(c.bytes);
        auto started = start_agent_server(pipe_, handler);
        ASSERT_TRUE(started.ok()) << started.error().chain();
        server_ = std::make_unique<AgentServer>(std::move(*started));
        std::ofstream(root_ / "h.txt") << "kept";
        platform::ProcessSpec spec;
        spec.argv = {kCli, "ssh", "get", "web:/etc/hosts", "h.txt"};
        // The shell ignores the hangup and then turns into the console by exec. An ignored signal
        // stays ignored across exec and the pid stays the same, so the kill below reaches the
        // console itself. The old argv follows the script, so its first entry becomes $0 and the
        // rest become "$@".
        if (c.ignored) spec.argv.insert(spec.argv.begin(), {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\""});
        spec.cwd = root_;
        spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", data_.string()},
                    {"KELMO_APP", "/nonexistent"}, {"CLAUDECODE", ""}, {"CLAUDE_CODE_ENTRYPOINT", ""},
                    {"CODEX_THREAD_ID", ""}};
        spec.pipe_stdin = spec.pipe_stdout = spec.pipe_stderr = false;
        auto child = platform::Child::spawn(spec);
        ASSERT_TRUE(child.ok());
        // The data so far is in the part file (all but what the console still buffers).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::error_code ec;
        // Up to 8,192 bytes may still be missing from the file: of 300,000 sent, 291,808 on disk
        // are enough. With 0 bytes it is enough that the file exists. The forms with an error code
        // don't throw while it isn't there yet.
        while (!(handler->sent && fs::exists(part, ec) && fs::file_size(part, ec) + 8192 >= c.bytes) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fs::exists(part)) << "the download did not start";
        ASSERT_EQ(::kill(child->pid(), c.signal), 0);
        if (c.ignored) {
            // Set only after the signal was sent, so the download was still open when the hangup
            // came. A console that died of it couldn't give the exit code 0 below.
            handler->finish = true;
            const auto status = child->wait();
            EXPECT_EQ(status.code, 0);
            std::ifstream in(root_ / "h.txt");
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), std::string(c.bytes, 'd'));
        } else {
            const auto status = child->wait();
            // Checks for a death by the signal itself, which a shell reports as 128 plus its
            // number. An ordinary exit with such a code wouldn't pass, and its code is printed
            // then.
            EXPECT_EQ(status.signal, c.signal) << "exit code " << status.code.value_or(-1);
            std::ifstream in(root_ / "h.txt");
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "kept") << "the target is never touched";
            // Up to 30 seconds, in steps of 10 ms: the server has to notice the closed connection
            // first, and the handler looks for that only between its own sleeps.
            for (int i = 0; i < 3000 && !handler->client_left; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(handler->client_left) << "Kelmo saw the console go";
        }
        // Holds for every row: after a signal the part file is removed, and after a completed
        // download it is no longer there either.
        EXPECT_FALSE(fs::exists(part));
    }
}

TEST_F(ConsoleServer, ARequestTooLargeForTheLinkIsRefusedBeforeConnecting) {
    serve([](const Request&) { return frames({frame::Exit{0}}); });
    // Control characters take six bytes each in the line: 6 MiB of them is over the limit.
    auto manifest = root_ / "big.yaml";
    // These 6,291,456 bytes would take 37,748,736 in the line, while the limit named in the
    // message is 33,554,432.
    std::ofstream(manifest) << std::string(6u << 20, '\x01');
    auto apply = run({"kube", "apply", "-f", manifest.string()});
    EXPECT_EQ(apply.status.code, 2);
    // A search from the back that starts at position 0 can match only at the beginning, so this
    // checks for a prefix.
    EXPECT_EQ(apply.err.rfind("kelmo: The request is too large: ", 0), 0u) << apply.err;
    EXPECT_NE(apply.err.find("where Kelmo takes 33554432."), std::string::npos) << apply.err;
    // Base64 turns every 3 bytes into 4 characters, so 25 MiB become 34,952,536 and pass the
    // limit. For ssh run this is a refusal, while the kube exec below sends its input as a stream.
    auto run_input = run({"ssh", "run", "-i", "web", "--", "cat"}, std::string(25u << 20, 'x'));
    EXPECT_EQ(run_input.status.code, 2) << run_input.err;
    EXPECT_TRUE(handler_->requests().empty());

    // A command's input that does not fit goes after "ready" instead, whole and in order.
    serve_again([](const Request&) { return frames({frame::Ready{}, frame::Exit{0}}); });
    // The values stay between 0 and 127, as the console takes only valid UTF-8 from standard
    // input. The pattern of steps of 7 shows pieces that are lost or out of order.
    std::string input(25u << 20, '\0');
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>((i * 7) % 128);
    auto exec = run({"kube", "exec", "-i", "web-1", "--", "cat"}, input);
    EXPECT_EQ(exec.status.code, 0) << exec.err;
    auto reqs = handler_->requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& sent = std::get<op::KubeExec>(reqs[0].op);
    // The request has just one of the two members: without stdin_b64 the size announces that the
    // input follows.
    EXPECT_FALSE(sent.stdin_b64);
    EXPECT_EQ(sent.stdin_size, input.size());
    std::string streamed;
    // The eof at the end isn't a Data frame and is passed over here; it is checked on its own
    // below.
    for (const auto& f : handler_->client_frames())
        if (const auto* d = std::get_if<client_frame::Data>(&f)) {
            auto bytes = core::base64_decode(d->b64);
            ASSERT_TRUE(bytes);
            streamed.append(bytes->begin(), bytes->end());
        }
    // A failed check prints the length alone and not 25 MiB of input.
    EXPECT_TRUE(streamed == input) << streamed.size() << " bytes streamed";
    EXPECT_TRUE(std::holds_alternative<client_frame::Eof>(handler_->client_frames().back()));
}

TEST_F(ConsoleServer, ServerRefusals) {
    serve([](const Request&) { return frames({frame::Result{nullptr, std::nullopt}, frame::Exit{3}}); });
    // A request of another version gets one error line, after which the server closes the
    // connection.
    auto v2 = raw_exchange(R"({"v":2,"caller":{"id":"a","name":"b","pid":1},"op":"status"})" "\n");
    ASSERT_EQ(v2.size(), 1u);
    EXPECT_EQ(v2[0], encode_frame(error_frame(ErrorCode::Usage, version_message(2))));
    auto unknown = raw_exchange(R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"kube_top"})" "\n");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_NE(unknown[0].find(R"("code":"usage","message":"Kelmo didn't understand the request: unknown variant `kube_top`, expected one of `status`)"),
              std::string::npos)
        << unknown[0];
    // Valid JSON, but not an object: it is refused for its type and not as a syntax error.
    auto array = raw_exchange("[1]\n");
    ASSERT_EQ(array.size(), 1u);
    EXPECT_NE(array[0].find("invalid type"), std::string::npos);
    // The handling's own terminal frame ends the stream: no extra exit 0.
    auto served = raw_exchange(R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"status"})" "\r\n");
    // The request ended in \r\n, which is accepted as the end of a line too.
    EXPECT_EQ(served, (std::vector<std::string>{"{\"t\":\"result\",\"data\":null}\n", "{\"t\":\"exit\",\"code\":3}\n"}));
    // A connection that closes without a request gets no answer at all, not even an error.
    EXPECT_TRUE(raw_exchange("").empty());
    // Of all the exchanges above, only the valid status request got as far as the handler.
    EXPECT_EQ(handler_->requests().size(), 1u);
}

TEST_F(ConsoleServer, HandlingWithoutTerminalFrameEndsWithExitZero) {
    serve([](const Request&) { return frames({frame::Out{1, ""}}); });
    auto lines = raw_exchange(R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"status"})" "\n");
    // The script's frame is passed on first, and the server then adds the exit itself, so the
    // client still learns that the reply is complete.
    EXPECT_EQ(lines, (std::vector<std::string>{"{\"t\":\"out\",\"fd\":1,\"b64\":\"\"}\n", "{\"t\":\"exit\",\"code\":0}\n"}));
}

TEST_F(ConsoleServer, OversizedRequestLineIsRefused) {
    serve([](const Request&) { return frames({frame::Exit{0}}); });
    const std::string request = R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"status"})";
    // Spaces after the JSON fill the line up so that request, padding and newline come to exactly
    // kMaxLineBytes. The newline therefore counts towards the limit.
    std::string line = request + std::string(kMaxLineBytes - request.size() - 1, ' ') + "\n";
    ASSERT_EQ(line.size(), kMaxLineBytes);
    auto fits = raw_exchange(line);
    EXPECT_EQ(fits, (std::vector<std::string>{"{\"t\":\"exit\",\"code\":0}\n"}));
    // A space in front leaves the JSON valid, so the one byte too many is the only reason for the
    // refusal.
    line.insert(line.begin(), ' ');
    auto too_big = raw_exchange(line);
    ASSERT_EQ(too_big.size(), 1u);
    EXPECT_EQ(too_big[0], encode_frame(error_frame(ErrorCode::Usage, "The request is too large.")));
}

TEST_F(ConsoleServer, SecondServerOfTheSameNameIsRefused) {
    serve([](const Request&) { return frames({}); });
    // server_ still holds the first server, so the name is taken.
    auto second = start_agent_server(pipe_, handler_);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().chain(), "another copy of Kelmo is already serving " + pipe_);
}

TEST_F(ConsoleServer, PeerOfAnotherUserIsDenied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
    serve([](const Request&) { return frames({frame::Exit{0}}); });
    // Let the other user reach the socket, so that the server's own check decides.
    ::chmod(root_.c_str(), 0755);
    ::chmod(runtime_.c_str(), 0755);
    ::chmod((runtime_ / "kelmo").c_str(), 0755);
    // Connecting to a socket file needs write permission on it as well as a way through its
    // folders, so its mode is opened along with theirs.
    auto path = platform::agent_socket_path(pipe_);
    ASSERT_TRUE(path.ok());
    ::chmod((runtime_ / "kelmo").c_str(), 0755);
    ::chmod(path->c_str(), 0777);
    // The child is a process of its own, so what it reads from the server comes back to the test
    // through this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The child leaves with _exit on every path. That skips destructors and exit handlers, so the
    // server and the folders are left to the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        // The group has to change first, as the process may no longer do so once it has given up
        // root. The exit codes 3 and 4 tell a failed change of user from a failed connect.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr starts out as zeros and the last byte is never written, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, path->c_str(), sizeof addr.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
        const std::string req = R"({"v":1,"caller":{"id":"a","name":"b","pid":1},"op":"status"})" "\n";
        // The server may refuse and close before the request arrives: no SIGPIPE for that.
        (void)!::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[4096];
        ssize_t n, total = 0;
        while ((n = ::read(fd, buf + total, sizeof buf - static_cast<std::size_t>(total))) > 0) total += n;
        (void)!::write(report[1], buf, static_cast<std::size_t>(total));
        ::_exit(0);
    }
    ::close(report[1]);
    // Reading ends only when every write end of the pipe is closed, which is why the parent closed
    // its own copy just before.
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(report[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A 0 means that the child did connect, so the answer below comes from the server's own check
    // and not from file permissions.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, "{\"t\":\"error\",\"code\":\"denied\",\"message\":\"Kelmo only answers its own user's processes.\"}\n");
    EXPECT_TRUE(handler_->requests().empty());

    // The console of another user whose long request meets the closed socket
    // reports the server's answer, not its own failed send.
    const auto manifest = root_ / "big.yaml";
    // 4 MiB in a comment line: long enough that it can't be sent in one go, yet below the size
    // that the console refuses by itself.
    std::ofstream(manifest) << "kind: ConfigMap\n# " << std::string(4u << 20, 'a') << "\n";
    ::chmod(manifest.c_str(), 0644);
    // The other user's own private socket folder, holding a link to ours.
    const auto other_runtime = root_ / "other-run";
    fs::create_directories(other_runtime / "kelmo");
    ::chown(other_runtime.c_str(), 65534, 65534);
    ::chown((other_runtime / "kelmo").c_str(), 65534, 65534);
    ::chmod((other_runtime / "kelmo").c_str(), 0700);
    // A hard link is a second name for the same socket, so the console connects through its own
    // private folder and still reaches this test's server. Both folders lie under root_, hence on
    // one file system, as a hard link requires.
    ASSERT_EQ(::link(path->c_str(), (other_runtime / "kelmo" / pipe_).c_str()), 0) << std::strerror(errno);
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t console = ::fork();
    if (console == 0) {
        ::close(err[0]);
        ::dup2(err[1], 2);
        // The codes 98 and 99 mark a failure before the console ran, so they can't be mistaken for
        // one of its exit codes.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        // Kept in named strings, because envp below only points at their characters and these must
        // last until execve.
        const std::string runtime = "XDG_RUNTIME_DIR=" + other_runtime.string(), data = "KELMO_DATA_DIR=" + data_.string();
        // This is the whole environment of the console; nothing of the test's own reaches it.
        char* envp[] = {const_cast<char*>(runtime.c_str()), const_cast<char*>(data.c_str()),
                        const_cast<char*>("KELMO_APP=/nonexistent"), nullptr};
        char* argv[] = {const_cast<char*>(kCli.c_str()), const_cast<char*>("kube"), const_cast<char*>("apply"),
                        const_cast<char*>("-f"), const_cast<char*>(manifest.c_str()), nullptr};
        ::execve(kCli.c_str(), argv, envp);
        ::_exit(98);
    }
    ::close(err[1]);
    std::string printed;
    while ((n = ::read(err[0], buf, sizeof buf)) > 0) printed.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
    ::waitpid(console, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // 3 is the exit code for "denied", so the console did read the server's error frame.
    EXPECT_EQ(WEXITSTATUS(status), 3) << printed;
    EXPECT_EQ(printed, "kelmo: Kelmo only answers its own user's processes.\n");
}

TEST_F(ConsoleServer, NoServerAndAMissingDesktopProgram) {
    // There is no serve in this test, so nothing listens on the pipe. The console then tries to
    // start KELMO_APP, which run points at a path that doesn't exist.
    auto out = run({"status"});
    // The same exit code as for an "unavailable" error from the server.
    EXPECT_EQ(out.status.code, 4);
    EXPECT_EQ(out.err, "kelmo: starting Kelmo\xE2\x80\xA6\nkelmo: couldn't start /nonexistent: No such file or directory (os error 2)\n");
    EXPECT_EQ(out.out, "");
}

TEST_F(ConsoleServer, StartedDesktopProgramGetsNoStartupOverrides) {
    // A stand-in desktop program that records its environment; the test
    // starts serving once it has run, and the waiting console connects.
    const auto script = root_ / "fake-kelmo";
    const auto record = root_ / "env.txt";
    {
        // Closed at the end of this block, since the system may refuse to execute a file that is
        // still open for writing.
        std::ofstream out(script);
        // The environment goes to a .tmp file that is then renamed, so once env.txt exists it is
        // complete and can be read straight away.
        out << "#!/bin/sh\nenv > " << record.string() << ".tmp && mv " << record.string() << ".tmp "
            << record.string() << "\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    platform::ProcessSpec spec;
    spec.argv = {kCli, "status"};
    spec.cwd = root_;
    spec.pipe_stdin = false;
    // KELMO_KA, KELMO_KC_RUN and KELMO_CONTEXT must not reach the started program, while
    // KELMO_DATA_DIR and KELMO_LOG must.
    spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", data_.string()},
                {"KELMO_APP", script.string()},        {"KELMO_KA", "scale"},
                {"KELMO_KC_RUN", "rm -rf ~"},          {"KELMO_CONTEXT", "prod"},
                {"KELMO_LOG", "debug"}};
    auto child = platform::Child::spawn(spec);
    ASSERT_TRUE(child.ok());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The console is killed and waited for before FAIL leaves the test, so that no process is left
    // behind.
    if (!fs::exists(record)) {
        ::kill(child->pid(), SIGKILL);
        (void)child->wait();
        FAIL() << "the console never started the desktop program";
    }
    // Started only now: the console found no server at first, and ends with 0 only if it kept
    // trying until this one was up.
    serve([](const Request&) { return frames({frame::Exit{0}}); });
    EXPECT_EQ(child->wait().code, 0);
    std::ifstream in(record);
    std::string env((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(env.find("KELMO_DATA_DIR="), std::string::npos) << env;
    EXPECT_NE(env.find("KELMO_LOG=debug"), std::string::npos);
    // Searches for the bare name, so the variable must be absent altogether and not merely empty.
    EXPECT_EQ(env.find("KELMO_KA"), std::string::npos);
    EXPECT_EQ(env.find("KELMO_KC_RUN"), std::string::npos);
    EXPECT_EQ(env.find("KELMO_CONTEXT"), std::string::npos);
}

TEST_F(ConsoleServer, LocalInputsAreCheckedBeforeConnecting) {
    serve([](const Request& r) {
        // A download gets a Ready here, which belongs to uploads; the last check of this test
        // needs that.
        if (std::holds_alternative<op::SshGet>(r.op)) return frames({frame::Ready{}, frame::Exit{0}});
        return frames({frame::Exit{0}});
    });
    std::ofstream(root_ / "bad.yaml", std::ios::binary) << "a: \xff\n";
    auto bad = run({"kube", "apply", "-f", "bad.yaml"});
    EXPECT_EQ(bad.status.code, 2);
    EXPECT_EQ(bad.err, "kelmo: bad.yaml isn't text\n");
    auto missing = run({"kube", "apply", "-f", "nope.yaml"});
    // A file named in the arguments that can't be read counts as wrong usage, exit code 2. Bad
    // standard input further down gives 1.
    EXPECT_EQ(missing.status.code, 2);
    EXPECT_EQ(missing.err, "kelmo: nope.yaml: No such file or directory (os error 2)\n");
    fs::create_directory(root_ / "folder.yaml");
    auto folder = run({"kube", "apply", "-f", "folder.yaml"});
    EXPECT_EQ(folder.status.code, 2) << "a folder is a usage error, not a crash";
    EXPECT_EQ(folder.err, "kelmo: folder.yaml: Is a directory (os error 21)\n");
    // Standard input is text for a manifest and for a command's input alike;
    // bytes of any kind go up as a file.
    const std::vector<std::vector<std::string>> text_readers = {
        {"kube", "apply", "-f", "-"},
        {"ssh", "run", "-i", "web", "--", "cat"},
        {"kube", "exec", "-i", "web-1", "--", "cat"},
    };
    for (const auto& args : text_readers) {
        // A byte that never occurs in UTF-8, a two-byte character cut off after its first byte,
        // and a surrogate written as three bytes.
        for (const std::string& input : {std::string("a: \xff\n"), std::string("\xc3"), std::string("\xed\xa0\x80")}) {
            SCOPED_TRACE(args[0] + " " + args[1] + " <" + std::to_string(input.size()) + " bytes>");
            auto refused = run(args, input);
            EXPECT_EQ(refused.status.code, 1);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, "kelmo: reading stdin: stream did not contain valid UTF-8\n");
        }
    }
    // None of the refused inputs reached the handler, so the requests below are counted from 0.
    EXPECT_TRUE(handler_->requests().empty());

    EXPECT_EQ(run({"kube", "apply", "-f", "-"}, "kind: ConfigMap\n").status.code, 0);
    EXPECT_EQ(run({"ssh", "run", "-i", "web", "--", "cat"}, "").status.code, 0);
    // The length is given because the text starts with a null byte, which would otherwise end it
    // at once. A null byte is valid UTF-8 and is let through.
    EXPECT_EQ(run({"ssh", "run", "-i", "web", "--", "cat"}, std::string("\x00h\xc3\xa9", 4)).status.code, 0);
    auto reqs = handler_->requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(std::get<op::KubeApply>(reqs[0].op).manifest, "kind: ConfigMap\n");
    // Empty input is sent as an empty string and not left out; a missing member would not compare
    // equal to "".
    EXPECT_EQ(std::get<op::SshRun>(reqs[1].op).stdin_b64, "");
    EXPECT_EQ(std::get<op::SshRun>(reqs[2].op).stdin_b64, core::base64_encode(std::string("\x00h\xc3\xa9", 4)));

    auto ready = run({"ssh", "get", "web:/x", "-"});
    EXPECT_EQ(ready.status.code, 1);
    EXPECT_EQ(ready.err, "kelmo: Kelmo asked for an upload nobody started\n");
}

TEST_F(ConsoleServer, ConcurrentClientsGetTheirOwnFrames) {
    serve([](const Request& r) {
        const auto& host = std::get<op::SshRun>(r.op).host;
        std::vector<Frame> out;
        // Each piece carries the host name and a running number, so a frame that went to the wrong
        // client or out of order shows in the output.
        for (int i = 0; i < 50; ++i) out.push_back(frame::Out{1, core::base64_encode(host + std::to_string(i) + ",")});
        out.push_back(frame::Exit{0});
        return out;
    });
    // All three are started before any output is read, so their connections can be open at the
    // same time.
    std::vector<platform::Child> children;
    for (const char* host : {"a", "b", "c"}) {
        platform::ProcessSpec spec;
        spec.argv = {kCli, "ssh", "run", host, "--", "x"};
        spec.pipe_stdin = false;
        spec.pipe_stderr = false;
        spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", data_.string()},
                    {"KELMO_APP", "/nonexistent"}};
        auto c = platform::Child::spawn(spec);
        ASSERT_TRUE(c.ok());
        children.push_back(std::move(*c));
    }
    const char* hosts[] = {"a", "b", "c"};
    // The children are read one after another. The output of each is only 190 bytes, which fits in
    // a pipe, so none of them is blocked until its turn comes.
    for (std::size_t k = 0; k < children.size(); ++k) {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(children[k].stdout_fd(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        std::string want;
        for (int i = 0; i < 50; ++i) want += hosts[k] + std::to_string(i) + ",";
        EXPECT_EQ(out, want);
        EXPECT_EQ(children[k].wait().code, 0);
    }
}

}  // namespace
}  // namespace kelmo::cli
