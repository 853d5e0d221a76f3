// File prompts: what goes to the desktop portal and zenity, and how their
// answers become results (cancel is no error). No dialog is ever opened.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/file_prompt.h"
#include "platform/file_prompt_formats.h"

namespace kelmo::platform {
namespace {

using Paths = std::vector<std::filesystem::path>;

// The builders are pure: they turn a request into a method name, a title and an option map, so the
// test can compare values without any bus. The second argument is the caller's token and has to
// come back unchanged as handle_token.
TEST(FilePrompt, PortalCalls) {
    auto open = portal_open_call({.title = "Upload files",
                                  .accept_label = "Upload",
                                  .multiple = true,
                                  .folder = std::filesystem::path("/home/u/é dir")},
                                 "kelmo_1_7");
    EXPECT_EQ(open.method, "OpenFile");
    EXPECT_EQ(open.title, "Upload files");
    EXPECT_EQ(open.options["handle_token"].toString(), "kelmo_1_7");
    EXPECT_EQ(open.options["accept_label"].toString(), "Upload");
    EXPECT_TRUE(open.options["multiple"].toBool());
    // A flag left at its default is missing from the map, not sent as false, which is why the test
    // asks contains() here and not toBool().
    EXPECT_FALSE(open.options.contains("directory"));
    // Folders go as bytes with the trailing NUL (D-Bus "ay").
    EXPECT_EQ(open.options["current_folder"].toByteArray(), QByteArray("/home/u/\xC3\xA9 dir\0", 15));

    // With just directories set, the empty accept label, the false multiple flag and the unset
    // folder leave no keys behind.
    auto bare = portal_open_call({.directories = true}, "t");
    EXPECT_FALSE(bare.options.contains("accept_label"));
    EXPECT_FALSE(bare.options.contains("multiple"));
    EXPECT_FALSE(bare.options.contains("current_folder"));
    EXPECT_TRUE(bare.options["directory"].toBool());

    auto save = portal_save_call({.title = "Save log", .folder = std::filesystem::path("/tmp"), .suggested_name = "pod.log"}, "t");
    EXPECT_EQ(save.method, "SaveFile");
    EXPECT_EQ(save.options["current_name"].toString(), "pod.log");
    // The explicit length 5 counts the four characters of /tmp plus the NUL. Without a length
    // QByteArray would stop at the NUL, and the comparison would miss the terminator.
    EXPECT_EQ(save.options["current_folder"].toByteArray(), QByteArray("/tmp\0", 5));

    // The path is built from the bus name and the token: ":1.42" loses its colon and its dot
    // becomes an underscore, giving 1_42, and the token is the last element.
    EXPECT_EQ(portal_request_path(":1.42", "kelmo_3_9"), "/org/freedesktop/portal/desktop/request/1_42/kelmo_3_9");
}

TEST(FilePrompt, PortalResponses) {
    // Response 0 means the user chose. The file URIs are percent-decoded, so a%20b.txt becomes "a
    // b.txt". The https entry is dropped without failing the rest, and the order is kept.
    auto chosen = decode_portal_open(0, {"file:///tmp/a%20b.txt", "https://example.com/x", "file:///tmp/c"});
    ASSERT_TRUE(chosen && *chosen);
    EXPECT_EQ(**chosen, (Paths{"/tmp/a b.txt", "/tmp/c"}));
    // The result has two layers: the outer one says whether the dialog worked, the inner optional
    // whether something was chosen. Code 1 is a cancel, so the outer layer holds and the inner one
    // is empty.
    auto cancelled = decode_portal_open(1, {});
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
    // Code 2 is neither a choice nor a cancel, so the outer layer itself is an error.
    EXPECT_FALSE(decode_portal_open(2, {}));
    EXPECT_FALSE(decode_portal_open(0, {"https://example.com/x"}));  // nothing local

    auto saved = decode_portal_save(0, {"file:///home/u/pod.log"});
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(**saved, "/home/u/pod.log");
    ASSERT_TRUE(decode_portal_save(1, {}));
    EXPECT_FALSE(*decode_portal_save(1, {}));
}

TEST(FilePrompt, ZenityCommandLines) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> want;
    };
    // A folder goes out as --filename with exactly one slash at its end: /srv/data gains one,
    // /srv/ keeps its own. A suggested name is appended to the folder, or stands alone when there
    // is none. The separator is set along with --multiple. Names are not quoted: "a; rm -rf
    // ~.yaml" stays inside a single argv element, where its semicolon and spaces mean nothing
    // special.
    const Case cases[] = {
        {zenity_open_argv({}), {"zenity", "--file-selection"}},
        {zenity_open_argv({.title = "Upload", .multiple = true, .folder = std::filesystem::path("/srv/data")}),
         {"zenity", "--file-selection", "--title=Upload", "--multiple", "--separator=\n", "--filename=/srv/data/"}},
        {zenity_open_argv({.directories = true, .folder = std::filesystem::path("/srv/")}),
         {"zenity", "--file-selection", "--directory", "--filename=/srv/"}},
        {zenity_save_argv({.folder = std::filesystem::path("/tmp"), .suggested_name = "a; rm -rf ~.yaml"}),
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--filename=/tmp/a; rm -rf ~.yaml"}},
        {zenity_save_argv({.title = "Save"}), {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save"}},
        // The button's word travels to zenity too, not only to the portal.
        {zenity_open_argv({.title = "Add a kubeconfig", .accept_label = "Add"}),
         {"zenity", "--file-selection", "--title=Add a kubeconfig", "--ok-label=Add"}},
        {zenity_save_argv({.title = "Save log", .accept_label = "Save", .suggested_name = "pod.log"}),
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save log", "--ok-label=Save",
          "--filename=pod.log"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.argv, c.want);
}

TEST(FilePrompt, ZenityOutputs) {
    // Paths are split at newlines, so the space in "/tmp/a b" survives, and the newline after the
    // last path adds no empty entry.
    auto two = decode_zenity_open(0, "/tmp/a b\n/tmp/c\n", "");
    ASSERT_TRUE(two && *two);
    EXPECT_EQ(**two, (Paths{"/tmp/a b", "/tmp/c"}));
    ASSERT_TRUE(decode_zenity_open(1, "", ""));
    EXPECT_FALSE(*decode_zenity_open(1, "", ""));
    // An exit code other than 0 and 1 is a failure. Its message takes the first line of stderr, so
    // "more" does not reach the user.
    auto failed = decode_zenity_open(5, "", "Gtk-WARNING: cannot open display\nmore\n");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "the file dialog failed: Gtk-WARNING: cannot open display");

    auto saved = decode_zenity_save(0, "/tmp/pod.log\n", "");
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(**saved, "/tmp/pod.log");
    EXPECT_FALSE(*decode_zenity_save(1, "", ""));
}

TEST(FilePrompt, FakeAnswersInOrderThenCancels) {
    // The fake hands out queued answers front to back and records each request. Two answers are
    // queued for three calls, so the third shows what an empty queue gives: a cancel, not an
    // error.
    FakeFilePrompter fake;
    fake.open_answers.push_back(std::optional(Paths{"/tmp/a"}));
    fake.open_answers.push_back(Error("the file dialog failed"));
    std::vector<OpenFileResult> got;
    for (int i = 0; i < 3; ++i)
        fake.open_files({.title = "t" + std::to_string(i)}, [&](OpenFileResult r) { got.push_back(std::move(r)); });
    // No event loop runs in this test, so three results at this point mean the fake calls back
    // before open_files returns. The ASSERT also guards the indexing below.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(**got[0], Paths{"/tmp/a"});
    EXPECT_FALSE(got[1]);
    ASSERT_TRUE(got[2]);
    EXPECT_FALSE(*got[2]);
    ASSERT_EQ(fake.open_requests.size(), 3u);
    EXPECT_EQ(fake.open_requests[2].title, "t2");

    // Three layers are checked here: saved is set once the callback ran, *saved holds when there
    // was no error, and **saved is empty because nothing was queued, which reads as a cancel.
    std::optional<SaveFileResult> saved;
    fake.save_file({.suggested_name = "x.yaml"}, [&](SaveFileResult r) { saved = std::move(r); });
    ASSERT_TRUE(saved && *saved);
    EXPECT_FALSE(**saved);
    EXPECT_EQ(fake.save_requests.at(0).suggested_name, "x.yaml");
}

}  // namespace
}  // namespace kelmo::platform

// The desktop prompter's own plumbing, with no session bus and a stand-in
// zenity on PATH that logs its arguments and answers like the real one.
namespace kelmo::platform {
namespace {

// Owns a temporary directory with an executable named zenity and changes the process environment
// for as long as it lives: PATH finds the script first, and the session bus address leads nowhere.
// The destructor puts the old values back and deletes the directory, so the object must outlive
// the dialog call and any look at the files the script wrote.
struct StandInZenity {
    std::filesystem::path dir;
    // Member initialisers run before the constructor body, so the old values are taken before
    // setenv replaces them. The null checks matter because a std::string must not be built from a
    // null pointer.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";

    explicit StandInZenity(const std::string& body) {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kelmo-zenity-XXXXXX";
        dir = mkdtemp(tmpl);
        auto script = dir / "zenity";
        // The script first writes its arguments, one per line, to zenity.args beside itself, then
        // runs the body that plays the answer. The temporary stream closes at the end of this
        // statement. A file still open for writing could not be executed.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n" << body;
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The old PATH stays behind the new directory because script bodies may need ordinary
        // tools from it.
        setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelmo-test-bus", 1);
    }
    ~StandInZenity() {
        setenv("PATH", old_path.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", old_bus.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
    // Returns the arguments of the latest run, since the script truncates the file each time. The
    // program name is not among them, and a script that never ran gives an empty string.
    std::string args() const {
        std::ifstream in(dir / "zenity.args");
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// Turns a callback API into a plain return value: start receives the callback to hand on, and a
// local Qt event loop runs until that callback fires or the time limit passes.
template <class R>
R wait_for(const std::function<void(std::function<void(R)>)>& start) {
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these must
    // be static and not locals of one call.
    static int argc = 1;
    static char name[] = "platform-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // lives for the process
    std::optional<R> got;
    QEventLoop loop;
    start([&](R r) {
        got = std::move(r);
        loop.quit();
    });
    // The loop is the timer's context object, so once this function has returned the timer can no
    // longer fire into a destroyed loop.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // An answer given inside start() called quit() before the loop was running, which has no
    // effect. Entering exec() then would sit out the full 20 seconds.
    if (!got) loop.exec();
    EXPECT_TRUE(got) << "no answer";
    // After a timeout the caller still gets a value, an error, so its own checks fail normally and
    // no empty optional is read.
    return got ? std::move(*got) : R(Error("no answer"));
}

TEST(FilePrompt, DesktopPrompterFallsBackToZenityWithoutAPortal) {
    StandInZenity zenity("printf '/tmp/a b.txt\\n/tmp/c\\n'\n");
    auto prompter = desktop_file_prompter();
    auto r = wait_for<OpenFileResult>([&](auto done) {
        prompter->open_files(
            {.title = "Upload", .accept_label = "Choose", .multiple = true, .folder = std::filesystem::path("/srv")}, done);
    });
    ASSERT_TRUE(r && *r) << (r ? "" : r.error().message());
    EXPECT_EQ(**r, (Paths{"/tmp/a b.txt", "/tmp/c"}));
    // The blank line after --separator= comes from the argument itself: it ends in a newline, and
    // the script's printf adds another.
    EXPECT_EQ(zenity.args(),
              "--file-selection\n--title=Upload\n--ok-label=Choose\n--multiple\n--separator=\n\n--filename=/srv/\n");
}

TEST(FilePrompt, ZenityThatRefusesTheButtonLabelIsAskedAgainWithoutIt) {
    // zenity 3.44's own answer to --ok-label on a file selection.
    StandInZenity zenity(
        "echo run >> \"$0.runs\"\n"
        "case \"$*\" in *--ok-label=*) echo '--ok-label is not supported for this dialog' >&2; exit 255;; esac\n"
        "printf '/tmp/k.yaml\\n'\n");
    auto prompter = desktop_file_prompter();
    auto r = wait_for<OpenFileResult>([&](auto done) {
        prompter->open_files({.title = "Add kubeconfig", .accept_label = "Add"}, done);
    });
    ASSERT_TRUE(r && *r) << (r ? "" : r.error().message());
    EXPECT_EQ(**r, (Paths{"/tmp/k.yaml"}));
    // This is the second run's command line: the label is gone and the title is kept.
    EXPECT_EQ(zenity.args(), "--file-selection\n--title=Add kubeconfig\n");
    std::ifstream runs(zenity.dir / "zenity.runs");
    // Two lines mean one refused run and one retry, and no third attempt.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(runs), {}), "run\nrun\n");

    // Any other failure is the dialog's failure, not a reason to ask again.
    const std::vector<std::string> argv = {"zenity", "--file-selection", "--ok-label=Add"};
    // A retry command comes back when the exit code is 255, stderr reports the label as
    // unsupported and argv carries it. The next three lines each break one of these: another
    // message, exit 1, which is a cancel, and an argv with no label to drop. The last one also
    // keeps a retry from being retried.
    EXPECT_EQ(zenity_without_ok_label(argv, 255, "--ok-label is not supported for this dialog\n"),
              (std::vector<std::string>{"zenity", "--file-selection"}));
    EXPECT_FALSE(zenity_without_ok_label(argv, 255, "cannot open display"));
    EXPECT_FALSE(zenity_without_ok_label(argv, 1, "--ok-label"));
    EXPECT_FALSE(zenity_without_ok_label({"zenity", "--file-selection"}, 255, "--ok-label is not supported"));
}

TEST(FilePrompt, DesktopPrompterReportsCancelAndFailure) {
    {
        StandInZenity zenity("exit 1\n");
        auto prompter = desktop_file_prompter();
        auto r = wait_for<SaveFileResult>([&](auto done) { prompter->save_file({.suggested_name = "x.log"}, done); });
        ASSERT_TRUE(r);
        EXPECT_FALSE(*r);
    }
    {
        // Exit 255 is also the code of the label refusal, but this message does not speak of the
        // label, so it surfaces as the error.
        StandInZenity zenity("echo 'cannot open display' >&2; exit 255\n");
        auto prompter = desktop_file_prompter();
        auto r = wait_for<SaveFileResult>([&](auto done) { prompter->save_file({}, done); });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "the file dialog failed: cannot open display");
    }
}

}  // namespace
}  // namespace kelmo::platform
