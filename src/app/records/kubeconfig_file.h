#pragma once
// One row of the Clusters page's kubeconfig file list.
#include <cstddef>
#include <filesystem>

namespace kelmo::app {

struct KubeconfigFile {
    std::filesystem::path path;
    bool readable = false;          // read and parsed as a kubeconfig
    std::size_t context_count = 0;  // meaningful only when readable
};

}  // namespace kelmo::app
