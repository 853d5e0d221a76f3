#pragma once
// The connection stages each terminal tab has passed through, in order: one
// batch of session events can carry several, so the tab's status alone shows
// only the last of them.
#include <cstdint>
#include <map>
#include <vector>

#include "app/ssh/terminal/terminal_tab.h"

namespace kelmo::app {

struct ConnectTrail {
    static constexpr std::size_t kMaxStages = 32;
    std::map<std::uint64_t, std::vector<TabStatus::Kind>> stages;

    void note(std::uint64_t tab, TabStatus::Kind kind) {
        auto& s = stages[tab];
        if ((s.empty() || s.back() != kind) && s.size() < kMaxStages) s.push_back(kind);
    }
    void forget(std::uint64_t tab) { stages.erase(tab); }
};

}  // namespace kelmo::app
