#include "kube/actions/generated_names.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "kube/catalog/object_matching.h"


namespace kelmo::kube {

namespace {

void drop_trailing_hyphens(std::string& s) {
    while (!s.empty() && s.back() == '-') s.pop_back();
}

}  // namespace

std::string name_suffix_from_seed(std::uint64_t seed, std::size_t length) {
    std::uint64_t state = seed;
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t index = (state * 0x2545F4914F6CDD1DULL) % kNameSuffixAlphabet.size();
        out.push_back(kNameSuffixAlphabet[index]);
    }
    return out;
}

std::string random_name_suffix(std::size_t length) {
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    const std::int64_t nanos = duration_cast<nanoseconds>(since).count();  // fits until 2262
    const std::uint64_t pid = static_cast<std::uint32_t>(::getpid());
    return name_suffix_from_seed(static_cast<std::uint64_t>(nanos) ^ (pid << 17), length);
}

std::string node_shell_pod_name(std::string_view node, std::string_view suffix) {
    const std::string tail = "-" + std::string(suffix);
    std::string head = dns_label_text("kelmo-shell-" + std::string(node), 63 - tail.size());
    drop_trailing_hyphens(head);
    return head + tail;
}

std::string manual_job_name(std::string_view cronjob, std::string_view suffix) {
    const std::string tail = "-manual-" + std::string(suffix);
    // The head counts characters, not bytes.
    const std::size_t limit = 63 - tail.size();
    std::size_t chars = 0, cut = 0;
    while (cut < cronjob.size() && chars < limit) {
        const unsigned char c = static_cast<unsigned char>(cronjob[cut]);
        cut += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++chars;
    }
    std::string head(cronjob.substr(0, std::min(cut, cronjob.size())));
    drop_trailing_hyphens(head);
    return head + tail;
}

}  // namespace kelmo::kube
