// Which hooks a Helm rollback or uninstall confirmation names.
#include <gtest/gtest.h>

#include "app/kc/helm/helm_hooks_summary.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;

// Feeds release documents and a list of asked events to helm_hooks_summary and compares the
// sentence it returns. The names come out in the order of the release's own hooks, not in the
// order of the asked list.
TEST(HelmHooksSummary, NamesTheAskedEventsInOrder) {
    const std::vector<std::string_view> rollback = {"pre-rollback", "post-rollback"};
    const std::vector<std::string_view> uninstall = {"pre-delete", "post-delete"};
    // Under the rollback list, migrate gives post-rollback, backup gives pre-rollback and again
    // gives post-rollback once more: a repeated event is kept.
    const Json both = {{"hooks",
                        {{{"name", "migrate"}, {"events", {"post-rollback", "pre-install"}}},
                         {{"name", "backup"}, {"events", {"pre-rollback", "pre-delete"}}},
                         {{"name", "again"}, {"events", {"post-rollback"}}}}}};
    struct Case {
        Json release;
        const std::vector<std::string_view>* events;
        std::optional<std::string> summary;
    };
    // No matching event, no hooks key and a hooks value that is a string all give nullopt. The
    // number 1 and the upper-case name are passed over without spoiling the match after them.
    for (const Case& c : std::vector<Case>{
             {both, &rollback, "post-rollback and pre-rollback and post-rollback hooks"},
             {both, &uninstall, "pre-delete hooks"},
             {Json{{"hooks", {{{"events", {"pre-install", "post-upgrade"}}}}}}, &rollback, std::nullopt},
             {Json{{"name", "web"}}, &rollback, std::nullopt},
             {Json{{"hooks", "pre-rollback"}}, &rollback, std::nullopt},
             {Json{{"hooks", {{{"events", {1, "PRE-ROLLBACK", "pre-rollback"}}}}}}, &rollback, "pre-rollback hooks"},
         })
        EXPECT_EQ(helm_hooks_summary(c.release, *c.events), c.summary) << c.release.dump();
}

}  // namespace
}  // namespace kelmo::app::test
