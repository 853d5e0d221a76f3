/*
 * Reads an Argo CD Application object into a flat summary and builds the table row from that
 * summary. The reads go through small JSON pointer helpers that treat an absent field and one of
 * the wrong type alike, so incomplete objects end in defaults. summarize_argo_app collects the
 * fields and argo_app_row calls it before it moves the object into the row. The card tone is
 * derived from the summary alone.
 */
#include "kube/argo_app.h"

#include "kube/field_readers.h"
#include "kube/catalog/age_text.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kInClusterServer = "https://kubernetes.default.svc";

// The contains check comes first because at() throws when the path does not exist. The result
// points into v and is valid only as long as v is.
const Json* ptr(const Json& v, const char* pointer) {
    const Json::json_pointer p(pointer);
    if (!v.contains(p)) return nullptr;
    return &v.at(p);
}

std::optional<std::string> str(const Json& v, const char* pointer) {
    const Json* j = ptr(v, pointer);
    if (!j || !j->is_string()) return std::nullopt;
    return j->get<std::string>();
}

std::optional<std::string> nonempty(const Json& v, const char* pointer) {
    auto s = str(v, pointer);
    if (!s || s->empty()) return std::nullopt;
    return s;
}

bool is_hex(std::string_view s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Repeats until the prefix is gone, so a doubled scheme is removed as well. The prefix must not be
// empty, or the loop would not end.
void strip_prefix_repeated(std::string& s, std::string_view prefix) {
    while (s.rfind(prefix, 0) == 0) s.erase(0, prefix.size());
}

std::string destination_cluster_label(const Json& app) {
    std::string server = str(app, "/spec/destination/server").value_or("");
    std::string name = str(app, "/spec/destination/name").value_or("");
    // The in-cluster address wins over a destination name; argo_app_row compares with this exact
    // label.
    if (server == kInClusterServer) return "in-cluster";
    if (!name.empty()) return name;
    strip_prefix_repeated(server, "https://");
    strip_prefix_repeated(server, "http://");
    // Keeps the host only: east:6443 becomes east. Without a port or path, find_first_of returns
    // npos and the whole text stays.
    return server.substr(0, server.find_first_of(":/"));
}

std::optional<std::string> operation_phase(const Json& app) {
    std::string phase = str(app, "/status/operationState/phase").value_or("");
    const Json* op = ptr(app, "/operation");
    bool running = op && !op->is_null();
    // A requested operation shows as Running while the recorded phase is empty or still the
    // success of an earlier run. Without a request, these two phases give no value. Other phases,
    // such as Failed, are passed on even if a new operation is requested.
    if (phase.empty() || phase == "Succeeded") return running ? std::optional<std::string>("Running") : std::nullopt;
    return phase;
}

std::optional<std::string> last_activity(const Json& app) {
    // The end of the last operation is preferred; the reconcile time stands in when it is absent
    // or empty.
    std::optional<std::string> text = nonempty(app, "/status/operationState/finishedAt");
    if (!text) text = str(app, "/status/reconciledAt").value_or("");
    auto age = age_text(read_timestamp(text));
    if (age.text == kMissing) return std::nullopt;
    return age.text;
}

std::optional<std::string> tracked_parent(const Json& app) {
    // In a JSON pointer ~1 stands for a slash inside a key, here the one in the annotation's name.
    if (auto tracking = str(app, "/metadata/annotations/argocd.argoproj.io~1tracking-id")) {
        auto colon = tracking->find(':');
        // The parent is the text before the first colon, so root:apps/Deployment:web/api gives
        // root. An id with no colon or nothing before it falls through to the instance label.
        if (colon != std::string::npos && colon > 0) return tracking->substr(0, colon);
    }
    return nonempty(app, "/metadata/labels/app.kubernetes.io~1instance");
}

std::optional<std::string> app_message(const Json& app) {
    const Json* conds = ptr(app, "/status/conditions");
    // Only the first condition is read, and the health message is used only when there are no
    // conditions.
    if (conds && conds->is_array() && !conds->empty()) return nonempty((*conds)[0], "/message");
    return nonempty(app, "/status/health/message");
}


}  // namespace

std::string_view sync_word(ArgoSyncStatus s) {
    // Indexed by the enum value, so the words must keep the order of ArgoSyncStatus.
    static constexpr std::string_view words[] = {"Synced", "OutOfSync", "Unknown"};
    return words[static_cast<int>(s)];
}

std::string_view health_word(ArgoHealthStatus h) {
    // Must keep the order of ArgoHealthStatus. summarize_argo_app also compares against these
    // words to read the status, so they have to match the spelling in the object.
    static constexpr std::string_view words[] = {"Healthy", "Progressing", "Degraded", "Suspended", "Missing", "Unknown"};
    return words[static_cast<int>(h)];
}

// Reduces a repository URL to its last two path parts: host:team/app.git/ becomes team/app.
// Trailing slashes go before the .git suffix, which would otherwise not be at the end.
std::string short_repo_name(std::string_view url) {
    std::string s(url);
    strip_prefix_repeated(s, "https://");
    strip_prefix_repeated(s, "http://");
    strip_prefix_repeated(s, "ssh://");
    strip_prefix_repeated(s, "git@");
    while (!s.empty() && s.back() == '/') s.pop_back();
    while (s.size() >= 4 && s.compare(s.size() - 4, 4, ".git") == 0) s.erase(s.size() - 4);
    // Turns the scp-like form host:team/app into a path, so the split below handles both forms.
    if (auto colon = s.find(':'); colon != std::string::npos) s[colon] = '/';
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        // Skips empty pieces, so doubled slashes do not count as a part.
        if (j > i) pieces.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    if (pieces.empty()) return "";
    if (pieces.size() == 1) return pieces[0];
    return pieces[pieces.size() - 2] + "/" + pieces.back();
}

std::string short_revision(const Json& app) {
    std::string rev;
    // Applications with several sources report a list of revisions; the first one stands for all.
    if (auto r = nonempty(app, "/status/sync/revision")) rev = *r;
    else if (auto r0 = str(app, "/status/sync/revisions/0")) rev = *r0;
    // Shortens commit hashes only. A 40-digit hash becomes 7 characters, while a tag such as
    // v1.2.3 is too short and a long branch name with other letters is not hex.
    if (rev.size() > 11 && is_hex(rev)) return rev.substr(0, 7);
    return rev;
}

std::vector<std::string> argo_child_names(const Json& resources, std::string_view kind) {
    std::vector<std::string> out;
    if (!resources.is_array()) return out;
    // Kind and group must both match, so a resource of the same kind from another API group is not
    // taken for a child. A match without a name adds an empty string.
    for (const auto& r : resources)
        if (str(r, "/kind") == std::string(kind) && str(r, "/group") == std::string("argoproj.io"))
            out.push_back(str(r, "/name").value_or(""));
    return out;
}

ArgoAppSummary summarize_argo_app(const Json& app) {
    ArgoAppSummary s;
    s.name = str(app, "/metadata/name").value_or("");
    s.ns = str(app, "/metadata/namespace").value_or("");
    // Needs name and ns read first: without a uid, web in argocd gets the id argo-argocd-web.
    s.id = nonempty(app, "/metadata/uid").value_or("argo-" + s.ns + "-" + s.name);
    s.project = nonempty(app, "/spec/project").value_or("default");

    // Stays null when the object has neither form of source; the reads below then fall back to
    // their defaults.
    Json source = nullptr;
    if (const Json* one = ptr(app, "/spec/source"); one && !one->is_null()) source = *one;
    else if (const Json* first = ptr(app, "/spec/sources/0")) source = *first;
    s.repo = short_repo_name(str(source, "/repoURL").value_or(""));
    // A chart name makes the source Helm and takes the place of the path. Otherwise the helm or
    // kustomize block decides, helm first, and a source with neither counts as a plain directory.
    if (auto chart = nonempty(source, "/chart")) {
        s.source_kind = ArgoSourceKind::Helm;
        s.source_path = *chart;
    } else {
        s.source_kind = source.is_object() && source.contains("helm")        ? ArgoSourceKind::Helm
                        : source.is_object() && source.contains("kustomize") ? ArgoSourceKind::Kustomize
                                                                              : ArgoSourceKind::Directory;
        s.source_path = str(source, "/path").value_or("");
    }
    s.target_revision = nonempty(source, "/targetRevision").value_or("HEAD");
    s.revision = short_revision(app);
    s.dest_namespace = str(app, "/spec/destination/namespace").value_or("");
    s.dest_cluster = destination_cluster_label(app);
    if (const Json* res = ptr(app, "/status/resources"); res && res->is_array()) {
        s.child_apps = argo_child_names(*res, "Application");
        s.child_appsets = argo_child_names(*res, "ApplicationSet");
        s.resource_count = res->size();
    }
    s.operation_phase = operation_phase(app);
    s.last_activity = last_activity(app);
    if (const Json* owners = ptr(app, "/metadata/ownerReferences"); owners && owners->is_array()) {
        // The first ApplicationSet among the owners wins. One without a name still sets the field,
        // to an empty string.
        for (const auto& o : *owners) {
            if (str(o, "/kind") == std::string("ApplicationSet")) {
                s.appset_owner = str(o, "/name").value_or("");
                break;
            }
        }
    }
    s.tracked_parent = tracked_parent(app);
    s.message = app_message(app);
    const Json* automated = ptr(app, "/spec/syncPolicy/automated");
    // An empty automated block also counts as on; only an absent or null one is off.
    s.automated = automated && !automated->is_null();
    std::string sync = str(app, "/status/sync/status").value_or("");
    s.sync = sync == "Synced" ? ArgoSyncStatus::Synced : sync == "OutOfSync" ? ArgoSyncStatus::OutOfSync : ArgoSyncStatus::Unknown;
    std::string health = str(app, "/status/health/status").value_or("");
    s.health = ArgoHealthStatus::Unknown;
    // Tries the five values before Unknown, which stays in place for an empty or unfamiliar
    // status.
    for (int h = 0; h < 5; ++h)
        if (health == health_word(static_cast<ArgoHealthStatus>(h))) s.health = static_cast<ArgoHealthStatus>(h);
    return s;
}

// The order of the tests is the ranking. A running operation hides sync state and all health
// values but Degraded and Missing. Otherwise a failed operation makes even a Healthy application
// Degraded, and OutOfSync outranks Healthy. What remains, such as Suspended while synced, is
// Other.
AppTone ArgoAppSummary::tone() const {
    const std::string phase = operation_phase.value_or("");
    if (phase == "Running" || phase == "Terminating") {
        if (health == ArgoHealthStatus::Degraded) return AppTone::Degraded;
        if (health == ArgoHealthStatus::Missing) return AppTone::Missing;
        return AppTone::Progressing;
    }
    if (health == ArgoHealthStatus::Degraded || phase == "Error" || phase == "Failed") return AppTone::Degraded;
    if (health == ArgoHealthStatus::Progressing) return AppTone::Progressing;
    if (health == ArgoHealthStatus::Missing) return AppTone::Missing;
    if (sync == ArgoSyncStatus::OutOfSync) return AppTone::OutOfSync;
    if (health == ArgoHealthStatus::Healthy) return AppTone::Healthy;
    return AppTone::Other;
}

ResourceRow argo_app_row(Json app) {
    ArgoAppSummary s = summarize_argo_app(app);
    ResourceRow row;
    row.kind = ResourceKind::ArgoApps;
    row.id = s.id;
    row.name = s.name;
    row.ns = s.ns;
    row.status = std::string(health_word(s.health));
    row.summary = s.repo + " \u00b7 " + s.source_path;
    auto age = age_text(read_timestamp(str(app, "/metadata/creationTimestamp")));
    row.age = age.text;
    row.created = age.created;
    // The cluster is named only when it is another one: web for in-cluster, east/web otherwise.
    std::string destination = s.dest_cluster == "in-cluster" ? s.dest_namespace : s.dest_cluster + "/" + s.dest_namespace;
    row.cells = {s.project, std::string(sync_word(s.sync)), row.status, s.revision, destination, row.age};
    row.labels = ordered_string_pairs(ptr(app, "/metadata/labels"));
    row.annotations = ordered_string_pairs(ptr(app, "/metadata/annotations"));
    // Sync and health are put first as conditions of their own, ahead of those the object reports.
    row.conditions.push_back({"Sync", std::string(sync_word(s.sync)), s.revision, ""});
    row.conditions.push_back({"Health", row.status, "", str(app, "/status/health/message").value_or("")});
    if (const Json* conds = ptr(app, "/status/conditions"); conds && conds->is_array())
        for (const auto& c : *conds) row.conditions.push_back(argo_condition_fields(c));
    row.owner = s.appset_owner;
    row.message = s.message;
    row.desired = 0;
    row.ready = 0;
    // Last, because the reads above still use app.
    row.object = std::move(app);
    return row;
}

}  // namespace kelmo::kube
