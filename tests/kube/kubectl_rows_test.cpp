// The rows our snapshot load builds beside what the machine's kubectl reads
// from the same objects on the loopback API server: every cell that shows a
// field of the object must hold what kubectl finds at that field (with the
// rows' own defaults where the field is absent), and the pods' ready count,
// restarts and node must agree with `kubectl get pods -o wide`.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "core/task.h"
#include "kube/cluster_snapshot.h"
#include "kube/snapshot_loader.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"

namespace kelmo::kube {
namespace kubectl_rows {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Fields = std::vector<std::string>;

// Objects of every listed kind, with fields left out where a row has a default for them.
constexpr const char* kCluster = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop, labels: {team: web, env: prod, tier: front}}
status: {phase: Active}
---
apiVersion: v1
kind: Namespace
metadata: {name: data}
---
apiVersion: v1
kind: Node
metadata:
  name: node-a
  labels: {node-role.kubernetes.io/control-plane: "", topology.kubernetes.io/zone: eu-1a}
status:
  capacity: {cpu: "4", memory: 16318268Ki, ephemeral-storage: 100Gi}
  allocatable: {cpu: 3800m, memory: 15Gi}
  nodeInfo: {kubeletVersion: v1.32.1}
  conditions: [{type: Ready, status: "True"}]
---
apiVersion: v1
kind: Node
metadata: {name: node-b}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}}
spec:
  nodeName: node-a
  containers:
  - {name: web, image: "nginx:1.27", ports: [{containerPort: 80}]}
  - {name: side, image: "envoy:1.30"}
status:
  phase: Running
  podIP: 10.1.0.5
  containerStatuses:
  - {name: web, ready: true, restartCount: 3, state: {running: {startedAt: "2026-01-01T00:00:00Z"}}}
  - {name: side, ready: false, restartCount: 1, state: {waiting: {reason: CrashLoopBackOff}}}
---
apiVersion: v1
kind: Pod
metadata: {name: job-x, namespace: data}
spec:
  containers: [{name: run, image: "busybox:1.36"}]
status: {phase: Pending}
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec:
  type: LoadBalancer
  clusterIP: 10.96.0.20
  ports: [{port: 80, protocol: TCP}, {port: 443, protocol: TCP}, {port: 53, protocol: UDP}]
status: {loadBalancer: {ingress: [{ip: 203.0.113.7}]}}
---
apiVersion: v1
kind: Service
metadata: {name: plain, namespace: data}
spec:
  ports: [{port: 5432}]
---
apiVersion: networking.k8s.io/v1
kind: Ingress
metadata: {name: web, namespace: shop}
spec:
  ingressClassName: nginx
  rules: [{host: a.example.com}, {http: {paths: []}}, {host: b.example.com}]
status: {loadBalancer: {ingress: [{hostname: lb.example.com}]}}
---
apiVersion: networking.k8s.io/v1
kind: Ingress
metadata: {name: bare, namespace: data}
spec: {}
---
apiVersion: v1
kind: PersistentVolume
metadata: {name: pv-1}
spec:
  capacity: {storage: 10Gi}
  accessModes: [ReadWriteOnce, ReadOnlyMany]
  persistentVolumeReclaimPolicy: Retain
  claimRef: {namespace: data, name: pg-0}
status: {phase: Bound}
---
apiVersion: v1
kind: PersistentVolume
metadata: {name: pv-2}
spec: {}
---
apiVersion: v1
kind: PersistentVolumeClaim
metadata: {name: pg-0, namespace: data}
spec: {volumeName: pv-1, storageClassName: gp3}
status: {phase: Bound, capacity: {storage: 10Gi}}
---
apiVersion: v1
kind: PersistentVolumeClaim
metadata: {name: waiting, namespace: data}
spec: {}
---
apiVersion: v1
kind: Secret
metadata: {name: tls, namespace: shop}
type: kubernetes.io/tls
data: {tls.crt: YQ==, tls.key: Yg==}
---
apiVersion: v1
kind: Secret
metadata: {name: opaque, namespace: shop}
data: {x: YQ==}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: shop}
data: {a: "1", b: "2", c: "3"}
binaryData: {blob: AAE=}
---
apiVersion: v1
kind: ServiceAccount
metadata: {name: builder, namespace: shop}
secrets: [{name: one}, {name: two}]
---
apiVersion: v1
kind: ServiceAccount
metadata: {name: default, namespace: data}
---
apiVersion: v1
kind: Endpoints
metadata: {name: web, namespace: shop}
subsets:
- addresses: [{ip: 10.1.0.5}, {ip: 10.1.0.6}, {ip: 10.1.0.7}]
  notReadyAddresses: [{ip: 10.1.0.99}]
- addresses: [{ip: 10.1.1.1}, {ip: 10.1.1.2}]
---
apiVersion: v1
kind: Endpoints
metadata: {name: plain, namespace: data}
---
apiVersion: v1
kind: Event
metadata: {name: web-1.17a, namespace: shop}
reason: BackOff
type: Warning
count: 4
message: Back-off restarting failed container
involvedObject: {kind: Pod, name: web-1, namespace: shop}
---
apiVersion: v1
kind: Event
metadata: {name: anon.1, namespace: data}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 3
  strategy: {type: Recreate}
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
status: {readyReplicas: 2, updatedReplicas: 3, availableReplicas: 2}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: idle, namespace: data}
spec:
  selector: {matchLabels: {app: idle}}
  template:
    metadata: {labels: {app: idle}}
    spec: {containers: [{name: idle, image: "busybox:1.36"}]}
---
apiVersion: apps/v1
kind: ReplicaSet
metadata:
  name: web-5d4f9
  namespace: shop
  ownerReferences: [{apiVersion: apps/v1, kind: Deployment, name: web, uid: u-1}]
spec:
  replicas: 3
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
status: {replicas: 3, readyReplicas: 2}
---
apiVersion: apps/v1
kind: StatefulSet
metadata: {name: pg, namespace: data}
spec:
  replicas: 2
  serviceName: pg-headless
  selector: {matchLabels: {app: pg}}
  template:
    metadata: {labels: {app: pg}}
    spec: {containers: [{name: pg, image: "postgres:16"}]}
status: {readyReplicas: 2}
---
apiVersion: apps/v1
kind: DaemonSet
metadata: {name: agent, namespace: data}
spec:
  selector: {matchLabels: {app: agent}}
  template:
    metadata: {labels: {app: agent}}
    spec: {containers: [{name: agent, image: "agent:2"}]}
status: {desiredNumberScheduled: 2, currentNumberScheduled: 2, numberReady: 1}
---
apiVersion: batch/v1
kind: Job
metadata: {name: migrate, namespace: data}
spec:
  completions: 3
  template:
    spec: {restartPolicy: Never, containers: [{name: m, image: "busybox:1.36"}]}
status: {succeeded: 1, failed: 2, startTime: "2026-01-01T00:00:00Z", completionTime: "2026-01-01T00:01:30Z"}
---
apiVersion: batch/v1
kind: CronJob
metadata: {name: nightly, namespace: data}
spec:
  schedule: "0 3 * * *"
  suspend: true
  jobTemplate:
    spec:
      template:
        spec: {restartPolicy: Never, containers: [{name: n, image: "busybox:1.36"}]}
status: {active: [{name: nightly-1, namespace: data}]}
---
apiVersion: autoscaling/v2
kind: HorizontalPodAutoscaler
metadata: {name: web, namespace: shop}
spec:
  scaleTargetRef: {apiVersion: apps/v1, kind: Deployment, name: web}
  minReplicas: 2
  maxReplicas: 9
status: {currentReplicas: 3}
---
apiVersion: autoscaling/v2
kind: HorizontalPodAutoscaler
metadata: {name: lean, namespace: data}
spec:
  scaleTargetRef: {kind: StatefulSet, name: pg}
  maxReplicas: 4
---
apiVersion: networking.k8s.io/v1
kind: NetworkPolicy
metadata: {name: deny, namespace: shop}
spec:
  podSelector: {matchLabels: {app: web, tier: front}}
  policyTypes: [Ingress, Egress]
---
apiVersion: networking.k8s.io/v1
kind: NetworkPolicy
metadata: {name: all, namespace: data}
spec: {podSelector: {}}
---
apiVersion: storage.k8s.io/v1
kind: StorageClass
metadata: {name: gp3}
provisioner: ebs.csi.aws.com
reclaimPolicy: Retain
volumeBindingMode: WaitForFirstConsumer
---
apiVersion: storage.k8s.io/v1
kind: StorageClass
metadata: {name: local}
provisioner: kubernetes.io/no-provisioner
---
apiVersion: rbac.authorization.k8s.io/v1
kind: Role
metadata: {name: reader, namespace: shop}
rules:
- {apiGroups: [""], resources: [pods], verbs: [get, list]}
- {apiGroups: [""], resources: [services], verbs: [get]}
---
apiVersion: rbac.authorization.k8s.io/v1
kind: ClusterRole
metadata: {name: viewer}
rules:
- {apiGroups: [""], resources: [pods], verbs: [get]}
---
apiVersion: rbac.authorization.k8s.io/v1
kind: RoleBinding
metadata: {name: read, namespace: shop}
roleRef: {apiGroup: rbac.authorization.k8s.io, kind: Role, name: reader}
subjects:
- {kind: User, name: ann}
- {kind: Group, name: ops}
---
apiVersion: rbac.authorization.k8s.io/v1
kind: ClusterRoleBinding
metadata: {name: view-all}
roleRef: {apiGroup: rbac.authorization.k8s.io, kind: ClusterRole, name: viewer}
---
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: widgets.example.com}
spec:
  group: example.com
  scope: Namespaced
  names: {plural: widgets, singular: widget, kind: Widget}
  versions:
  - {name: v1beta1, served: true, storage: false}
  - {name: v1, served: true, storage: true}
)";

// Stands in for a value the object does not have. The cells are compared as exact text, so this
// must be the same character the rows use.
const std::string kDash = "\u2014";

// kubectl's empty text for an absent field becomes the row's default.
std::string or_default(const std::string& v, const std::string& fallback = kDash) { return v.empty() ? fallback : v; }

// kubectl prints the values of a list path separated by single spaces.
std::vector<std::string> words(const std::string& v) {
    // Extraction skips runs of whitespace, so an empty string gives an empty list rather than one
    // empty word, and the callers count on that when they turn the size into a number. A value
    // with a space inside would count as two, so use this only on paths whose values are single
    // words.
    std::istringstream in(v);
    return {std::istream_iterator<std::string>(in), {}};
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    // The separator goes in front of every part but the first. An empty list gives an empty
    // string, which or_default then turns into the column's default.
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// The number of members of a map or list kubectl printed as JSON.
std::string member_count(const std::string& v) {
    // An absent field prints as nothing, which is not valid JSON, so it is answered before the
    // parser sees it.
    if (v.empty()) return "0";
    // With no callback and exceptions turned off, text that does not parse comes back as a
    // discarded value and counts as 0. For the settings ConfigMap the text is a map with a, b and
    // c, so the result is "3".
    const Json parsed = Json::parse(v, nullptr, false);
    return std::to_string(parsed.is_discarded() ? 0 : parsed.size());
}

// What a row shows and where kubectl finds it: the fields kubectl prints for
// each object (tab-separated JSONPath results), and the cells the row must
// hold given them.
struct KindCase {
    // The resource name as given to kubectl get. It also labels the failures of this kind.
    const char* resource;
    // Picks the snapshot's rows that are compared with the resource above, so the two must name
    // the same kind.
    ResourceKind kind;
    // JSONPath expressions without their braces, which kubectl_fields adds. Their order is the
    // contract with the functions below: f[0] is the first path's value, f[1] the second's, and so
    // on.
    std::vector<const char*> paths;
    // Maps a cell's index to the text it must hold. Only the indexes returned are compared, so a
    // column left out of the map goes unchecked by this table.
    std::function<std::map<std::size_t, std::string>(const Fields&)> cells;
    // The expected row status. When it is left null the status of that kind is not compared.
    std::function<std::string(const Fields&)> status = nullptr;
};

// The table is built on the first call and shared afterwards. When a path is inserted or moved,
// the f[n] indexes in the same entry have to move with it, since nothing ties them together at
// compile time.
const std::vector<KindCase>& kind_cases() {
    static const std::vector<KindCase> cases = {
        {"nodes", ResourceKind::Nodes, {".status.nodeInfo.kubeletVersion", ".status.capacity.cpu"},
         [](const Fields& f) {
             // The unit is added only when there is a number to carry it: node-a shows "4 vCPU",
             // while node-b, which has no status, shows a bare dash in both cells.
             return std::map<std::size_t, std::string>{{1, or_default(f[0])}, {2, f[1].empty() ? kDash : f[1] + " vCPU"}};
         }},
        {"pods", ResourceKind::Pods, {".spec.nodeName"}, [](const Fields& f) {
             // job-x has not been given a node, so its cell must be the dash. The ready count and
             // restarts are computed from container statuses and are compared in the second test
             // instead.
             return std::map<std::size_t, std::string>{{1, or_default(f[0])}};
         }},
        {"services", ResourceKind::Services,
         {".spec.type", ".spec.clusterIP", ".status.loadBalancer.ingress[0].hostname", ".status.loadBalancer.ingress[0].ip",
          ".spec.ports[*].port", ".spec.ports[*].protocol"},
         [](const Fields& f) {
             // Ports and protocols arrive as two separate lists and are paired by position.
             // kubectl leaves no gap for an element without the field, so the pairing holds only
             // if the ports lacking a protocol come last in the object. The plain service has a
             // port and no protocol, giving "5432/TCP".
             const auto ports = words(f[4]), protocols = words(f[5]);
             std::vector<std::string> texts;
             for (std::size_t i = 0; i < ports.size(); ++i)
                 texts.push_back(ports[i] + "/" + (i < protocols.size() ? protocols[i] : "TCP"));
             // For the external address the hostname wins over the ip, and the dash appears only
             // when both are absent. The web service's ports read "80/TCP, 443/TCP, 53/UDP".
             return std::map<std::size_t, std::string>{{0, or_default(f[0], "ClusterIP")},
                                                       {1, or_default(f[1])},
                                                       {2, or_default(f[2].empty() ? f[3] : f[2])},
                                                       {3, texts.empty() ? kDash : join(texts, ", ")}};
         },
         [](const Fields& f) { return or_default(f[0], "ClusterIP"); }},
        {"ingresses", ResourceKind::Ingresses,
         {".spec.ingressClassName", ".spec.rules[*].host", ".status.loadBalancer.ingress[0].hostname",
          ".status.loadBalancer.ingress[0].ip"},
         [](const Fields& f) {
             // A rule without a host adds no word, so web's three rules give two joined hosts. No
             // host at all, as in bare, means the ingress matches any host and shows "*".
             return std::map<std::size_t, std::string>{{0, or_default(f[0])},
                                                       {1, or_default(join(words(f[1]), ", "), "*")},
                                                       {2, or_default(f[2].empty() ? f[3] : f[2])}};
         }},
        {"persistentvolumes", ResourceKind::Pvs,
         {".spec.capacity.storage", ".spec.accessModes[*]", ".spec.persistentVolumeReclaimPolicy", ".spec.claimRef.namespace",
          ".spec.claimRef.name", ".status.phase"},
         [](const Fields& f) {
             // Either half of the claim reference is enough to show it. Without this test an
             // unclaimed volume such as pv-2 would be expected to read "/" instead of the dash.
             const bool claimed = !f[3].empty() || !f[4].empty();
             // Access modes are joined by a comma with no space, unlike the other lists in this
             // table: pv-1 expects "ReadWriteOnce,ReadOnlyMany". The phase is expected twice, in
             // the last cell and as the row's status, with the same default.
             return std::map<std::size_t, std::string>{{0, or_default(f[0])},
                                                       {1, or_default(join(words(f[1]), ","))},
                                                       {2, or_default(f[2])},
                                                       {3, claimed ? f[3] + "/" + f[4] : kDash},
                                                       {4, or_default(f[5], "Available")}};
         },
         [](const Fields& f) { return or_default(f[5], "Available"); }},
        {"persistentvolumeclaims", ResourceKind::Pvcs,
         {".spec.volumeName", ".status.capacity.storage", ".spec.storageClassName", ".status.phase"},
         [](const Fields& f) {
             // The waiting claim has neither a volume, a capacity, a class nor a phase, so it
             // covers all four defaults: three dashes and "Pending".
             return std::map<std::size_t, std::string>{
                 {0, or_default(f[0])}, {1, or_default(f[1])}, {2, or_default(f[2])}, {3, or_default(f[3], "Pending")}};
         }},
        {"secrets", ResourceKind::Secrets, {".type", ".data"},
         [](const Fields& f) {
             // The second cell is the bare number of data entries: "2" for tls and "1" for opaque,
             // whose missing type also covers the "Opaque" default.
             return std::map<std::size_t, std::string>{{0, or_default(f[0], "Opaque")}, {1, member_count(f[1])}};
         }},
        {"configmaps", ResourceKind::ConfigMaps, {".data"},
         [](const Fields& f) { return std::map<std::size_t, std::string>{{0, member_count(f[0]) + " keys"}}; }},
        {"serviceaccounts", ResourceKind::ServiceAccounts, {".secrets[*].name"},
         [](const Fields& f) { return std::map<std::size_t, std::string>{{0, std::to_string(words(f[0]).size())}}; }},
        {"endpoints", ResourceKind::Endpoints, {".subsets[*].addresses[*].ip"},
         [](const Fields& f) {
             // The path reads only the ready addresses, over all subsets in order. web's
             // notReadyAddresses entry must therefore not show up in the cell.
             auto ips = words(f[0]);
             // The cell lists at most four addresses. web has three in its first subset and two in
             // its second, so the fifth is dropped. The cut never empties a list, so the Ready or
             // Empty cell is not affected by it.
             if (ips.size() > 4) ips.resize(4);
             return std::map<std::size_t, std::string>{{0, or_default(join(ips, ", "))}, {1, ips.empty() ? "Empty" : "Ready"}};
         }},
        {"events", ResourceKind::Events, {".reason", ".involvedObject.kind", ".involvedObject.name", ".count", ".type"},
         [](const Fields& f) {
             // anon.1 carries no fields beyond its metadata and so must read "Event", "Object/?",
             // "1" and "Normal". Kind and name take their defaults separately, so one may be
             // missing without the other.
             return std::map<std::size_t, std::string>{{0, or_default(f[0], "Event")},
                                                       {1, or_default(f[1], "Object") + "/" + or_default(f[2], "?")},
                                                       {2, or_default(f[3], "1")},
                                                       {3, or_default(f[4], "Normal")}};
         }},
        {"deployments", ResourceKind::Deployments,
         {".status.readyReplicas", ".spec.replicas", ".status.updatedReplicas", ".status.availableReplicas", ".spec.strategy.type"},
         [](const Fields& f) {
             // An absent desired count means 1, as the API defaults it, while absent status counts
             // mean 0. web reads "2/3" and idle, with neither field, "0/1".
             return std::map<std::size_t, std::string>{{0, or_default(f[0], "0") + "/" + or_default(f[1], "1")},
                                                       {1, or_default(f[2], "0")},
                                                       {2, or_default(f[3], "0")},
                                                       {3, or_default(f[4], "RollingUpdate")}};
         }},
        {"replicasets", ResourceKind::ReplicaSets, {".spec.replicas", ".status.replicas", ".status.readyReplicas"},
         [](const Fields& f) {
             // Here an absent desired count is expected as 0, not as the 1 used for Deployments
             // and StatefulSets. The fixture's replica set sets all three fields and reads 3, 3,
             // 2.
             return std::map<std::size_t, std::string>{
                 {0, or_default(f[0], "0")}, {1, or_default(f[1], "0")}, {2, or_default(f[2], "0")}};
         }},
        {"statefulsets", ResourceKind::StatefulSets, {".status.readyReplicas", ".spec.replicas", ".spec.serviceName"},
         [](const Fields& f) {
             // The service name has no default: if the object lacks it, the cell must be empty
             // rather than a dash. pg reads "2/2" and "pg-headless".
             return std::map<std::size_t, std::string>{{0, or_default(f[0], "0") + "/" + or_default(f[1], "1")}, {1, f[2]}};
         }},
        {"daemonsets", ResourceKind::DaemonSets,
         {".status.desiredNumberScheduled", ".status.currentNumberScheduled", ".status.numberReady"},
         [](const Fields& f) {
             // The order is desired, current, ready, so agent reads 2, 2, 1. The differing last
             // value would reveal a ready count taken from the wrong field.
             return std::map<std::size_t, std::string>{
                 {0, or_default(f[0], "0")}, {1, or_default(f[1], "0")}, {2, or_default(f[2], "0")}};
         }},
        {"jobs", ResourceKind::Jobs, {".status.succeeded", ".spec.completions"},
         [](const Fields& f) {
             // Succeeded pods over wanted completions, "1/3" for migrate. Its two failed pods must
             // not enter the first number.
             return std::map<std::size_t, std::string>{{0, or_default(f[0], "0") + "/" + or_default(f[1], "1")}};
         }},
        {"cronjobs", ResourceKind::CronJobs, {".spec.schedule", ".status.active[*].name", ".spec.suspend"},
         [](const Fields& f) {
             // Active runs are counted through their names, one word for each, so nightly gives
             // "1". The suspend flag is the third path but belongs to the status below, where only
             // the text "true" means suspended and an absent flag means active.
             return std::map<std::size_t, std::string>{{0, or_default(f[0])}, {1, std::to_string(words(f[1]).size())}};
         },
         [](const Fields& f) { return std::string(f[2] == "true" ? "Suspended" : "Active"); }},
        {"horizontalpodautoscalers", ResourceKind::Hpas,
         {".spec.scaleTargetRef.kind", ".spec.scaleTargetRef.name", ".spec.minReplicas", ".spec.maxReplicas",
          ".status.currentReplicas"},
         [](const Fields& f) {
             // The maximum has no fallback because the API requires that field. web reads "2 / 9"
             // with 3 current replicas; lean leaves out the minimum and its status and reads "1 /
             // 4" with 0.
             return std::map<std::size_t, std::string>{{0, f[0] + "/" + f[1]},
                                                       {1, or_default(f[2], "1") + " / " + f[3]},
                                                       {2, or_default(f[4], "0")}};
         }},
        {"networkpolicies", ResourceKind::NetworkPolicies, {".spec.policyTypes[*]"},
         [](const Fields& f) { return std::map<std::size_t, std::string>{{1, or_default(join(words(f[0]), ", "), "Ingress")}}; }},
        {"namespaces", ResourceKind::Namespaces, {".status.phase"},
         [](const Fields& f) { return std::map<std::size_t, std::string>{{0, or_default(f[0], "Active")}}; }},
        {"storageclasses", ResourceKind::StorageClasses, {".provisioner", ".reclaimPolicy", ".volumeBindingMode"},
         [](const Fields& f) {
             // The local class sets only its provisioner, so it covers both defaults; gp3 sets all
             // three fields.
             return std::map<std::size_t, std::string>{
                 {0, f[0]}, {1, or_default(f[1], "Delete")}, {2, or_default(f[2], "Immediate")}};
         }},
        {"roles", ResourceKind::Roles, {".rules"},
         [](const Fields& f) { return std::map<std::size_t, std::string>{{0, member_count(f[0]) + " rules"}}; }},
        {"clusterroles", ResourceKind::ClusterRoles, {".rules"},
         [](const Fields& f) { return std::map<std::size_t, std::string>{{0, member_count(f[0]) + " rules"}}; }},
        {"rolebindings", ResourceKind::RoleBindings, {".roleRef.kind", ".roleRef.name", ".subjects[*].name"},
         [](const Fields& f) {
             // Subjects are counted by the words in their names, which is right only while no
             // subject name contains a space. ann and ops give "2".
             return std::map<std::size_t, std::string>{{0, f[0] + "/" + f[1]}, {1, std::to_string(words(f[2]).size())}};
         }},
        {"clusterrolebindings", ResourceKind::ClusterRoleBindings, {".roleRef.kind", ".roleRef.name", ".subjects[*].name"},
         [](const Fields& f) {
             // view-all has no subjects, so the path prints nothing and the count is "0".
             return std::map<std::size_t, std::string>{{0, f[0] + "/" + f[1]}, {1, std::to_string(words(f[2]).size())}};
         }},
        {"customresourcedefinitions", ResourceKind::Crds, {".spec.group", ".spec.names.kind", ".spec.scope"},
         [](const Fields& f) { return std::map<std::size_t, std::string>{{0, f[0]}, {1, f[1]}, {2, f[2]}}; }},
    };
    return cases;
}

// Gives each test its own loopback server, temporary directory, kubeconfig and context, so that
// the loader and kubectl read the same objects. SetUp points KUBECONFIG at that file for the whole
// process, so these tests cannot share a process with threads that rely on another value.
class KubectlRows : public ::testing::Test {
protected:
    void SetUp() override {
        kubectl_ = test::find_kubectl();
        // The skip macro returns from SetUp, and the test body is then not run. TearDown still is,
        // with the members below not filled in.
        if (!kubectl_) GTEST_SKIP() << "kubectl is not installed (not on PATH): the kubectl cross-checks are skipped";
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/kelmo-kubectl-rows-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Copied before setenv below, since the pointer getenv returns need not stay valid once
        // the variable changes.
        if (const char* old = std::getenv("KUBECONFIG")) old_ = old;
        api_.load(kCluster);
        test::KubeconfigOptions options;
        // The running test's name is part of the context name, so the two tests in this fixture
        // never ask the loader for the same context while their servers differ.
        options.context = "rows-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        context_ = options.context;
        // kubectl is handed this path directly, whereas load() passes only the context name. That
        // is why the path also goes into the environment.
        kubeconfig_ = api_.write_kubeconfig(dir_ + "/config", options);
        ::setenv("KUBECONFIG", kubeconfig_.c_str(), 1);
    }
    void TearDown() override {
        // A variable that was set goes back to its saved text, even if that was empty; one that
        // was not set is removed, which is a different state.
        if (old_) ::setenv("KUBECONFIG", old_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        // The overload taking an error code does not throw, so a failed cleanup cannot fail the
        // test. The directory name is empty when SetUp stopped early, and then there is nothing to
        // remove.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // The complete snapshot our loader builds from the server.
    ClusterSnapshot load() {
        // The sender is moved into the loader and block_on returns before the first receive, so
        // the results wait in the channel until the loop below takes them. The loop ends when a
        // receive yields nothing.
        auto [tx, rx] = core::channel<SnapshotResult>();
        SnapshotDeps deps;
        deps.connect = connect_with_client_cache;
        // An empty snapshot cannot pass for the cluster's: both tests compare row counts with what
        // kubectl lists, and the fixture has objects for every kind compared.
        deps.demo_snapshot = [] { return ClusterSnapshot{}; };
        core::block_on(load_snapshot(context_, std::move(tx), false, deps));
        // The loader may send more than one result. Each good one replaces the one before, so the
        // last is kept.
        std::optional<ClusterSnapshot> last;
        while (auto r = rx.recv_blocking()) {
            // An error marks the test as failed but the loop goes on draining. The fatal ASSERT
            // macros are not usable here, as they need a function returning void.
            EXPECT_TRUE(r->ok()) << r->error().chain();
            if (r->ok()) last = std::move(**r);
        }
        EXPECT_TRUE(last.has_value());
        return last ? std::move(*last) : ClusterSnapshot{};
    }

    // "namespace/name" → the fields kubectl prints at the paths, for every object of the resource.
    std::map<std::string, Fields> kubectl_fields(const std::string& resource, const std::vector<const char*>& paths) {
        // The doubled backslashes leave \t and \n for kubectl to interpret inside its quoted text.
        // For pods the whole template is {range
        // .items[*]}{.metadata.namespace}{"\t"}{.metadata.name}{"\t"}{.spec.nodeName}{"\n"}{end}.
        std::string tmpl = "{range .items[*]}{.metadata.namespace}{\"\\t\"}{.metadata.name}";
        // The tab is printed whether or not the field exists, so an absent field becomes an empty
        // column and the later ones keep their positions.
        for (const char* p : paths) tmpl += std::string("{\"\\t\"}{") + p + "}";
        tmpl += "{\"\\n\"}{end}";
        // Cluster-scoped kinds accept -A as well; their namespace column is just empty.
        auto r = test::run_kubectl(*kubectl_, kubeconfig_, dir_, {"get", resource, "-A", "-o", "jsonpath=" + tmpl});
        EXPECT_EQ(r.exit_code, 0) << resource << ": " << r.err;
        std::map<std::string, Fields> out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            Fields f;
            std::size_t start = 0;
            // Split by hand so that an empty last field survives. For job-x the line ends in a tab
            // after the name, and this loop gives three fields, the last one empty; getline with a
            // tab as delimiter would give only two.
            for (;;) {
                const auto tab = line.find('\t', start);
                f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            // Two more than the paths, for namespace and name. A value holding a raw tab or
            // newline would break the count and be reported here.
            EXPECT_EQ(f.size(), paths.size() + 2) << resource << ": " << line;
            // A malformed line is left out of the map, which also keeps the indexing below within
            // bounds.
            if (f.size() != paths.size() + 2) continue;
            // Cluster-scoped objects get an empty first half, such as "/node-a". The tests build
            // their row keys the same way, with an empty string for a row without a namespace.
            const std::string key = f[0] + "/" + f[1];
            // Namespace and name are dropped, so that index 0 is the first requested path, as the
            // functions in the case table expect.
            out[key] = Fields(f.begin() + 2, f.end());
        }
        return out;
    }

    // Empty when no kubectl was found. The tests dereference it unchecked, relying on the skip in
    // SetUp.
    std::optional<std::string> kubectl_;
    test::KubeApiServer api_;
    std::string dir_, kubeconfig_, context_;
    std::optional<std::string> old_;
};

TEST_F(KubectlRows, EveryKindsCellsHoldWhatKubectlReadsFromTheObject) {
    const ClusterSnapshot snap = load();
    // Stops at once if the load reported errors, since a kind that failed to load would otherwise
    // surface below as puzzling count mismatches.
    ASSERT_TRUE(snap.errors.empty()) << ::testing::PrintToString(snap.errors);
    for (const auto& c : kind_cases()) {
        SCOPED_TRACE(c.resource);
        const auto fields = kubectl_fields(c.resource, c.paths);
        const auto& rows = snap.rows(c.kind);
        // Equal counts together with the key lookup for each row below catch both missing and
        // extra rows; the lookup alone would not notice an object that has no row.
        ASSERT_EQ(rows.size(), fields.size());
        // Two empty sides would agree without comparing anything, so every kind in the table needs
        // at least one object in the fixture.
        ASSERT_FALSE(rows.empty());
        for (const auto& row : rows) {
            // An event row shows a name of its own; its object keeps the event's.
            const std::string key = row.ns.value_or("") + "/" + json_string(row.object, {"metadata", "name"}).value_or(row.name);
            SCOPED_TRACE(key);
            auto it = fields.find(key);
            ASSERT_NE(it, fields.end());
            for (const auto& [index, text] : c.cells(it->second)) {
                // Fatal, because the next line would otherwise read past the end of a row with too
                // few cells.
                ASSERT_LT(index, row.cells.size());
                EXPECT_EQ(row.cells[index], text) << "cell " << index;
            }
            if (c.status) {
                EXPECT_EQ(row.status, c.status(it->second));
            }
        }
    }
}

// The server's own table, as `kubectl get pods -o wide` prints it: ready
// count, restarts and node of every pod row.
TEST_F(KubectlRows, PodRowsAgreeWithKubectlGetWide) {
    const ClusterSnapshot snap = load();
    // Without headers, each printed line is a pod, and the line count can be compared with the
    // rows directly.
    auto r = test::run_kubectl(*kubectl_, kubeconfig_, dir_, {"get", "pods", "-A", "-o", "wide", "--no-headers"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, Fields> printed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Columns are found by splitting on whitespace, so a column with a space inside would
        // shift the ones after it. kubectl prints restarts as "3 (5m ago)" when it knows the last
        // termination time; the fixture's pods record none, and should stay that way while the
        // indexes below are fixed.
        const auto f = words(line);
        // The node is at index 7, the highest one read below, so eight words are the minimum. Wide
        // output has further columns after it that are ignored.
        ASSERT_GE(f.size(), 8u) << line;
        printed[f[0] + "/" + f[1]] = f;
    }
    const auto& pods = snap.rows(ResourceKind::Pods);
    ASSERT_EQ(pods.size(), printed.size());
    for (const auto& pod : pods) {
        const std::string key = pod.ns.value_or("") + "/" + pod.name;
        SCOPED_TRACE(key);
        // Checked first because the subscript below would insert an empty entry for an unknown
        // key, and its fields would then be read out of bounds.
        ASSERT_TRUE(printed.count(key));
        const Fields& f = printed[key];  // NAMESPACE NAME READY STATUS RESTARTS AGE IP NODE
        const std::string status_cell = pod.cells[3];
        // The ready count follows the " | " in this cell, and adding 3 steps over the separator.
        // web-1 has one of its two containers ready, so the part compared is "1/2".
        EXPECT_EQ(status_cell.substr(status_cell.find(" | ") + 3), f[2]);
        // Restarts are summed over the containers: 3 and 1 make "4" for web-1.
        EXPECT_EQ(pod.cells[0], f[4]);
        EXPECT_EQ(pod.cells[1], f[7] == "<none>" ? kDash : f[7]);
    }
}

}  // namespace kubectl_rows
}  // namespace kelmo::kube
