#pragma once
// What the checks page keeps between frames: the report with the inputs it
// was computed from, the derived list of rows with its own inputs, the list's
// scroll state, and the PodDisruptionBudget objects of the contexts shown.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/list.h"
#include "kube/checks/cluster_checks.h"

namespace kelmo::app {

struct ChecksReportCache {
    std::optional<std::string> ns;
    std::uint64_t generation = 0;
    // Whether budgets were held for each cluster checked; a reload of budgets
    // already held leaves the report as it is.
    std::vector<bool> has_pdbs;
    std::shared_ptr<const kube::ChecksReport> report;
};

// A section header (item: the number of finding rows under it) or a finding
// (item: its index in the section; ordinal: its place among all finding rows).
struct CheckRowRef {
    bool is_finding = false;
    std::size_t group = 0;
    std::size_t item = 0;
    std::size_t ordinal = 0;
    friend bool operator==(const CheckRowRef&, const CheckRowRef&) = default;
};

struct CheckRowList {
    std::vector<CheckRowRef> rows;
    std::shared_ptr<const kube::ChecksReport> report;
};

struct ChecksRowsCache {
    std::optional<std::string> ns;
    std::uint64_t generation = 0;
    std::vector<bool> has_pdbs;
    kube::Severity min_severity = kube::Severity::Info;
    std::string query;
    std::shared_ptr<const CheckRowList> rows;
};

struct ChecksPageState {
    std::optional<ChecksReportCache> report_cache;
    std::optional<ChecksRowsCache> rows_cache;
    gui::ListState list;
    // The PodDisruptionBudget objects of each context they were loaded for
    // (every context of a table of several clusters, else the current one).
    std::map<std::string, kube::PdbList, std::less<>> pdbs;
    std::set<std::string, std::less<>> pdb_loading;  // contexts whose load runs
};

// Trimmed of white space, A-Z lowered.
std::string normalise_check_query(std::string_view filter);
// Every section's header with its matching findings; with a query only the
// sections that have a match.
CheckRowList build_check_rows(std::shared_ptr<const kube::ChecksReport> report, kube::Severity minimum,
                              const std::string& query);

struct Grade {
    char letter = 'A';
    gui::Hsla background, text;
};
// A from 90, B from 80, C from 70, D from 60, E from 50, else F.
Grade grade_of(std::uint8_t score);
gui::Hsla severity_color(kube::Severity s);

}  // namespace kelmo::app
