/*
 * Turns a multi-document YAML text into a ClusterSnapshot and finds single rows in it, so tests
 * can work on known objects without a live cluster. Control runs one way: fixture_snapshot parses
 * the text, hands each mapping document to fixture_row, and files the returned row under its own
 * kind. fixture_find then looks a row up by kind and name in a finished snapshot. The functions
 * share no mutable state; each call to fixture_snapshot parses again and returns an independent
 * result. Bad YAML and unknown names both end in std::runtime_error, so a test stops at the
 * fixture and not at a later comparison.
 */
#pragma once
// A small cluster of every kind a describe text treats on its own, as YAML
// for the test API server and as rows built by the real row builders.
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/yaml.h"
#include "kube/catalog/api_resource.h"
#include "kube/catalog/object_rows.h"
#include "kube/cluster_snapshot.h"
#include "kube/kind_rows.h"
#include "kube/pod_node_rows.h"
#include "kube/workload_rows.h"

namespace kelmo::kube::test_fixture {

// Documents refer to each other by name and uid, so edit partners together: two events repeat the
// first Pod's uid, and that Pod names web-config and web-secret. Sparse entries supply absent
// fields: the second Pod has no containerStatuses, the last Ingress rule no host, the Deployment
// event no count. Both Pods sit on node-1, with requests of 100m + 0.25 = 350m CPU and 64Mi + 1Gi
// = 1088Mi memory. The literal is raw, so \r\n reaches the YAML parser as escapes, and a closing
// parenthesis directly before a double quote would end it early.
inline constexpr std::string_view kDescribeCluster = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop, labels: {team: core}, creationTimestamp: "2026-01-01T00:00:00Z"}
status: {phase: Active}
---
apiVersion: v1
kind: Node
metadata:
  name: node-1.example
  labels: {kubernetes.io/hostname: node-1, node-role.kubernetes.io/worker: ""}
  creationTimestamp: "2026-01-01T00:00:00Z"
spec:
  podCIDR: 10.1.0.0/24
  taints: [{key: gpu, value: "true", effect: NoSchedule}]
status:
  conditions:
  - {type: Ready, status: "True", reason: KubeletReady, message: kubelet is posting ready status}
  addresses: [{type: InternalIP, address: 10.0.0.4}, {type: Hostname, address: node-1}]
  capacity: {cpu: "4", memory: 16Gi, pods: "110"}
  allocatable: {cpu: 3900m, memory: 15Gi, pods: "110"}
  nodeInfo: {kubeletVersion: v1.32.0, osImage: Debian GNU/Linux 12}
---
apiVersion: v1
kind: Pod
metadata:
  name: web-7d4f9-abcde
  namespace: shop
  uid: 5f1c0a52-0000-4000-8000-000000000001
  labels: {app: web, pod-template-hash: 7d4f9}
  annotations: {note: hello}
  creationTimestamp: "2026-01-01T00:00:00Z"
  ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web-7d4f9, uid: u1, controller: true}]
spec:
  nodeName: node-1
  priority: 0
  serviceAccountName: web
  initContainers:
  - name: init-db
    image: busybox:1.36
    command: [sh, -c, "until nc -z db 5432; do sleep 1; done"]
  containers:
  - name: web
    image: nginx:1.27
    ports: [{containerPort: 80, protocol: TCP}, {containerPort: 9090}]
    args: [--port=80]
    resources:
      limits: {cpu: 500m, memory: 128Mi}
      requests: {cpu: 100m, memory: 64Mi}
    livenessProbe: {httpGet: {path: /healthz, port: 80}, initialDelaySeconds: 5}
    readinessProbe: {tcpSocket: {port: 80}, periodSeconds: 2}
    envFrom: [{configMapRef: {name: web-config}}, {secretRef: {name: web-secret, optional: true}}]
    env:
    - {name: MODE, value: prod}
    - name: PASSWORD
      valueFrom: {secretKeyRef: {name: web-secret, key: password}}
    - name: NODE
      valueFrom: {fieldRef: {fieldPath: spec.nodeName}}
    volumeMounts: [{name: site, mountPath: /usr/share/nginx/html, readOnly: true}, {name: cache, mountPath: /cache}]
  volumes:
  - {name: site, configMap: {name: web-config}}
  - {name: cache, emptyDir: {}}
  - {name: data, persistentVolumeClaim: {claimName: data}}
  tolerations:
  - {key: node.kubernetes.io/not-ready, operator: Exists, effect: NoExecute, tolerationSeconds: 300}
  - {key: dedicated, operator: Equal, value: gpu, effect: NoSchedule}
  nodeSelector: {disk: ssd}
status:
  phase: Running
  hostIP: 10.0.0.4
  podIP: 10.1.0.5
  startTime: "2026-01-01T00:00:05Z"
  qosClass: Burstable
  conditions:
  - {type: Initialized, status: "True"}
  - {type: Ready, status: "True"}
  initContainerStatuses:
  - name: init-db
    ready: true
    restartCount: 0
    image: busybox:1.36
    state: {terminated: {exitCode: 0, reason: Completed, startedAt: "2026-01-01T00:00:06Z", finishedAt: "2026-01-01T00:00:09Z"}}
  containerStatuses:
  - name: web
    ready: true
    restartCount: 1
    image: nginx:1.27
    imageID: docker.io/library/nginx@sha256:abc
    containerID: containerd://c0ffee
    state: {running: {startedAt: "2026-01-01T00:00:10Z"}}
    lastState: {terminated: {exitCode: 137, reason: OOMKilled}}
---
apiVersion: v1
kind: Pod
metadata:
  name: web-7d4f9-fghij
  namespace: shop
  labels: {app: web}
  creationTimestamp: "2026-01-01T00:00:00Z"
  ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web-7d4f9, uid: u1, controller: true}]
spec:
  nodeName: node-1
  containers: [{name: web, image: nginx:1.27, resources: {requests: {cpu: "0.25", memory: 1Gi}}}]
status:
  phase: Pending
---
apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: shop
  uid: 5f1c0a52-0000-4000-8000-000000000002
  labels: {app: web}
  creationTimestamp: "2026-01-01T00:00:00Z"
spec:
  replicas: 3
  selector:
    matchLabels: {app: web}
    matchExpressions: [{key: tier, operator: In, values: [front, back]}, {key: legacy, operator: DoesNotExist}]
  strategy: {type: RollingUpdate, rollingUpdate: {maxSurge: 1, maxUnavailable: 30%}}
  template:
    metadata: {labels: {app: web}}
    spec:
      serviceAccountName: web
      containers:
      - name: web
        image: nginx:1.27
        ports: [{containerPort: 80}]
        volumeMounts: [{name: cache, mountPath: /data}]
      volumes: [{name: cache, emptyDir: {}}]
status:
  replicas: 2
  availableReplicas: 2
  conditions:
  - {type: Available, status: "True", reason: MinimumReplicasAvailable}
  - {type: Progressing, status: "True", reason: NewReplicaSetAvailable}
---
apiVersion: apps/v1
kind: ReplicaSet
metadata:
  name: web-7d4f9
  namespace: shop
  creationTimestamp: "2026-01-01T00:00:00Z"
  ownerReferences: [{apiVersion: apps/v1, kind: Deployment, name: web, uid: d1, controller: true}]
spec:
  replicas: 2
  selector: {matchLabels: {app: web, pod-template-hash: 7d4f9}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: web, image: nginx:1.27}]}
status: {replicas: 2}
---
apiVersion: apps/v1
kind: DaemonSet
metadata: {name: agent, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  selector: {matchLabels: {app: agent}}
  template:
    metadata: {labels: {app: agent}}
    spec: {containers: [{name: agent, image: "agent:2"}]}
status: {desiredNumberScheduled: 1, currentNumberScheduled: 1, numberAvailable: 1}
---
apiVersion: apps/v1
kind: StatefulSet
metadata: {name: db, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  replicas: 1
  serviceName: db
  selector: {matchLabels: {app: db}}
  template:
    metadata: {labels: {app: db}}
    spec:
      containers: [{name: db, image: "postgres:16", volumeMounts: [{name: data, mountPath: /var/lib/postgresql}]}]
---
apiVersion: batch/v1
kind: Job
metadata:
  name: report-28500000
  namespace: shop
  creationTimestamp: "2026-01-01T00:00:00Z"
  ownerReferences: [{apiVersion: batch/v1, kind: CronJob, name: report, uid: c1, controller: true}]
spec:
  completions: 1
  template:
    metadata: {labels: {job: report}}
    spec: {restartPolicy: Never, containers: [{name: report, image: "report:1", command: [/report]}]}
status: {startTime: "2026-01-01T01:00:00Z", completionTime: "2026-01-01T01:00:30Z", succeeded: 1, ready: 0}
---
apiVersion: batch/v1
kind: CronJob
metadata: {name: report, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  schedule: "0 * * * *"
  suspend: false
  jobTemplate:
    spec:
      template:
        spec: {restartPolicy: Never, containers: [{name: report, image: "report:1"}]}
status:
  lastScheduleTime: "2026-01-01T01:00:00Z"
  active: [{kind: Job, name: report-a}, {kind: Job, name: report-b}]
---
apiVersion: autoscaling/v2
kind: HorizontalPodAutoscaler
metadata: {name: web, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  scaleTargetRef: {apiVersion: apps/v1, kind: Deployment, name: web}
  minReplicas: 2
  maxReplicas: 6
  metrics: [{type: Resource, resource: {name: cpu, target: {type: Utilization, averageUtilization: 70}}}]
status:
  currentReplicas: 2
  desiredReplicas: 3
  conditions: [{type: AbleToScale, status: "True", reason: ReadyForNewScale}]
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  type: NodePort
  selector: {tier: front, app: web}
  clusterIP: 10.96.0.10
  ports: [{name: http, port: 80, targetPort: 8080, nodePort: 30080, protocol: TCP}, {port: 9090}]
  sessionAffinity: None
---
apiVersion: v1
kind: Endpoints
metadata: {name: web, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
subsets:
- addresses: [{ip: 10.1.0.5}, {ip: 10.1.0.6}]
  ports: [{name: http, port: 8080}, {port: 9090}]
---
apiVersion: networking.k8s.io/v1
kind: Ingress
metadata: {name: web, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  ingressClassName: nginx
  defaultBackend: {service: {name: web, port: {number: 80}}}
  tls: [{secretName: web-tls, hosts: [shop.example, www.shop.example]}]
  rules:
  - host: shop.example
    http:
      paths:
      - {path: /, pathType: Prefix, backend: {service: {name: web, port: {number: 80}}}}
      - {path: /api, pathType: Prefix, backend: {service: {name: api, port: {name: http}}}}
  - http:
      paths: [{pathType: Prefix, backend: {service: {name: web, port: {number: 80}}}}]
status:
  loadBalancer: {ingress: [{ip: 203.0.113.7}]}
---
apiVersion: v1
kind: PersistentVolumeClaim
metadata: {name: data, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  storageClassName: standard
  accessModes: [ReadWriteOnce, ReadOnlyMany]
  volumeName: pv-data
  resources: {requests: {storage: 10Gi}}
status: {phase: Bound, capacity: {storage: 10Gi}}
---
apiVersion: v1
kind: PersistentVolume
metadata: {name: pv-data, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  storageClassName: standard
  capacity: {storage: 10Gi}
  accessModes: [ReadWriteOnce]
  persistentVolumeReclaimPolicy: Retain
  claimRef: {namespace: shop, name: data}
  hostPath: {path: /data/pv1, type: DirectoryOrCreate}
status: {phase: Bound}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: web-config, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
data:
  settings: "mode=prod\r\nlevel=info\n"
  empty: ""
binaryData: {logo: aGVsbG8h}
---
apiVersion: v1
kind: Secret
metadata: {name: web-secret, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
type: Opaque
data: {password: aGVsbG8=, username: YWRtaW4=}
---
apiVersion: v1
kind: ServiceAccount
metadata: {name: web, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
secrets: [{name: web-token}]
---
apiVersion: rbac.authorization.k8s.io/v1
kind: Role
metadata: {name: reader, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
rules:
- {apiGroups: ["", apps], resources: [pods, deployments], verbs: [get, list]}
- {apiGroups: [""], resources: [configmaps], resourceNames: [web-config], verbs: ["*"]}
---
apiVersion: rbac.authorization.k8s.io/v1
kind: RoleBinding
metadata: {name: reader-binding, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
roleRef: {apiGroup: rbac.authorization.k8s.io, kind: Role, name: reader}
subjects:
- {kind: ServiceAccount, name: web, namespace: shop}
- {kind: User, name: alice, apiGroup: rbac.authorization.k8s.io}
---
apiVersion: v1
kind: Event
metadata: {name: web-7d4f9-abcde.17c3a, namespace: shop, creationTimestamp: "2026-01-01T00:00:10Z"}
involvedObject: {kind: Pod, namespace: shop, name: web-7d4f9-abcde, apiVersion: v1, uid: 5f1c0a52-0000-4000-8000-000000000001}
reason: Scheduled
message: Successfully assigned shop/web-7d4f9-abcde to node-1
source: {component: default-scheduler}
type: Normal
count: 1
firstTimestamp: "2026-01-01T00:00:10Z"
lastTimestamp: "2026-01-01T00:00:10Z"
---
apiVersion: v1
kind: Event
metadata: {name: web-7d4f9-abcde.17c3b, namespace: shop, creationTimestamp: "2026-01-01T00:05:00Z"}
involvedObject: {kind: Pod, namespace: shop, name: web-7d4f9-abcde, apiVersion: v1, uid: 5f1c0a52-0000-4000-8000-000000000001}
reason: BackOff
message: Back-off restarting failed container
source: {component: kubelet}
type: Warning
count: 4
firstTimestamp: "2026-01-01T00:02:00Z"
lastTimestamp: "2026-01-01T00:05:00Z"
---
apiVersion: v1
kind: Event
metadata: {name: web.17c3c, namespace: shop, creationTimestamp: "2026-01-01T00:01:00Z"}
involvedObject: {kind: Deployment, namespace: shop, name: web, apiVersion: apps/v1, uid: 5f1c0a52-0000-4000-8000-000000000002}
reason: ScalingReplicaSet
message: Scaled up replica set web-7d4f9 to 2
source: {component: deployment-controller}
type: Normal
lastTimestamp: "2026-01-01T00:01:00Z"
---
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: widgets.example.com, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  group: example.com
  scope: Namespaced
  names: {plural: widgets, singular: widget, kind: Widget}
  versions: [{name: v1, served: true, storage: true, schema: {openAPIV3Schema: {type: object, x-kubernetes-preserve-unknown-fields: true}}}]
---
apiVersion: example.com/v1
kind: Widget
metadata: {name: blue, namespace: shop, creationTimestamp: "2026-01-01T00:00:00Z"}
spec:
  size: 3
  colors: [blue, navy]
  parts: [{name: knob, count: 2}]
status: {phase: Ready}
)";

// The row of one object by the builder its kind's table uses; every age is "5m" so texts stay fixed.
inline ResourceRow fixture_row(const nlohmann::ordered_json& o) {
    // value() gives an empty string when the key is absent, and such an object drops through to
    // the final else. It throws when o is not a JSON object, which is why fixture_snapshot filters
    // documents before calling here.
    const std::string kind = o.value("kind", "");
    ResourceRow row;
    // The match is exact and case-sensitive, and one branch at most runs. Node and Pod builders
    // take two further arguments, passed as {}, because this function sees a single object: the
    // Node row is not given the two Pods that name node-1. A kind added to the YAML that has its
    // own builder needs its own branch here, or it silently takes the generic path at the end.
    if (kind == "Namespace") row = build_namespace_row(o);
    else if (kind == "Node") row = build_node_row(o, {}, {});
    else if (kind == "Pod") row = build_pod_row(o, {}, {});
    else if (kind == "Deployment") row = build_deployment_row(o);
    else if (kind == "ReplicaSet") row = build_replicaset_row(o);
    else if (kind == "DaemonSet") row = build_daemonset_row(o);
    else if (kind == "StatefulSet") row = build_statefulset_row(o);
    else if (kind == "Job") row = build_job_row(o);
    else if (kind == "CronJob") row = build_cronjob_row(o);
    else if (kind == "HorizontalPodAutoscaler") row = build_hpa_row(o);
    else if (kind == "Service") row = build_service_row(o);
    else if (kind == "Endpoints") row = build_endpoints_row(o);
    else if (kind == "Ingress") row = build_ingress_row(o);
    else if (kind == "PersistentVolumeClaim") row = build_pvc_row(o);
    else if (kind == "PersistentVolume") row = build_pv_row(o);
    else if (kind == "ConfigMap") row = build_configmap_row(o);
    else if (kind == "Secret") row = build_secret_row(o);
    else if (kind == "ServiceAccount") row = build_service_account_row(o);
    else if (kind == "Role") row = build_role_row(o);
    else if (kind == "RoleBinding") row = build_rolebinding_row(o);
    else if (kind == "Event") row = build_event_row(o);
    else if (kind == "CustomResourceDefinition") row = build_crd_row(o);
    else {
        // Generic path for a kind with no branch above; in the default cluster that is Widget.
        // Only kind comes from the object. Group, version and plural are fixed and agree with the
        // CustomResourceDefinition in the YAML, so change both together. Another unlisted kind,
        // say Gadget, would also be catalogued as widgets of example.com/v1.
        auto entry = make_catalogue_entry("example.com", "v1", kind, "widgets", {}, true);
        row = resource_row_from_object(entry, o, {});
    }
    // Has to follow the chain, since each branch assigns the whole row and would overwrite an age
    // set earlier. The creation timestamps in the YAML are fixed dates, so an age worked out from
    // the clock would differ from run to run. The timestamps inside the object are left as they
    // are.
    row.age = "5m";
    return row;
}

// Builds a snapshot from the default cluster or from a text the caller passes, which lets a test
// use a smaller or odder set of objects through the same builders. The default argument views a
// constant with static lifetime, so it stays valid for the whole program.
inline ClusterSnapshot fixture_snapshot(std::string_view yaml = kDescribeCluster) {
    // One text yields a sequence of documents, split at the --- lines. The result holds either
    // that sequence or an error, so it must be tested before it is dereferenced below.
    auto docs = core::parse_yaml_documents(yaml);
    // Throwing keeps a typing mistake in the YAML from passing as an empty cluster, and the
    // parser's own message goes into the exception.
    if (!docs) throw std::runtime_error(docs.error().message());
    ClusterSnapshot s;
    // Document order carries over into each kind's list, so web-7d4f9-abcde comes before
    // web-7d4f9-fghij among the Pods. Moving documents of the same kind around in the YAML
    // therefore reorders their rows.
    for (const auto& o : *docs) {
        // A document can also be null, a scalar or a list, for instance when nothing stands
        // between two separators. Those are skipped without an error, because fixture_row reads
        // keys and would throw on them.
        if (!o.is_object()) continue;
        auto row = fixture_row(o);
        // The list is chosen by the kind the builder stored in the row, not by the kind string in
        // the YAML. std::move is only a cast, and the row is emptied inside push_back, after
        // row.kind has been read.
        s.lists[row.kind].push_back(std::move(row));
    }
    // Only lists has been written; anything else in ClusterSnapshot keeps its default.
    return s;
}

// Returns a reference to a row held by the snapshot, not a copy, so keep the snapshot in a named
// variable that outlives the reference and do not change its lists meanwhile. The kind is needed
// because names repeat: web is a Deployment, a Service, an Ingress and more.
inline const ResourceRow& fixture_find(const ClusterSnapshot& s, ResourceKind kind, std::string_view name) {
    // Either the row's own name or metadata.name may match, so an object can be found by its API
    // name even where its builder shows another. The first row that matches wins, and namespace is
    // not compared, so two objects of one kind and name in different namespaces would give the
    // earlier one. A missing metadata.name counts as empty and cannot match a real name.
    for (const auto& r : s.rows(kind))
        if (r.name == name || json_string(r.object, {"metadata", "name"}).value_or("") == name) return r;
    // With a reference as return type there is no value for "not found", so a miss throws. The
    // message holds the name but not the kind. The string_view is copied into a std::string so
    // that it can be joined to the literal.
    throw std::runtime_error("no fixture row " + std::string(name));
}

}  // namespace kelmo::kube::test_fixture
