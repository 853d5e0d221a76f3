#pragma once
// The shells installed here: the user's login shell first, then each
// executable of /etc/shells once (rbash left out), for the dock's new tabs.
// Linux lists its shells in /etc/shells, so no fixed program names are
// looked for on PATH, and the labels are those shells' own names.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelmo::app {

// `$SHELL` (else the passwd entry), then /etc/shells; one path per resolved file.
std::vector<std::string> detect_shells();
// The same from given parts, for tests: the login shell and the lines of a shells file.
std::vector<std::string> detect_shells_from(const std::optional<std::string>& login_shell,
                                            const std::string& shells_file_text);
// The dropdown's options: none (the default) first, then detect_shells().
std::vector<std::optional<std::string>> shell_choices();
// "PowerShell 7" and the other Windows shells' names by the file name's stem in any letter case, else the
// file name, the text after the last slash or backslash ("zsh", "bash", "nu.exe"); "Default" for none or an empty one.
std::string shell_label(const std::optional<std::string>& shell);
// The first shell found, else /bin/sh.
std::string default_shell();

}  // namespace kelmo::app
