#include "kube/actions/cronjob_trigger.h"

#include <chrono>

#include <fmt/format.h>

#include "core/rfc3339.h"
#include "kube/actions/action_request.h"
#include "kube/actions/generated_names.h"
#include "kube/client_cache.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

Result<Json> job_from_cronjob(const Json& cronjob, const std::string& job_name, const std::string& scheduled) {
    if (!cronjob.is_object() || !cronjob.contains("spec") || !cronjob["spec"].is_object())
        return Error("CronJob has no spec");
    const Json& spec = cronjob["spec"];
    const Json* tmpl = spec.contains("jobTemplate") && spec["jobTemplate"].is_object() ? &spec["jobTemplate"] : nullptr;
    Json tmeta = tmpl && tmpl->contains("metadata") && (*tmpl)["metadata"].is_object() ? (*tmpl)["metadata"] : Json::object();
    const Json empty = Json::object();
    const Json& cmeta = cronjob.contains("metadata") && cronjob["metadata"].is_object() ? cronjob["metadata"] : empty;

    Json metadata = Json::object();
    metadata["name"] = job_name;
    if (cmeta.contains("namespace")) metadata["namespace"] = cmeta["namespace"];
    if (tmeta.contains("labels")) metadata["labels"] = tmeta["labels"];
    Json annotations = tmeta.contains("annotations") && tmeta["annotations"].is_object() ? tmeta["annotations"] : Json::object();
    annotations["cronjob.kubernetes.io/instantiate"] = "manual";
    annotations["batch.kubernetes.io/cronjob-scheduled-timestamp"] = scheduled;
    metadata["annotations"] = std::move(annotations);
    if (cmeta.contains("name") && cmeta["name"].is_string() && cmeta.contains("uid") && cmeta["uid"].is_string()) {
        Json owner = Json::object();
        owner["apiVersion"] = "batch/v1";
        owner["kind"] = "CronJob";
        owner["name"] = cmeta["name"];
        owner["uid"] = cmeta["uid"];
        owner["controller"] = true;
        owner["blockOwnerDeletion"] = true;
        metadata["ownerReferences"] = Json::array({std::move(owner)});
    }
    Json job = Json::object();
    job["apiVersion"] = "batch/v1";
    job["kind"] = "Job";
    job["metadata"] = std::move(metadata);
    if (tmpl && tmpl->contains("spec")) job["spec"] = (*tmpl)["spec"];
    return job;
}

core::Task<Result<std::string>> trigger_cronjob(std::string context, std::string ns, std::string name, bool demo) {
    const std::string job_name = manual_job_name(name, random_name_suffix(5));
    if (demo) co_return job_name;
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    const std::string base = fmt::format("/apis/batch/v1/namespaces/{}", path_segment(ns));
    KubeRequest read;
    read.path = fmt::format("{}/cronjobs/{}", base, path_segment(name));
    auto reading = send_action(clients->client, std::move(read));
    ApiResponse cronjob = co_await std::move(reading);
    if (!cronjob.body) co_return std::move(cronjob.body).error();
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    auto job = job_from_cronjob(*cronjob.body, job_name, core::format_rfc3339(core::UtcTime(now)));
    if (!job) co_return std::move(job).error();
    KubeRequest create;
    create.method = "POST";
    create.path = base + "/jobs?fieldManager=kelmo-ide";
    create.body = job->dump();
    auto creating = send_write(clients->client, std::move(context), std::move(create));
    ApiResponse created = co_await std::move(creating);
    if (!created.body) co_return std::move(created.body).error();
    co_return job_name;
}

}  // namespace kelmo::kube
