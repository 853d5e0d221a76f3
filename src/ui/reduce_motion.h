#pragma once
// The process-wide reduce-motion switch, the mirror of the "reduce_motion"
// setting: when on, nothing animates and no animation frames are asked for.
namespace kelmo::ui {

bool reduce_motion();
void set_reduce_motion(bool on);

}  // namespace kelmo::ui
