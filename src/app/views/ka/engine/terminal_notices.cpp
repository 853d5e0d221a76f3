#include "app/views/ka/engine/terminal_notices.h"

namespace kelmo::app {

std::string terminal_notice_line(std::string_view text) {
    std::string line = "\x1b[38;2;142;142;148m";
    line.append(text);
    line += "\x1b[0m\r\n";
    return line;
}

void write_terminal_text(ui::terminal::GhosttyTerminal& term, TerminalCx& cx, std::string_view text) {
    term.write_direct(text, cx);
    cx.notify();
}

void write_terminal_notice(ui::terminal::GhosttyTerminal& term, TerminalCx& cx, std::string_view text) {
    write_terminal_text(term, cx, terminal_notice_line(text));
}

void write_debug_pod_notice(ui::terminal::GhosttyTerminal& term, TerminalCx& cx, std::string_view node) {
    write_terminal_notice(term, cx, "Starting a debug pod on " + std::string(node) + "\u2026");
}

}  // namespace kelmo::app
