/*
 * Pins how the field readers turn loosely shaped Kubernetes JSON into display values. Where a test
 * holds a table, it parses the JSON text of a case, compares the result and streams the text so a
 * failing case can be identified. A recurring rule is that a field of an unexpected type reads
 * like an absent one, while the rest of the object is still read.
 */
#include "kube/field_readers.h"

#include <gtest/gtest.h>

#include "kube/catalog/resource_table.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Expected values run type, status, reason, message. The plain reader turns the boolean status
// into an empty string; the Argo reader reports "True" in all four cases, even for "False", and
// drops the reason "R" while keeping the message.
TEST(FieldReaders, Conditions) {
    struct Case {
        const char* json;
        ConditionInfo plain, argo;
    };
    const Case cases[] = {
        {R"({"type":"Ready","status":"True"})", {"Ready", "True", "", ""}, {"Ready", "True", "", ""}},
        {R"("Ready")", {"", "", "", ""}, {"", "True", "", ""}},
        {R"({"type":"Synced","status":true,"reason":"R","message":"m"})", {"Synced", "", "R", "m"}, {"Synced", "True", "", "m"}},
        {R"({"type":1,"status":"False","message":["x"]})", {"", "False", "", ""}, {"", "True", "", ""}},
    };
    for (const auto& c : cases) {
        const Json v = Json::parse(c.json);
        EXPECT_EQ(condition_fields(v), c.plain) << c.json;
        EXPECT_EQ(argo_condition_fields(v), c.argo) << c.json;
    }
}

// A missing or non-string type falls back to "string". 4294967297 is 2^32 + 1, so narrowing leaves
// 1.
TEST(FieldReaders, ColumnDefinitions) {
    struct Case {
        const char* json;
        ResourceTableColumn column;
    };
    const Case cases[] = {
        {R"({"name":"Ready","type":"string","priority":0})", {"Ready", "string", "", 0}},
        {R"({"name":"IP"})", {"IP", "string", "", 0}},
        {R"({"name":"N","type":"integer","priority":1})", {"N", "integer", "", 1}},
        {R"({"priority":-1})", {"", "string", "", -1}},
        {R"({"priority":1.5})", {"", "string", "", 0}},
        {R"({"priority":"0"})", {"", "string", "", 0}},
        {R"({"priority":4294967297})", {"", "string", "", 1}},              // narrowed to 32 bits
        {R"({"priority":18446744073709551615})", {"", "string", "", 0}},    // past the signed range
        {R"({"name":7,"type":null})", {"", "string", "", 0}},
        {R"([1])", {"", "string", "", 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(column_definition_fields(Json::parse(c.json)), c.column) << c.json;
}

TEST(FieldReaders, TableRowCells) {
    const Json row = Json::parse(R"({"cells":["web-0",3,true,null,[],["a"],{"k":"v"},"\"q\""],
                                     "object":{"metadata":{"name":"web-0","namespace":"prod"}}})");
    using Texts = std::vector<std::string>;
    EXPECT_EQ(table_row_cells(row, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}),
              (Texts{"web-0", "3", "true", "<none>", "<none>", R"(["a"])", R"({"k":"v"})", "\"q\"", "<none>"}));
    EXPECT_EQ(table_row_cells(row, true, {7, 0}), (Texts{"prod", "\"q\"", "web-0"}));
    // Three cells, positions 0 and 5; a row without cells; a cluster-scoped row under the namespace switch.
    EXPECT_EQ(table_row_cells(Json::parse(R"({"cells":["a","b","c"]})"), false, {0, 5}), (Texts{"a", "<none>"}));
    EXPECT_EQ(table_row_cells(Json::parse(R"({"object":{}})"), false, {0, 1}), (Texts{"<none>", "<none>"}));
    // A missing namespace gives an empty first text, unlike a missing cell.
    EXPECT_EQ(table_row_cells(Json::parse(R"({"cells":"x"})"), true, {0}), (Texts{"", "<none>"}));
    // A JSON string cell nested in an array loses only the outer quotes of the whole text.
    EXPECT_EQ(table_row_cells(Json::parse(R"({"cells":[{"a":"b\""}]})"), false, {0}), (Texts{R"({"a":"b\""})"}));
}

TEST(FieldReaders, ObjectReferences) {
    struct Case {
        const char* json;
        const char* text;
    };
    // An absent namespace drops the " in " part, but an empty one keeps it, trailing space
    // included.
    const Case cases[] = {
        {R"({"kind":"Pod","metadata":{"name":"web"}})", "Pod/web"},
        {R"({"kind":"Pod","metadata":{"name":"web","namespace":"default"}})", "Pod/web in default"},
        {R"({"kind":"Node","metadata":{"name":"n1","namespace":""}})", "Node/n1 in "},
        {R"({})", "?/?"},
        {R"({"kind":3,"metadata":{"name":null,"namespace":5}})", "?/?"},
        {R"("Pod")", "?/?"},
    };
    for (const auto& c : cases) EXPECT_EQ(object_ref_text(Json::parse(c.json)), c.text) << c.json;
    // An empty name is still a value; nullopt means no string could be read.
    EXPECT_EQ(metadata_text(Json::parse(R"({"metadata":{"name":""}})"), "name"), std::optional<std::string>(""));
    EXPECT_EQ(metadata_text(Json::parse(R"({"metadata":[]})"), "name"), std::nullopt);
}

TEST(FieldReaders, HookEventNames) {
    const Json hooks = Json::parse(R"([{"events":["pre-rollback","post-rollback"]},{"events":"pre-install"},7,
                                        {"events":[1,"post-delete"]},{"name":"none"},{"events":["pre-rollback"]}])");
    // Input order and repeats are kept. "pre-install" is skipped because its events field is a
    // string, not an array.
    EXPECT_EQ(hook_event_names(hooks),
              (std::vector<std::string>{"pre-rollback", "post-rollback", "post-delete", "pre-rollback"}));
    EXPECT_TRUE(hook_event_names(Json::parse(R"({"events":["x"]})")).empty());
    EXPECT_TRUE(hook_event_names(Json::array()).empty());
}

}  // namespace
}  // namespace kelmo::kube
