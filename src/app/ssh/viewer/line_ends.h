#pragma once
// The line ends of a text file as it was read, for the save. A file with a
// CR LF anywhere is written with CR LF after every line: one stray LF line
// in a Windows file is the slip, not the rule. Otherwise every line gets its
// own end back, LF or a lone CR (the old Mac end, which the viewer shows as a
// line break like the others); a changed or new line takes the end of the
// line whose place it took.
#include <string>
#include <string_view>

namespace kelmo::app {

// The text the editor is given for `bytes`: every CR LF and every lone CR
// becomes one LF, so each line end starts a line of its own.
std::string lf_lines(std::string_view bytes);

class LineEnds {
public:
    // `bytes` as read from the server, `loaded` the editor's text right after it took them.
    LineEnds(std::string bytes, std::string loaded);
    // The bytes to write for the editor's text now.
    std::string restore(std::string_view text) const;

private:
    std::string bytes_, loaded_;
    bool crlf_ = false;
};

}  // namespace kelmo::app
