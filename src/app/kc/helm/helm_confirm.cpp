/*
 * Words the confirmation card for a Helm rollback or uninstall from the raised form and the
 * revisions held at that moment. Both overloads settle the hooks first: those noted on the form
 * win, otherwise they are read from a held release record that carries the form's release name.
 * The hooks then pick the detail sentence and, together with helm_found, decide whether the action
 * can run.
 */
#include "app/kc/helm/helm_confirm.h"

#include "app/kc/helm/helm_hooks_summary.h"

namespace kelmo::app {

namespace {

// The held history may belong to another release by now, so a record counts when its own name
// equals the form's. A record that is no object, or has no string name, doesn't match.
bool named(const nlohmann::ordered_json& record, const std::string& release) {
    if (!record.is_object()) return false;
    auto it = record.find("name");
    return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == release;
}

std::string hooks_detail(const std::string& hooks, bool helm_found, const char* action) {
    if (helm_found) return "Has " + hooks + ", so this runs helm " + action + ".";
    return "Has " + hooks + "; install helm to run them.";
}

}  // namespace

std::optional<std::string> rollback_hooks(const nlohmann::ordered_json& record) {
    return helm_hooks_summary(record, {"pre-rollback", "post-rollback"});
}

std::optional<std::string> delete_hooks(const nlohmann::ordered_json& record) {
    return helm_hooks_summary(record, {"pre-delete", "post-delete"});
}

HelmConfirmText helm_confirm_text(const HelmRollbackConfirm& c, const std::vector<kube::HelmRevision>& history,
                                  bool helm_found) {
    // With revision 7 in front the card announces 8; the form's own number serves while no history
    // is held.
    const std::int64_t next = history.empty() ? c.next_revision : history.front().version + 1;
    std::optional<std::string> hooks = c.hooks;
    if (!hooks)
        for (const auto& r : history)
            if (r.version == c.revision && named(r.release, c.release)) {
                hooks = rollback_hooks(r.release);
                break;
            }
    HelmConfirmText out;
    out.title = "Roll back " + c.release + " to revision " + std::to_string(c.revision) + "?";
    out.detail = hooks ? hooks_detail(*hooks, helm_found, "rollback")
                       : "Revision " + std::to_string(next) + " re-applies revision " + std::to_string(c.revision) +
                             "'s chart, values and manifest.";
    out.label = "Roll back";
    // False in one case: there are hooks and helm was not found.
    out.runnable = !hooks || helm_found;
    return out;
}

HelmConfirmText helm_confirm_text(const HelmUninstallConfirm& c, const std::vector<kube::HelmRevision>& history,
                                  bool helm_found) {
    std::optional<std::string> hooks = c.hooks;
    // An uninstall reads the newest record, where a rollback reads the record of its target
    // revision.
    if (!hooks && !history.empty() && named(history.front().release, c.release))
        hooks = delete_hooks(history.front().release);
    HelmConfirmText out;
    out.title = "Uninstall " + c.release + "?";
    out.detail = hooks ? hooks_detail(*hooks, helm_found, "uninstall") : "Deletes its resources and release history.";
    out.label = "Uninstall";
    out.runnable = !hooks || helm_found;
    return out;
}

}  // namespace kelmo::app
