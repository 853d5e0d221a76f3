// The filter line: plain, fuzzy, negated and label-selector forms, matched against a row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kube/filter/resource_filter.h"

// Parses the input as a filter and matches it against one fixed row, with no second value and with
// the row's own namespace. The same text then goes straight to the selector parser and the fuzzy
// matcher, so both run whatever form the filter took.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Built on the first call and reused; being const, it is the same for each input.
    static const kelmo::kube::ResourceRow row = [] {
        kelmo::kube::ResourceRow r;
        r.name = "web-7d4b9c-xk2p";
        r.status = "Running";
        r.ns = "shop";
        r.cells = {"1/1", "Running", "0", "3d"};
        r.labels = {{"app", "web"}, {"tier", "front"}, {"app.kubernetes.io/name", "web"}};
        return r;
    }();
    const auto filter = kelmo::kube::ResourceFilter::parse(text);
    (void)filter.matches(row, std::nullopt);
    (void)filter.matches(row, std::string("shop"));
    (void)kelmo::kube::filter_badge(filter);
    (void)kelmo::kube::parse_label_selector(text);
    (void)kelmo::kube::fuzzy_name_match(row.name, text);
    return 0;
}
