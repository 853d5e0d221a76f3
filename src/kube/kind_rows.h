#pragma once
// Row builders of thirteen built-in kinds that share one shape: the common
// frame, a status word, a summary and the kind's column texts.
#include "kube/resource_row.h"

namespace kelmo::kube {

ResourceRow build_pv_row(const nlohmann::ordered_json& object);
ResourceRow build_service_account_row(const nlohmann::ordered_json& object);
ResourceRow build_crd_row(const nlohmann::ordered_json& object);
ResourceRow build_hpa_row(const nlohmann::ordered_json& object);
ResourceRow build_job_row(const nlohmann::ordered_json& object);
ResourceRow build_pvc_row(const nlohmann::ordered_json& object);
ResourceRow build_role_row(const nlohmann::ordered_json& object);
ResourceRow build_event_row(const nlohmann::ordered_json& object);
ResourceRow build_network_policy_row(const nlohmann::ordered_json& object);
ResourceRow build_secret_row(const nlohmann::ordered_json& object);
ResourceRow build_cronjob_row(const nlohmann::ordered_json& object);
ResourceRow build_ingress_row(const nlohmann::ordered_json& object);
ResourceRow build_service_row(const nlohmann::ordered_json& object);

// The version a CRD row shows: the storage version, else the first, else "v1".
std::string crd_chosen_version(const nlohmann::ordered_json& crd);

}  // namespace kelmo::kube
