#pragma once
// The lines of a text file as it was read, so that a save writes every line
// back with its own end: a file with both LF and CR LF lines keeps each as it
// was. Lines the user left alone keep their bytes; a changed or new line takes
// the end of the line whose place it took. Giving every line CR LF instead
// would change, on a save, bytes of lines the user never touched.
#include <string>
#include <string_view>

namespace kelmo::app {

class LineEnds {
public:
    // `bytes` as read from the server, `loaded` the editor's text right after it took them.
    LineEnds(std::string bytes, std::string loaded);
    // The bytes to write for the editor's text now.
    std::string restore(std::string_view text) const;

private:
    std::string bytes_, loaded_;
};

}  // namespace kelmo::app
