// The "Can I" check: a local answer from the snapshot's bindings at once, the
// API server's when its review returns (not for the demo cluster).
#include "app/views/permissions/permission_lists.h"
#include "app/workspace/workspace.h"
#include "core/executor.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

namespace rbac = kube::rbac;

void Workspace::start_access_check(WorkspaceCx& cx, std::optional<rbac::RbacSubject> subject) {
    auto question = rbac::parse_access_query(kb.can_i_text);
    // Text that does not parse clears the last answer, so no answer stands beside a question it
    // was not given for.
    if (!question) {
        kb.access_check.reset();
        cx.notify();
        return;
    }
    if (!subject) {
        // The stored selection, else the page's default; a role cannot be asked.
        const auto selection = effective_permissions_selection(*this);
        if (selection && focus_is_role(*selection)) return;
        if (selection) subject = focus_subject(*selection);
    }
    std::optional<AccessExplanation> local;
    if (subject) {
        // local stays empty when no rule grants the question, and also for "You", who has no
        // subject to look up.
        auto rules = rbac::rules_for_subject(snapshot, *subject);
        if (const auto* rule = rbac::find_granting_rule(rules, *question)) local = access_explanation(*rule);
    }
    const bool demo = current_is_demo();
    // Marks older reviews as stale: if a second check raises this from 6 to 7, a late reply
    // carrying 6 is dropped in apply_access_review.
    const std::uint64_t generation = ++kb.access_review_generation;
    // subject is copied here because the review below takes it by move.
    kb.access_check = AccessCheck{AccessPending{}, *question, std::move(local), !demo, subject};
    cx.notify();
    if (demo) {
        // In the demo only "You" gets an answer; for a subject the status stays pending and the
        // local explanation is all there is.
        if (!subject) kb.access_check->status = rbac::AccessAnswered{true, "demo cluster admin"};
        return;
    }
    if (!deps.review_access) return;
    cx.spawn([review = deps.review_access(current_context_name(), *question, std::move(subject)),
              generation](gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
          auto asking = core::spawn(core::background_executor(), std::move(review));
          auto outcome = co_await asking;
          if (!outcome) co_return;  // ended without an answer
          self.update([&](Workspace& w, WorkspaceCx& c) { w.apply_access_review(c, generation, std::move(*outcome)); });
      }).detach();
}

void Workspace::apply_access_review(WorkspaceCx& cx, std::uint64_t generation, rbac::AccessReviewOutcome outcome) {
    if (generation != kb.access_review_generation) return;
    // The check may have been cleared since without a new generation, so its presence is tested
    // too.
    if (kb.access_check) {
        kb.access_check->checking = false;
        std::visit([&](auto&& o) { kb.access_check->status = std::move(o); }, std::move(outcome));
    }
    cx.notify();
}

}  // namespace kelmo::app
