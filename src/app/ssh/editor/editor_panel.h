#pragma once
// The host editor panel's width beside the hosts page, and the space before
// it, in px at zoom 1: the root view makes room for it as for the inspector.

namespace kelmo::app {

inline constexpr float kHostEditorPanelWidth = 420;
inline constexpr float kHostEditorSpacer = 8;

}  // namespace kelmo::app
