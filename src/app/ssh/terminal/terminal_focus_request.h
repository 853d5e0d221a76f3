#pragma once
// Asked by a switch to the page already shown: the next frame gives the
// active terminal the keyboard again, as entering the page does.
namespace kelmo::app {

struct TerminalFocusRequest {
    bool pending = false;
};

}  // namespace kelmo::app
