#pragma once
// The Argo CD Application type, as a test API server must know it before it
// serves Applications.
namespace kelmo::app::test {

constexpr const char* kArgoApplicationCrd = R"(
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: applications.argoproj.io}
spec:
  group: argoproj.io
  scope: Namespaced
  names: {plural: applications, singular: application, kind: Application, listKind: ApplicationList}
  versions: [{name: v1alpha1, served: true, storage: true}]
)";

}  // namespace kelmo::app::test
