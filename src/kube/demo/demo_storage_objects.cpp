/*
 * Builds the demo's claims, volumes and storage classes as Kubernetes-shaped JSON objects, each
 * with the table cells that go with it. Every builder passes its object to demo_object_metadata,
 * which adds the creation time and uid and fills the trailing "AGE" cell. The functions share no
 * state and can be called in any order.
 */
#include "kube/demo/demo_storage_objects.h"

#include "kube/demo/demo_rows.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

ResourceRow demo_volume_claim_objects(const std::string& name, const std::string& ns, const std::string& volume,
                                      const std::string& size, const std::string& storage_class, const std::string& phase,
                                      double age_days) {
    // Decided by the phase alone, not by the volume name: the capacity below repeats the requested
    // size when bound and is null otherwise.
    const bool bound = phase == "Bound";
    Json object = {{"apiVersion", "v1"},
                   {"kind", "PersistentVolumeClaim"},
                   {"metadata", {{"name", name}, {"namespace", ns}}},
                   {"spec",
                    {{"accessModes", Json::array({"ReadWriteOnce"})},
                     {"storageClassName", storage_class},
                     {"volumeName", volume},
                     {"resources", {{"requests", {{"storage", size}}}}}}},
                   {"status", {{"phase", phase}, {"capacity", bound ? Json{{"storage", size}} : Json(nullptr)}}}};
    // An empty volume name shows as kMissing in the cell, while spec.volumeName in the object
    // stays an empty string.
    return demo_object_metadata(ResourceKind::Pvcs, std::move(object), phase, age_days,
                                {volume.empty() ? std::string(kMissing) : volume, size, storage_class, phase, "AGE"});
}

ResourceRow demo_volume_objects(const std::string& name, const std::string& size, const std::string& claim, double age_days) {
    // "data-platform/data-x-0" splits into namespace "data-platform" and name "data-x-0". Without
    // a slash the namespace is empty and the whole text is the name.
    const auto slash = claim.find('/');
    const std::string claim_ns = slash == std::string::npos ? std::string() : claim.substr(0, slash);
    const std::string claim_name = slash == std::string::npos ? claim : claim.substr(slash + 1);
    Json object = {{"apiVersion", "v1"},
                   {"kind", "PersistentVolume"},
                   {"metadata", {{"name", name}}},
                   {"spec",
                    {{"capacity", {{"storage", size}}},
                     {"accessModes", Json::array({"ReadWriteOnce"})},
                     {"persistentVolumeReclaimPolicy", "Delete"},
                     {"storageClassName", "gp3"},
                     {"claimRef", {{"namespace", claim_ns}, {"name", claim_name}}},
                     {"csi", {{"driver", std::string(kBlockStorageDriver)}, {"volumeHandle", "vol-0" + name}}}}},
                   {"status", {{"phase", "Bound"}}}};
    // The cell keeps the claim unsplit, and "RWO" is the usual short form of the object's
    // ReadWriteOnce.
    return demo_object_metadata(ResourceKind::Pvs, std::move(object), "Bound", age_days,
                                {size, "RWO", "Delete", claim, "Bound", "AGE"});
}

ResourceRow demo_storage_class_objects(const std::string& name, bool is_default) {
    Json metadata = {{"name", name}};
    // The key is added only for the default class, so other classes have no annotations at all.
    // The value is the text "true" because Kubernetes annotation values are strings.
    if (is_default) metadata["annotations"] = {{"storageclass.kubernetes.io/is-default-class", "true"}};
    Json object = {{"apiVersion", "storage.k8s.io/v1"},
                   {"kind", "StorageClass"},
                   {"metadata", std::move(metadata)},
                   {"provisioner", std::string(kBlockStorageDriver)},
                   {"reclaimPolicy", "Delete"},
                   {"volumeBindingMode", "WaitForFirstConsumer"}};
    return demo_object_metadata(ResourceKind::StorageClasses, std::move(object), is_default ? "Default" : "Active", 42.0,
                                {std::string(kBlockStorageDriver), "Delete", "WaitForFirstConsumer", "AGE"});
}

}  // namespace kelmo::kube::demo
