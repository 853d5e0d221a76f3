// The kubeconfig reader: decoding, every document, the merge.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kube/kubeconfig.h"

// Parses the input against a fixed directory and, if that succeeds, merges the result with itself,
// so each name in it meets a duplicate.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto kc = kelmo::kube::parse_kubeconfig(bytes, "/home/fuzz/.kube");
    if (kc) (void)kelmo::kube::merge_kubeconfigs(*kc, *kc);
    return 0;
}
