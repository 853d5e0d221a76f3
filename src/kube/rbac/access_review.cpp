/*
 * Puts an access question to the cluster by building a review object, posting it and reading the
 * verdict from the reply. Whether a subject is given decides the kind, the path and the user
 * fields together, so the body and path must be built from the same subject. Connection and
 * request errors come back as AccessFailed, which keeps them apart from a plain "not allowed".
 */
#include "kube/rbac/access_review.h"

#include "kube/client_cache.h"
#include "kube/kube_client.h"

namespace kelmo::kube::rbac {

using Json = nlohmann::ordered_json;

Json access_review_body(const AccessQuery& query, const std::optional<RbacSubject>& subject) {
    Json attrs = Json::object();
    if (query.ns) attrs["namespace"] = *query.ns;
    attrs["verb"] = query.verb;
    attrs["group"] = query.group;
    // The API takes resource and subresource as separate fields, so "pods/log" is split into
    // "pods" and "log". Without a slash, substr up to npos keeps the whole text.
    auto slash = query.resource.find('/');
    attrs["resource"] = query.resource.substr(0, slash);
    if (slash != std::string::npos) attrs["subresource"] = query.resource.substr(slash + 1);
    if (query.name) attrs["name"] = *query.name;

    Json spec = Json::object();
    spec["resourceAttributes"] = std::move(attrs);
    if (subject) {
        switch (subject->kind) {
            case SubjectKind::ServiceAccount:
                spec["user"] = "system:serviceaccount:" + subject->ns.value_or("default") + ":" + subject->name;
                break;
            case SubjectKind::User:
                spec["user"] = subject->name;
                break;
            // A group has no user to impersonate; its name reaches the review through the groups
            // set below.
            case SubjectKind::Group:
                break;
        }
        spec["groups"] = implied_groups(*subject);
    }
    return Json{{"apiVersion", "authorization.k8s.io/v1"},
                {"kind", subject ? "SubjectAccessReview" : "SelfSubjectAccessReview"},
                {"metadata", Json::object()},
                {"spec", std::move(spec)}};
}

std::string access_review_path(const std::optional<RbacSubject>& subject) {
    return subject ? "/apis/authorization.k8s.io/v1/subjectaccessreviews"
                   : "/apis/authorization.k8s.io/v1/selfsubjectaccessreviews";
}

AccessAnswered access_review_answer(const Json& reply) {
    if (!reply.is_object()) return {};
    auto it = reply.find("status");
    if (it == reply.end() || !it->is_object()) return {};
    AccessAnswered answer;
    auto allowed = it->find("allowed");
    // A missing or non-boolean "allowed" reads as false, and the type check comes first because
    // get<bool>() throws on another type.
    answer.allowed = allowed != it->end() && allowed->is_boolean() && allowed->get<bool>();
    auto reason = it->find("reason");
    if (reason != it->end() && reason->is_string()) answer.reason = reason->get<std::string>();
    return answer;
}

// The arguments are taken by value so that the coroutine frame owns them, and the shared pointer
// keeps the client alive while the request is suspended.
core::Task<AccessReviewOutcome> review_access_with(std::shared_ptr<KubeClient> client, AccessQuery query,
                                                   std::optional<RbacSubject> subject) {
    KubeRequest req;
    req.method = "POST";
    req.path = access_review_path(subject);
    req.body = access_review_body(query, subject).dump();
    auto asking = client->request_json(std::move(req));
    ApiResponse response = co_await std::move(asking);
    if (!response.body) co_return AccessFailed{response.body.error().chain()};
    co_return access_review_answer(*response.body);
}

core::Task<AccessReviewOutcome> review_access(std::string context, AccessQuery query,
                                              std::optional<RbacSubject> subject) {
    auto connect = connect_context(std::move(context), false);
    auto clients = co_await std::move(connect);
    // The client may be used only after this check; a failed connection ends here and no review is
    // sent.
    if (!clients.ok()) co_return AccessFailed{clients.error().chain()};
    auto review = review_access_with(clients->client, std::move(query), std::move(subject));
    co_return co_await std::move(review);
}

}  // namespace kelmo::kube::rbac
