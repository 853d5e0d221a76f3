#pragma once
// Builders of the demo cluster's storage objects: claims, the volumes bound to
// them and the storage classes they name.
#include <string>
#include <string_view>

#include "kube/resource_row.h"

namespace kelmo::kube::demo {

// Provisioner of the storage classes and driver of every demo volume.
inline constexpr std::string_view kBlockStorageDriver = "ebs.csi.aws.com";

// A claim; an empty volume name leaves it unbound (null capacity unless the phase is "Bound").
ResourceRow demo_volume_claim_objects(const std::string& name, const std::string& ns, const std::string& volume,
                                      const std::string& size, const std::string& storage_class, const std::string& phase,
                                      double age_days);
// A bound volume; the claim is "namespace/name", split at its first "/".
ResourceRow demo_volume_objects(const std::string& name, const std::string& size, const std::string& claim, double age_days);
// A storage class, 42 days old; the default one carries the default-class annotation.
ResourceRow demo_storage_class_objects(const std::string& name, bool is_default);

}  // namespace kelmo::kube::demo
