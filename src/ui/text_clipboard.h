#pragma once
// Text items on the system clipboard, behind a small interface so tests can
// watch what was copied.
#include <memory>
#include <optional>
#include <string>

namespace kelmo::gui {
class App;
}

namespace kelmo::ui {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual void write_text(std::string text) = 0;
    virtual std::optional<std::string> read_text() = 0;
};

// The platform clipboard (needs the Qt application).
class SystemTextClipboard final : public TextClipboard {
public:
    void write_text(std::string text) override;
    std::optional<std::string> read_text() override;
};

// Copies the global selection's text; false when nothing is selected.
bool copy_selected_text(gui::App& app, TextClipboard& clipboard);

}  // namespace kelmo::ui
