/*
 * Puts kube's validation, fetch and replace behind the workspace's own edit types. A request is
 * moved into one kube call, and kube's identity, error and outcome types are translated on the way
 * in and out. The functions keep no state between calls: the identity a later apply must match
 * leaves read_edit_target as an EditTarget and comes back in the apply request.
 */
#include "app/workspace/yaml_edit_cluster.h"

#include "kube/actions/yaml_edit.h"

namespace kelmo::app {

namespace {

// Passes on only the four identity fields, not the target's object; no target means no expected
// identity for kube to compare.
std::optional<kube::EditIdentity> identity_of(const std::optional<EditTarget>& target) {
    if (!target) return std::nullopt;
    return kube::EditIdentity{target->api_version, target->kind, target->name, target->ns};
}

// Any kind other than Conflict and Invalid becomes NotApplied; the message is kept as it is.
EditError edit_error(kube::ApplyError e) {
    const auto kind = e.kind == kube::ApplyErrorKind::Conflict  ? EditErrorKind::Conflict
                      : e.kind == kube::ApplyErrorKind::Invalid ? EditErrorKind::Invalid
                                                                : EditErrorKind::NotApplied;
    return EditError{kind, std::move(e.message)};
}

EditApplyOutcome edit_outcome(kube::ApplyOutcome o) {
    switch (o) {
    case kube::ApplyOutcome::Applied: return EditApplyOutcome::Applied;
    case kube::ApplyOutcome::Unchanged: return EditApplyOutcome::Unchanged;
    case kube::ApplyOutcome::DemoValidated: return EditApplyOutcome::DemoOnly;
    }
    return EditApplyOutcome::Applied;
}

// Demo rows carry the table's slim marker, which is not part of the object.
nlohmann::ordered_json without_row_marks(nlohmann::ordered_json object) {
    // Erasing by key throws on JSON that isn't an object, so a null object, which asks for a
    // cluster read, goes through unchanged.
    if (object.is_object()) object.erase("kelmo.slim");
    return object;
}

}  // namespace

std::string edit_yaml_text(nlohmann::ordered_json object) {
    return kube::edit_yaml_text(without_row_marks(std::move(object)));
}

std::variant<EditTarget, EditError> read_edit_target(std::string_view text, const std::optional<EditTarget>& expected) {
    auto validated = kube::validate_edit(std::string(text), identity_of(expected));
    if (auto* e = std::get_if<kube::ApplyError>(&validated)) return edit_error(std::move(*e));
    auto& edit = std::get<kube::ValidatedEdit>(validated);
    return EditTarget{edit.identity.api_version, edit.identity.kind, edit.identity.name, edit.identity.ns,
                      std::move(edit.object)};
}

core::Task<Result<std::string>> fetch_edit_text(EditFetchRequest request) {
    // request is the coroutine's own parameter, so its fields can be moved out.
    auto fetching = kube::fetch_edit_yaml(std::move(request.context), std::move(request.ns), std::move(request.name),
                                          request.kind, request.demo, without_row_marks(std::move(request.row_object)));
    co_return co_await std::move(fetching);
}

core::Task<EditApplyResult> apply_edit_text(EditApplyRequest request) {
    auto replacing = kube::replace_object(std::move(request.context), std::move(request.text),
                                          identity_of(request.expected), request.demo);
    kube::ApplyResult result = co_await std::move(replacing);
    if (auto* e = std::get_if<kube::ApplyError>(&result)) co_return edit_error(std::move(*e));
    co_return edit_outcome(std::get<kube::ApplyOutcome>(result));
}

}  // namespace kelmo::app
