#pragma once
// The processes behind dock tabs that run with pipes, their line readers,
// the PATH handed to every dock process, and the arguments a shell starts with.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "platform/process.h"

namespace kelmo::app {

// Standard input from nothing, output and errors to pipes; the folder when
// given, else "/". A failed start is the system's text alone.
Result<platform::Child> spawn_plugin_process(const std::string& program, const std::vector<std::string>& args,
                                             const std::vector<std::pair<std::string, std::string>>& env,
                                             const std::optional<std::filesystem::path>& cwd);
// A reader thread's body: lines without their "\n" (and one "\r" before it),
// a last line without one at the end; bytes that are not UTF-8 are decoded
// lossily so the reading goes on (a stopped reader would block the child on
// a full pipe). Ends at end of file, a read error or a receiver that is gone;
// closes `fd`.
void pipe_line_reader(int fd, core::Sender<std::string> sender);
// Our own PATH as dock processes get it: this platform keeps no fresher copy to read.
std::string plugin_path_value();
// "--login -i" for bash, "-l" for the other shells.
std::vector<std::string> shell_login_args(const std::string& shell);

}  // namespace kelmo::app
