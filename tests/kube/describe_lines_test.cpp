#include "kube/describe_lines.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

TEST(DescribeLines, EnvironmentLines) {
    struct Case {
        const char* json;
        const char* line;
    };
    const Case cases[] = {
        {R"({"name":"MODE","value":"fast","valueFrom":{"secretKeyRef":{"key":"k","name":"s"}}})", "MODE:  fast"},
        {R"({"name":"NOTHING","value":null})", "NOTHING:  <nil>"},
        {R"({"name":"PORT","value":8080})", "PORT:  8080"},
        {R"({"name":"FLAGS","value":{"a":[true]}})", R"(FLAGS:  {"a":[true]})"},
        {R"({"name":"PW","valueFrom":{"secretKeyRef":{"key":"password","name":"db"}}})",
         "PW:  <set to the key 'password' in secret 'db'>"},
        {R"({"name":"PW","valueFrom":{"secretKeyRef":{}}})", "PW:  <set to the key '' in secret ''>"},
        {R"({"name":"PW","valueFrom":{"secretKeyRef":null}})", "PW:  <set to the key '' in secret ''>"},
        {R"({"name":"LVL","valueFrom":{"configMapKeyRef":{"key":"level","name":"cfg"}}})",
         "LVL:  <set to the key 'level' of config map 'cfg'>"},
        {R"({"name":"NODE","valueFrom":{"fieldRef":{"fieldPath":"spec.nodeName"}}})", "NODE:  (spec.nodeName)"},
        {R"({"name":"NODE","valueFrom":{"fieldRef":{"fieldPath":null}}})", "NODE:  (<nil>)"},
        {R"({"name":"NODE","valueFrom":{"fieldRef":{}}})", "NODE:  <unknown>"},
        {R"({"name":"MEM","valueFrom":{"resourceFieldRef":{"resource":"limits.memory"}}})", "MEM:  <unknown>"},
        {R"({"value":"x"})", ":  x"},
        {R"(["name"])", ":  <unknown>"},
    };
    for (const auto& c : cases) EXPECT_EQ(env_var_source_text(Json::parse(c.json)), c.line) << c.json;
}

TEST(DescribeLines, MountLinesAndConditionCells) {
    struct Case {
        const char* json;
        const char* line;
    };
    const Case mounts[] = {
        {R"({"name":"cache","mountPath":"/data"})", "/data from cache (rw)"},
        {R"({"name":"tls","mountPath":"/etc/tls","readOnly":true})", "/etc/tls from tls (ro)"},
        {R"({"name":"tls","mountPath":"/etc/tls","readOnly":"true"})", "/etc/tls from tls (rw)"},
        {R"({"name":"tls","readOnly":false})", " from tls (rw)"},
        {R"(null)", " from  (rw)"},
    };
    for (const auto& c : mounts) EXPECT_EQ(volume_mount_text(Json::parse(c.json)), c.line) << c.json;

    using Texts = std::vector<std::string>;
    EXPECT_EQ(condition_cells(Json::parse(R"({"type":"Ready","status":"True","reason":"PodReady","message":"m"})")),
              (Texts{"Ready", "True", "PodReady"}));
    EXPECT_EQ(condition_cells(Json::parse(R"({"type":"Ready","status":true})")), (Texts{"Ready", "", ""}));
    EXPECT_EQ(condition_cells(Json::parse("3")), (Texts{"", "", ""}));
}

}  // namespace
}  // namespace kelmo::kube
