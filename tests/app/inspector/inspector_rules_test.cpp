// The inspector's pure rules: the tab strip, the pill, the usage texts,
// condition colours, the container list read from an object and key labels.
#include <gtest/gtest.h>

#include "app/views/inspector/inspector_pieces.h"
#include "app/views/inspector/overview_tab.h"
#include "app/views/ka/inspector/container_card.h"
#include "app/views/ka/inspector/container_infos.h"
#include "app/views/table/row_data_cells.h"
#include "app/workspace/inspector_state.h"
#include "ui/keystroke_label.h"
#include "ui/theme.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using json = nlohmann::ordered_json;

// Only the id, name and kind are set. Whatever else a case needs, such as the definition info for
// Crds, it must add itself.
kube::ResourceRow row_of(ResourceKind kind) {
    kube::ResourceRow r;
    r.id = "uid-1";
    r.name = "web-0";
    r.kind = kind;
    return r;
}

// Joins the labels with commas and no leading one, so a single string comparison checks the tabs'
// order, their number and their wording at once.
std::string labels(const std::vector<InspectorTabSpec>& tabs) {
    std::string out;
    for (const auto& t : tabs) out += (out.empty() ? "" : ",") + t.label;
    return out;
}

// The second argument decides Exec: with true a pod gets it between Logs and Events, with false
// the strip closes up. A node given true shows Shell in that place instead.
TEST(InspectorTabs, ListFollowsKindAndExecRule) {
    EXPECT_EQ(labels(inspector_tabs(row_of(ResourceKind::Pods), true)), "Overview,YAML,Describe,Logs,Exec,Events");
    EXPECT_EQ(labels(inspector_tabs(row_of(ResourceKind::Pods), false)), "Overview,YAML,Describe,Logs,Events");
    EXPECT_EQ(labels(inspector_tabs(row_of(ResourceKind::Nodes), true)), "Overview,YAML,Describe,Shell,Events");
    EXPECT_EQ(labels(inspector_tabs(row_of(ResourceKind::CronJobs), false)), "Overview,YAML,Describe,Events");
    EXPECT_EQ(labels(inspector_tabs(row_of(ResourceKind::Services), false)), "Overview,YAML,Describe,Logs,Events");
    EXPECT_EQ(labels(inspector_tabs(row_of(ResourceKind::HelmReleases), false)), "Overview,YAML,Describe,Release,Events");
    auto crd = row_of(ResourceKind::Crds);
    crd.crd = kube::CrdInfo{"example.com", "v1", "widgets", "Widget", true};
    EXPECT_EQ(labels(inspector_tabs(crd, false)), "Overview,YAML,Describe,Instances,Events");
}

TEST(InspectorTabs, PillSumsWidthsAndGaps) {
    const auto tabs = inspector_tabs(row_of(ResourceKind::Pods), true);
    struct Case {
        InspectorTab tab;
        float x, w;
    };
    // Each x is the previous x plus its width plus a gap of 4: 0+78+4 = 82, 82+56+4 = 142,
    // 142+74+4 = 220, and so on to 336. Release is not among a pod's tabs, so its target falls
    // back to the first tab, 0 and 78.
    for (const Case& c : {Case{kTabOverview, 0, 78}, Case{kTabYaml, 82, 56}, Case{kTabDescribe, 142, 74},
                          Case{kTabLogs, 220, 54}, Case{kTabExec, 278, 54}, Case{kTabEvents, 336, 64},
                          Case{kTabRelease, 0, 78}}) {
        const auto p = tab_pill_target(tabs, c.tab);
        EXPECT_FLOAT_EQ(p.x, c.x) << int(c.tab);
        EXPECT_FLOAT_EQ(p.w, c.w) << int(c.tab);
    }
}

TEST(InspectorTabs, ExecWordsChipsAndClosingLines) {
    EXPECT_EQ(exec_status_word(ExecStatus::Connecting), "Connecting\u2026");
    // The size counts bytes, not letters: ten for the word and three for the UTF-8 ellipsis.
    EXPECT_EQ(exec_status_word(ExecStatus::Connecting).size(), 13u);
    EXPECT_EQ(exec_closing_line(std::nullopt).size(), 83u);
    // The reason stands in brackets between a 24-bit colour escape and its reset, so the colour
    // does not leak into later output. The line breaks are CR LF because a raw terminal does not
    // return to column 0 on LF alone.
    EXPECT_EQ(exec_closing_line(std::string("boom")),
              "\r\n\x1b[38;2;242;109;109m[boom]\x1b[0m\r\n");
    std::vector<kube::ContainerInfo> cs(3);
    cs[0].name = "a";
    cs[1].name = "envoy-sidecar";
    cs[2].name = std::string(40, 'x');
    const auto chips = exec_container_chips(cs);
    // A chip is 18 plus 6.4 per character, held between 38 and 148. One letter gives 24.4 and is
    // raised to 38, thirteen give 101.2 and stay, forty give 274 and are cut to 148.
    EXPECT_FLOAT_EQ(chips[0].width, 38);
    EXPECT_FLOAT_EQ(chips[1].width, 18 + 6.4f * 13);
    EXPECT_FLOAT_EQ(chips[2].width, 148);
}

TEST(OverviewTexts, UsageFigures) {
    // The input is in cores. Below one core the text is in thousandths, so 0.25 reads 250m and
    // 0.00005, a twentieth of a thousandth, rounds to 0m. From one core on it has two decimals.
    EXPECT_EQ(cpu_usage_text(0.00005f), "0m");
    EXPECT_EQ(cpu_usage_text(0.25f), "250m");
    EXPECT_EQ(cpu_usage_text(1), "1.00 cores");
    // The input is in GiB and anything below 1 is shown in MiB: 0.5 * 1024 = 512.0. Zero is a case
    // of its own, without the decimal.
    EXPECT_EQ(size_usage_text(0.5f), "512.0 MiB");
    EXPECT_EQ(size_usage_text(0), "0 MiB");
    EXPECT_EQ(size_usage_text(3.25f), "3.25 GiB");
    EXPECT_FLOAT_EQ(meter_fill_fraction(0), 0);
    // The input is a percentage. 0.05 would fill 0.0005 of the meter, too little to see, so any
    // use above zero gets at least 0.03, while a true zero stays empty. 130 stops at a full bar.
    EXPECT_FLOAT_EQ(meter_fill_fraction(0.05f), 0.03f);
    EXPECT_FLOAT_EQ(meter_fill_fraction(42.4f), 0.424f);
    EXPECT_FLOAT_EQ(meter_fill_fraction(130), 1);
    // Unlike the fill, the text is not capped, so 130 still reads 130%. The decimal is kept at 0.5
    // but dropped at 42.4, and 0.05 becomes <1% so that it does not pass for zero.
    for (const auto& [p, text] : {std::pair{0.f, "0%"}, std::pair{0.05f, "<1%"}, std::pair{0.5f, "0.5%"},
                                  std::pair{42.4f, "42%"}, std::pair{130.f, "130%"}})
        EXPECT_EQ(usage_percent_text(p), text) << p;
}

TEST(OverviewTexts, ConditionColoursFollowTheTypesSense) {
    const auto th = ui::build_palette(true);
    struct Case {
        const char* type;
        const char* status;
        int slot;
    };
    // Slot 19 is the good colour and 20 the bad one. For a pressure or an error type True is the
    // bad answer, so MemoryPressure=False and Ready=True share slot 19. ErrorSeen shows that Error
    // at the start of a type does not invert it, as it does at the end of ConfigError.
    for (const Case& c : {Case{"MemoryPressure", "False", 19}, Case{"MemoryPressure", "True", 20},
                          Case{"Ready", "True", 19}, Case{"Ready", "False", 20}, Case{"NetworkUnavailable", "True", 19},
                          Case{"ConfigError", "True", 20}, Case{"ErrorSeen", "True", 19},
                          // Anything but exactly True or False takes the status word's tone, whatever the type.
                          Case{"Ready", "Unknown", 22}, Case{"MemoryPressure", "true", 19}, Case{"Ready", "false", 21},
                          Case{"", "", 22}}) {
        kube::ConditionInfo ci;
        ci.type = c.type;
        ci.status = c.status;
        EXPECT_EQ(condition_dot(ci, th), th.color(c.slot)) << c.type << "=" << c.status;
    }
    // The type is matched with its case: the same word in small letters is not inverted.
    EXPECT_FALSE(condition_type_inverted("memorypressure"));
}

// Holds the odd shapes the reader must survive: a port with no number, a number inside a probe
// command, a memory limit without a request, and a worker with no ports, probes or resources.
json pod_object() {
    return json::parse(R"({
      "spec": {
        "initContainers": [{"name": "migrate", "image": "shop/migrate:1", "command": ["sh"]}],
        "containers": [
          {"name": "web", "image": "shop/web:2",
           "ports": [{"containerPort": 8080, "name": "web"}, {"name": "noport"}, {"containerPort": 9090, "protocol": "UDP"}],
           "readinessProbe": {"httpGet": {"path": "/healthz", "port": 8080}},
           "livenessProbe": {"exec": {"command": ["cat", "/tmp/healthy-and-a-long-name-xx", 7]}},
           "startupProbe": {"tcpSocket": {"port": "http"}},
           "resources": {"requests": {"cpu": "100m"}, "limits": {"cpu": "500m", "memory": "256Mi"}}},
          {"name": "worker", "image": "shop/worker:2"}
        ]
      },
      "status": {
        "initContainerStatuses": [{"name": "migrate", "ready": false, "state": {"terminated": {"reason": "Completed"}}}],
        "containerStatuses": [
          {"name": "web", "ready": true, "restartCount": 3, "state": {"running": {"startedAt": "x"}}},
          {"name": "worker", "ready": false, "restartCount": 7, "state": {"waiting": {"reason": "CrashLoopBackOff"}}}
        ]
      }
    })");
}

TEST(ContainerInfos, ReadsInitFirstWithPortsProbesAndResources) {
    const auto list = ka::container_infos(ResourceKind::Pods, pod_object());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].init);
    EXPECT_EQ(list[0].state, "Completed");
    EXPECT_EQ(list[1].name, "web");
    // The entry without a containerPort is skipped, a missing protocol reads TCP, and the port's
    // name follows only where there is one.
    EXPECT_EQ(list[1].ports, (std::vector<std::string>{"8080/TCP web", "9090/UDP"}));
    // Probes come out as startup, readiness, liveness, although the object lists startup last.
    ASSERT_EQ(list[1].probes.size(), 3u);
    EXPECT_EQ(list[1].probes[0], (std::pair<std::string, std::string>{"Startup", "TCP :http"}));
    EXPECT_EQ(list[1].probes[1], (std::pair<std::string, std::string>{"Readiness", "HTTP /healthz :8080"}));
    EXPECT_EQ(list[1].probes[2].second, "cat /tmp/healthy-and-a-long-nam\u2026");
    // Each text is request/limit. Memory has only a limit, so a dash stands for the request.
    EXPECT_EQ(list[1].resources, (std::vector<std::string>{"CPU 100m/500m", "MEM \u2014/256Mi"}));
    EXPECT_EQ(ka::container_state_label(list[1]), "Running \u00b7 3 restarts");
    EXPECT_EQ(ka::container_state_label(list[2]), "CrashLoopBackOff \u00b7 7 restarts");
    EXPECT_EQ(containers_title(list), "Containers (2 + 1 init)");

    const auto th = ui::build_palette(true);
    EXPECT_EQ(ka::container_dot(list[0], th), th.color(7)) << "Completed is muted, not alert";
    EXPECT_EQ(ka::container_dot(list[1], th), th.color(19));
    EXPECT_EQ(ka::container_dot(list[2], th), th.color(20));
}

TEST(ContainerInfos, TemplatesProbeCutsAndMissingParts) {
    const json deploy = {{"spec", {{"template", {{"spec", {{"containers", {{{"name", "api"}, {"image", "a:1"}}}}}}}}}}};
    const auto d = ka::container_infos(ResourceKind::Deployments, deploy);
    ASSERT_EQ(d.size(), 1u);
    // A template has no container statuses, so state and readiness stay unset. That differs from a
    // container known to be not ready, whose ready is false.
    EXPECT_FALSE(d[0].state);
    EXPECT_FALSE(d[0].ready.has_value());
    EXPECT_EQ(containers_title(d), "Containers (1)");
    // The deployment's spec serves as the job's spec, so the containers sit one level deeper,
    // under spec.jobTemplate.spec.template.spec.
    const json cron = {{"spec", {{"jobTemplate", {{"spec", deploy["spec"]}}}}}};
    EXPECT_EQ(ka::container_infos(ResourceKind::CronJobs, cron).size(), 1u);
    EXPECT_TRUE(ka::container_infos(ResourceKind::Pods, json::object()).empty());

    // Dereferences the result unchecked, so it suits only probes that do yield a text.
    auto probe = [](std::string cmd) {
        return ka::probe_text(json{{"livenessProbe", {{"exec", {{"command", {cmd}}}}}}}, "Liveness", "livenessProbe")
            ->second;
    };
    // Up to 32 characters pass whole. At 33 the first 31 are kept and the ellipsis makes 32 again.
    EXPECT_EQ(probe(std::string(32, 'a')), std::string(32, 'a'));
    EXPECT_EQ(probe(std::string(33, 'a')), std::string(31, 'a') + "\u2026");
    EXPECT_EQ(ka::probe_text(json{{"readinessProbe", json::object()}}, "Readiness", "readinessProbe")->second, "Custom");
    // With neither request nor limit there is no text at all, rather than a pair of dashes.
    EXPECT_FALSE(ka::resource_text(json::object(), "cpu", "CPU"));
}

TEST(KeystrokeLabel, DisplayTexts) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Both cmd and ctrl read Ctrl, and together they give it once. Modifiers follow the order
    // Ctrl, Alt, Shift, and a sequence of two strokes comes back unchanged.
    for (const Case& c : {Case{"cmd-k", "Ctrl+K"}, Case{"ctrl-cmd-k", "Ctrl+K"}, Case{"alt-shift-pagedown", "Alt+Shift+PgDn"},
                          Case{"escape", "Esc"}, Case{"ctrl-k ctrl-s", "ctrl-k ctrl-s"}, Case{"enter", "Enter"},
                          Case{"f5", "F5"}, Case{"ctrl-,", "Ctrl+,"}, Case{"cmd-shift-l", "Ctrl+Shift+L"}})
        EXPECT_EQ(ui::keystroke_label(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kelmo::app::test
