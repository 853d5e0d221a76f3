#pragma once
// The resolved context of a test API server: its address, CA and token.
#include <string>

#include "kube/kube_client.h"
#include "support/kube_api_server.h"

namespace kelmo::kube {

inline ResolvedContext api_context(const test::KubeApiServer& api, std::string name) {
    ResolvedContext c;
    c.context = std::move(name);
    c.server = api.url();
    c.ca_pem = api.ca_pem();
    c.token = api.token();
    return c;
}

}  // namespace kelmo::kube
