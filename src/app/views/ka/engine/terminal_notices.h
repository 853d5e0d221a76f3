#pragma once
// The program's own lines in the inspector's terminal: setup progress in
// notice grey, errors built by the caller, the debug pod's announcement.
#include <string>
#include <string_view>

#include "gui/context.h"
#include "ui/terminal/ghostty_terminal.h"

namespace kelmo::app {

using TerminalCx = gui::Context<ui::terminal::GhosttyTerminal>;

// ESC[38;2;142;142;148m, the text, ESC[0m, CR LF.
std::string terminal_notice_line(std::string_view text);
void write_terminal_text(ui::terminal::GhosttyTerminal& term, TerminalCx& cx, std::string_view text);
void write_terminal_notice(ui::terminal::GhosttyTerminal& term, TerminalCx& cx, std::string_view text);
void write_debug_pod_notice(ui::terminal::GhosttyTerminal& term, TerminalCx& cx, std::string_view node);

}  // namespace kelmo::app
