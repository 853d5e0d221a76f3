#pragma once
// The type word a copied kubectl line names for a row, and the line itself.
#include <string>

#include "kube/catalog/api_resource.h"
#include "kube/resource_row.h"

namespace kelmo::app {

class Workspace;

// The view id for built-in kinds. The generic view's rows name the type it
// lists ("plural.group"), or without one their own object's kind and group.
std::string kubectl_type_word(const kube::ResourceRow& row, const kube::ApiResourceEntry* listed_type);
// The copied "kubectl get" line of a row (the row menu's and the inspector's).
// A row of another cluster than the current one names its context: the line
// would otherwise act on the kubeconfig's current one.
std::string row_kubectl_command(const Workspace& ws, const kube::ResourceRow& row);

}  // namespace kelmo::app
