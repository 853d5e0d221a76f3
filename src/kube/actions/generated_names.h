#pragma once
// Names of the objects the actions create: a random five-letter suffix from
// an alphabet without vowels, the node-shell pod and the manual Job names,
// each within a DNS label's 63 characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmo::kube {

inline constexpr std::string_view kNameSuffixAlphabet = "bcdfghjklmnpqrstvwxz2456789";

// The suffix drawn from a given seed (xorshift64*; a zero seed gives all "b").
std::string name_suffix_from_seed(std::uint64_t seed, std::size_t length);
// Seeded from the UTC time in nanoseconds and the process id.
std::string random_name_suffix(std::size_t length);
std::string node_shell_pod_name(std::string_view node, std::string_view suffix);
std::string manual_job_name(std::string_view cronjob, std::string_view suffix);

}  // namespace kelmo::kube
