#pragma once
// The type word a copied kubectl line names for a row.
#include <string>

#include "kube/catalog/api_resource.h"
#include "kube/resource_row.h"

namespace kelmo::app {

// The view id for built-in kinds. The generic view's rows name the type it
// lists ("plural.group"), or without one their own object's kind and group.
std::string kubectl_type_word(const kube::ResourceRow& row, const kube::ApiResourceEntry* listed_type);

}  // namespace kelmo::app
