#pragma once
// How deep a JSON or YAML value may nest (containers inside containers).
// The YAML reader refuses deeper documents and the writers stop there, so no
// reader or writer of ours recurses without bound on outside input.

namespace kelmo::core {

inline constexpr int kMaxValueDepth = 256;

}  // namespace kelmo::core
