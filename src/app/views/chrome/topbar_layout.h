#pragma once
// The top bar's widths for one frame: what fits at the window's width and
// zoom decides which parts show. Pure, so the steps can be tested alone.
namespace kelmo::app {

class SshWorkspace;

// The SSH side holds an open vault with its account record in it.
bool ssh_account_loaded(const SshWorkspace& ssh);

struct TopbarInputs {
    float viewport_width = 0;  // logical px
    float zoom = 1;
    bool ssh_mode = false;
    bool kube_only = false;
    bool has_account = true;  // the SSH side has an account loaded
    float context_label = 0;  // the context picker's label as drawn, layout px (0: not measured)
    bool context_locked = false;  // the picker shows the read-only lock
    float right_extra = 0;  // what the right side holds beside the profile and caption buttons
};

struct TopbarLayout {
    float available = 0;       // A, in layout px
    bool compact_pill = false;  // segments show their icons only
    float kube_segment = 104, ssh_segment = 66;
    bool no_account_ssh = false;
    float lead = 38;
    float brand_part = 0, pill_part = 0, picker_part = 0;
    float left_min = 0;  // L
    float left_max = 0;  // what the palette trigger leaves the left side at its least
    bool show_brand = false, show_wordmark = false, show_pill = false;
    bool namespace_label = false;  // the namespace picker's label and minimum width
    bool palette_label = false;    // the palette trigger's text and key hint
    float context_label_min = 0;   // the context label is cut only below this
};

TopbarLayout topbar_layout(const TopbarInputs& in);

}  // namespace kelmo::app
