/*
 * Makes up a Helm release history from one release row. The row's values are gathered into one
 * input record, and each revision is then computed from that record and its number alone, with no
 * state kept between revisions. A revision becomes a JSON release record holding info, chart,
 * config and a rendered manifest, which is handed to HelmRevision. The replica count and the
 * deploy time follow from the revision number, so the same inputs with a given deploy time give
 * the same history.
 */
#include "kube/demo/demo_release_history.h"

#include <algorithm>
#include <fmt/format.h>
#include <string>

#include "kube/demo/demo_constants.h"
#include "kube/utc_time.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

std::string notes_text(std::string_view release, std::string_view ns) {
    return fmt::format("{} is running in {}.\n\nGet the application URL:\n  kubectl -n {} port-forward svc/{} 8080:80\n",
                       release, ns, ns, release);
}

// Placeholders are numbered because the chart and release names appear several times. A literal
// brace added to this YAML would have to be doubled for fmt.
std::string manifest_text(std::string_view release, std::string_view chart, std::string_view app_version,
                          std::int64_t replicas) {
    return fmt::format(
        "---\n"
        "# Source: {0}/templates/service.yaml\n"
        "apiVersion: v1\n"
        "kind: Service\n"
        "metadata:\n"
        "  name: {1}\n"
        "  labels:\n"
        "    app.kubernetes.io/name: {0}\n"
        "spec:\n"
        "  type: LoadBalancer\n"
        "  ports:\n"
        "    - port: 80\n"
        "      targetPort: http\n"
        "---\n"
        "# Source: {0}/templates/deployment.yaml\n"
        "apiVersion: apps/v1\n"
        "kind: Deployment\n"
        "metadata:\n"
        "  name: {1}\n"
        "spec:\n"
        "  replicas: {2}\n"
        "  template:\n"
        "    spec:\n"
        "      containers:\n"
        "        - name: {0}\n"
        "          image: {3}/{0}:{4}\n",
        chart, release, replicas, kChartRegistry, app_version);
}

}  // namespace

// The replica count cycles with the revision: 1 gives 2, 2 gives 3, 3 gives 1, 4 gives 2 again. It
// goes into both the config and the manifest, which have to agree.
HelmRevision demo_release_revision(const DemoReleaseInputs& in, std::int64_t r) {
    // Non-negative remainder so that odd revision numbers still give 1 to 3.
    const std::int64_t replicas = ((r % 3) + 3) % 3 + 1;
    const std::string name(in.release), ns(in.ns), chart(in.chart_name), app(in.app_version);

    Json info = Json::object();
    // The same for every revision of a history, since base_time does not depend on r.
    info["first_deployed"] = utc_offset_timestamp(in.base_time);
    // Revisions lie 61 hours apart. With revision 3 and a known deploy time, base_time is 183
    // hours before it, so r = 3 lands exactly on it and r = 1 falls 122 hours earlier.
    info["last_deployed"] = utc_offset_timestamp(in.base_time + std::chrono::hours(61) * r);
    info["status"] = r == in.revision ? "deployed" : "superseded";
    info["description"] = r == 1 ? "Install complete" : "Upgrade complete";
    info["notes"] = notes_text(name, ns);

    // Repository and tag are joined the same way in the manifest's image line, so a change to
    // either belongs in both places.
    Json image = Json::object();
    image["repository"] = std::string(kChartRegistry) + "/" + chart;
    image["tag"] = app;
    image["pullPolicy"] = "IfNotPresent";
    Json service = Json::object();
    service["type"] = "ClusterIP";
    service["port"] = 80;
    // These are the chart's defaults. The config below overrides replicaCount and the service
    // type, and the manifest shows the overridden result: LoadBalancer and the computed replicas,
    // with port 80 kept from here.
    Json values = Json::object();
    values["replicaCount"] = 1;
    values["image"] = std::move(image);
    values["service"] = std::move(service);
    values["resources"] = Json::object();
    Json meta = Json::object();
    meta["name"] = chart;
    meta["version"] = std::string(in.chart_version);
    meta["appVersion"] = app;
    Json chart_obj = Json::object();
    chart_obj["metadata"] = std::move(meta);
    chart_obj["values"] = std::move(values);

    // Holds only the overrides, not the merged values, so a default left alone, such as
    // pullPolicy, does not appear here.
    Json config = Json::object();
    config["replicaCount"] = replicas;
    config["service"] = Json::object({{"type", "LoadBalancer"}});

    Json record = Json::object();
    record["name"] = name;
    record["namespace"] = ns;
    record["version"] = r;
    record["info"] = std::move(info);
    record["chart"] = std::move(chart_obj);
    record["config"] = std::move(config);
    record["manifest"] = manifest_text(name, chart, app, replicas);
    return HelmRevision::from_release(std::move(record), std::string());
}

std::vector<HelmRevision> demo_release_history(std::string_view release, std::string_view ns,
                                               std::string_view chart, std::string_view app_version,
                                               std::int64_t revision,
                                               std::optional<std::chrono::system_clock::time_point> deployed_at) {
    DemoReleaseInputs in;
    in.revision = revision;
    in.release = release;
    in.ns = ns;
    // Splits at the last dash because chart names may contain dashes themselves:
    // "cert-manager-1.2.3" gives "cert-manager" and "1.2.3". Without a dash the whole text is the
    // name and the version stays empty.
    const auto dash = chart.rfind('-');
    in.chart_name = dash == std::string_view::npos ? chart : chart.substr(0, dash);
    in.chart_version = dash == std::string_view::npos ? std::string_view() : chart.substr(dash + 1);
    in.app_version = app_version;
    // The history ends where the release row says it was last deployed. Counted forward
    // from 30 days ago instead, at 61 hours a revision, a twelfth revision would be
    // deployed in the future and the newest date would disagree with the row's Updated.
    in.base_time = deployed_at ? *deployed_at - std::chrono::hours(61) * std::max<std::int64_t>(revision, 1)
                               : std::chrono::system_clock::now() - std::chrono::seconds(2'592'000);

    std::vector<HelmRevision> out;
    // Newest first, down to revision 1. The lower bound of 1 gives a revision of zero or less one
    // entry, and it has to match the bound used for base_time, or the newest entry would miss the
    // deploy time.
    for (std::int64_t r = std::max<std::int64_t>(revision, 1); r >= 1; --r) out.push_back(demo_release_revision(in, r));
    return out;
}

}  // namespace kelmo::kube::demo
