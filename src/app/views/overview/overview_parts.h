#pragma once
// The dashboard's sections, each built from the frame's figures; the
// workspace's render_overview lays them out (overview_view.cpp).
#include "app/views/overview/overview_figures.h"
#include "app/workspace/workspace.h"
#include "gui/div.h"

namespace kelmo::app::overview {

// What every section reads besides the figures.
struct Frame {
    const OverviewFigures& f;
    const ui::KelmoTheme& theme;
    float pulse = 1;  // skeleton_pulse while loading, else 1
    WorkspaceCx& cx;
};

gui::Div header_card(const Frame& fr, gui::AnyElement badges);
gui::Div usage_chart_card(const Frame& fr);
gui::Div usage_gauge(const Frame& fr, const char* id, const char* label, float average, std::string caption);
gui::Div spark_card(const Frame& fr, const char* id, const char* label, std::string value, std::vector<float> series,
                    gui::Hsla color, kube::ResourceKind view);
gui::Div node_utilization_card(const Frame& fr);
gui::Div pods_by_namespace_card(const Frame& fr);
gui::Div attention_card(const Frame& fr);
gui::Div stream_card(const Frame& fr);

// The mesh pill: success when every context is in, danger when one failed, else warning.
gui::Hsla connected_tone(const MeshFigures& m, const ui::KelmoTheme& theme);
// "2.3 / 4 vCPU", "12 / 16 GiB".
std::string cpu_caption(float used, double capacity);
std::string memory_caption(float used, double capacity);
// "37.5%".
std::string percent_one_decimal(float v);
// "63%".
std::string percent_whole(float v);

}  // namespace kelmo::app::overview
