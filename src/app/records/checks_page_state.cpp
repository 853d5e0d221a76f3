/*
 * Flattens a checks report into the rows the checks page lists, and picks the colours for its
 * scores and severities. The rows hold indices into the report's sections and findings, not
 * copies, so the finished list carries the report along to keep those indices meaningful.
 */
#include "app/records/checks_page_state.h"

#include "core/whitespace.h"

namespace kelmo::app {

std::string normalise_check_query(std::string_view filter) {
    std::string q(core::trim_whitespace(filter));
    for (char& c : q)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return q;
}

CheckRowList build_check_rows(std::shared_ptr<const kube::ChecksReport> report, kube::Severity minimum,
                              const std::string& query) {
    CheckRowList list;
    std::size_t ordinal = 0;
    for (std::size_t g = 0; g < report->sections.size(); ++g) {
        const auto matching = kube::matching_finding_indices(report->sections[g].findings, minimum, query);
        // Without a query a section with no match still gets its header, with a count of 0.
        if (!query.empty() && matching.empty()) continue;
        list.rows.push_back({false, g, matching.size(), 0});
        // The ordinal runs on across sections: with 2 and 1 matches the rows are header, 0, 1,
        // header, 2.
        for (auto f : matching) list.rows.push_back({true, g, f, ordinal++});
    }
    // Moved only now, since the loop above still reads the report; it must not be null.
    list.report = std::move(report);
    return list;
}

namespace {
const gui::Hsla kGreen = gui::rgb(0x16a34a), kLime = gui::rgb(0x65a30d), kAmber = gui::rgb(0xf5c518),
                kOrange = gui::rgb(0xe06832), kRed = gui::rgb(0xe5484d), kBlue = gui::rgb(0x3b6ff5),
                kInk = gui::rgb(0x111111), kWhite = gui::rgb(0xffffff);
}  // namespace

Grade grade_of(std::uint8_t score) {
    if (score >= 90) return {'A', kGreen, kWhite};
    if (score >= 80) return {'B', kLime, kWhite};
    if (score >= 70) return {'C', kAmber, kInk};
    if (score >= 60) return {'D', kOrange, kWhite};
    if (score >= 50) return {'E', kRed, kWhite};
    return {'F', kRed, kWhite};
}

gui::Hsla severity_color(kube::Severity s) {
    switch (s) {
        case kube::Severity::Error: return kRed;
        case kube::Severity::Warning: return kAmber;
        case kube::Severity::Info: break;
    }
    return kBlue;
}

}  // namespace kelmo::app
