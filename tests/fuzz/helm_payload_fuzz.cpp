// A Helm release secret's payload: base64, gzip, JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kube/helm_release.h"

// Decodes the input and reads the record only if that succeeds; the raw bytes also go straight to
// gzip_decompress, which is thus reached without valid base64.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto record = kelmo::kube::decode_release_payload(bytes);
    if (record) (void)kelmo::kube::read_release_payload(*record);
    (void)kelmo::kube::gzip_decompress(bytes, 1 << 20);
    return 0;
}
