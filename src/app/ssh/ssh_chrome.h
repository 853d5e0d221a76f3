#pragma once
// Plugs the SSH workspace's sidebar and vault switcher into the window's chrome.
namespace kelmo::app {

class Workspace;
void install_ssh_chrome(Workspace& workspace);

}  // namespace kelmo::app
