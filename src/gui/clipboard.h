#pragma once
// The clipboard, plain text only. The app's clipboard is the system's (Qt's
// QClipboard) unless replaced; the harness puts an in-memory one in so that
// tests never touch the desktop's.
//
//   write_clipboard_text(app, "kubectl get pods");
//   if (auto text = read_clipboard_text(app)) paste(*text);
#include <memory>
#include <optional>
#include <string>

namespace kelmo::gui {

class App;

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void write_text(const std::string& text) = 0;
    // None when the clipboard holds no text.
    virtual std::optional<std::string> read_text() = 0;
};

// QGuiApplication's clipboard; holds nothing without a Qt application.
class SystemClipboard final : public Clipboard {
public:
    void write_text(const std::string& text) override;
    std::optional<std::string> read_text() override;
};

class MemoryClipboard final : public Clipboard {
public:
    void write_text(const std::string& text) override { text_ = text; }
    std::optional<std::string> read_text() override { return text_; }

private:
    std::optional<std::string> text_;
};

Clipboard& clipboard(App& app);
void set_clipboard(App& app, std::shared_ptr<Clipboard> clipboard);
inline void write_clipboard_text(App& app, const std::string& text) { clipboard(app).write_text(text); }
inline std::optional<std::string> read_clipboard_text(App& app) { return clipboard(app).read_text(); }

}  // namespace kelmo::gui
