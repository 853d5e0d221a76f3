// A list answer read piece by piece gives what the whole answer parsed at
// once gives, wherever the pieces are cut.
#include "kube/list_answer_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/outside_json.h"
#include "core/value_depth.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using Member = ListAnswerScanner::Member;

// The common form in which both ways of reading are compared. Json keeps the order of keys, so
// equality also demands that the rest has its members in the same order. A refused answer is the
// default value, with nothing in any list.
struct Scanned {
    bool valid = false;
    std::vector<Json> rows, items;
    Json rest;
    bool operator==(const Scanned&) const = default;
};

std::string show(const Scanned& s) {
    if (!s.valid) return "invalid";
    return "rows " + Json(s.rows).dump() + " items " + Json(s.items).dump() + " rest " + s.rest.dump();
}

// The whole answer as one tree: the top object's last "rows" and "items"
// arrays hold the entries; the rest is the tree with those arrays emptied.
Scanned whole(const std::string& body) {
    Scanned s;
    auto parsed = core::parse_outside_json(body);
    if (!parsed) return s;
    Json tree = std::move(parsed.value);
    s.valid = true;
    if (tree.is_object()) {
        // Only members of the top object count, and of a repeated name the tree holds the last
        // value. For {"rows":[1],"rows":5} that is 5, not an array, so no rows come out and the 5
        // stays in the rest.
        for (const char* key : {"rows", "items"}) {
            auto it = tree.find(key);
            if (it == tree.end() || !it->is_array()) continue;
            // Compared as text, since == on two const char* would compare addresses.
            auto& to = std::string_view(key) == "rows" ? s.rows : s.items;
            for (auto& entry : *it) to.push_back(entry);
            *it = Json::array();
        }
    }
    s.rest = std::move(tree);
    return s;
}

Scanned scanned(const std::vector<std::string_view>& pieces, ListAnswerScanner::Fault* fault = nullptr,
                ListAnswerScanner::Limits limits = {}) {
    Scanned s;
    // The first callback empties a member's list, so entries of an earlier "rows" do not survive a
    // later one. The second moves each entry out as it is completed. Both write into s, which
    // outlives the scanner.
    ListAnswerScanner scanner({[&](Member m) { (m == Member::Rows ? s.rows : s.items).clear(); },
                               [&](Member m, Json& entry) { (m == Member::Rows ? s.rows : s.items).push_back(std::move(entry)); }},
                              limits);
    // Reads the fault only after finish has run, so one found at the very end is reported too.
    const auto result = [&](Scanned out) {
        if (fault) *fault = scanner.fault();
        return out;
    };
    // Feeding stops at the first refusal, but finish is still called and has to give nothing for
    // such an answer.
    for (auto piece : pieces)
        if (!scanner.feed(piece)) break;
    auto rest = scanner.finish();
    // Entries may have been handed over before the fault showed, as the 1 in {"rows":[1,]}. A
    // fresh Scanned drops them, to match what whole returns for an answer that does not parse.
    if (!rest) return result(Scanned{});
    s.valid = true;
    s.rest = std::move(*rest);
    return result(std::move(s));
}

// Gives levels arrays around a 0, so nested(2) is [[0]]. In the depth cases the top object and its
// "rows" array already take two levels: an entry of kMaxValueDepth - 2 just reaches the limit and
// one of kMaxValueDepth - 1 passes it. An entry that is itself an object takes a third level,
// hence the - 3.
std::string nested(int levels) { return std::string(levels, '[') + "0" + std::string(levels, ']'); }

TEST(ListAnswerScanner, AnswersCutAtEveryByteGiveWhatTheWholeAnswerGives) {
    using std::string_literals::operator""s;
    // Texts with a NUL inside carry the s suffix, which keeps their full length; a string built
    // from a plain literal would end at the NUL and the case would test something else.
    const std::vector<std::string> answers = {
        // Shapes a server sends, and odd ones.
        R"({"kind":"Table","columnDefinitions":[{"name":"Name"}],"rows":[{"cells":["a"],"object":{"metadata":{"name":"a"}}},{"cells":["b"]}]})",
        R"({"rows":[{"cells":["a"]}],"columnDefinitions":[{"name":"Name"}]})",
        " \n{ \"rows\" :\t[ 7 , \"x\" ,true,null , -1.5e3 ,[1,[2]], {} ,[] ] , \"kind\" : \"Table\" }\r\n",
        R"({"rows":[],"items":[]})",
        R"({"rows":[{"cells":["a"]}],"rows":[{"cells":["b"]}]})",
        R"({"rows":[1],"rows":5})",
        R"({"rows":{"x":[1]},"kind":"Table"})",
        R"({"rows":null})",
        R"({"kind":"PodList","items":[{"metadata":{"name":"a"}},null,{"metadata":{"name":"b"}}]})",
        R"({"items":[1],"rows":[2],"items":[3]})",
        // Names and texts that only look like the members.
        R"({"metadata":{"rows":[1],"items":[2]},"rows":[3]})",
        R"({"kind":"rows","note":"\"rows\":[1]","rows":[{"s":"]}\"[{\\"}]})",
        R"({"r\u006fws":[{"a":"\u005d"}],"rows2":[9],"\"rows":[8]})",
        R"({"text":"\\","rows":["\\\"]","tail\\"]})",
        R"([{"rows":[1]},"rows",[2]])",
        R"("rows")",
        "17",
        "\xEF\xBB\xBF {\"rows\":[1,{\"a\":2}]}",
        "\xEF\xBB{\"rows\":[1]}",
        " \xEF\xBB\xBF{\"rows\":[1]}",
        // Not valid JSON.
        R"({"rows":[1,]})",
        R"({"rows":[,1]})",
        R"({"rows":[1 2]})",
        R"({"rows":[{"a":}]})",
        R"({"rows":[tru]})",
        R"({"rows":[1.]})",
        R"({"rows":["a]})",
        R"({"rows":[1]]})",
        R"({"rows":[1]}x)",
        R"({"rows":[1])",
        R"({"rows":[{"a":1})",
        R"({"a":"rows":[1]})",
        R"({"a" "rows":[1]})",
        R"({"rows":[{"a":[}]})",
        "{\"rows\":[\"\x01\"]}",
        "",
        "{",
        // A mark anywhere but at the start and a NUL anywhere, which the
        // parser alone would skip or take for the end of an entry cut out.
        "{\"kind\":\"List\",\"items\":[\xEF\xBB\xBF{\"a\":1}]}",
        "{\"rows\":[1,\xEF\xBB\xBF\"x\"]}",
        "{\"items\":[5\0garbage\"{[x]}"s,
        "{\"rows\":[1]}\0"s,
        "{\"rows\":[\"a\0\"]}"s,
        "\0{\"rows\":[1]}"s,
        // Entries as deep as the whole answer may nest, and one level more.
        "{\"rows\":[" + nested(core::kMaxValueDepth - 2) + "]}",
        "{\"rows\":[" + nested(core::kMaxValueDepth - 1) + "]}",
        "{\"items\":[{\"a\":" + nested(core::kMaxValueDepth - 3) + "}]}",
        "{\"x\":" + nested(core::kMaxValueDepth) + ",\"rows\":[1]}",
    };
    for (const auto& body : answers) {
        SCOPED_TRACE(body);
        const Scanned expected = whole(body);
        const std::string_view all(body);
        EXPECT_EQ(scanned({all}), expected) << show(scanned({all})) << "\nwanted " << show(expected);
        // Cuts at 0 and at the full size are included, so an empty first or last piece must change
        // nothing.
        for (std::size_t cut = 0; cut <= body.size(); ++cut) {
            const Scanned got = scanned({all.substr(0, cut), all.substr(cut)});
            EXPECT_EQ(got, expected) << "cut at " << cut << ": " << show(got) << "\nwanted " << show(expected);
        }
        // With one byte a piece, escapes, numbers, literals and the three-byte mark are all split
        // at once, which a single cut cannot do.
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(all.substr(i, 1));
        EXPECT_EQ(scanned(bytes), expected) << "one byte a piece";
    }
}

TEST(ListAnswerScanner, EntriesAndTheRestPastTheirLimitsAreRefused) {
    using Fault = ListAnswerScanner::Fault;
    // 8 bytes for an entry and 48 for the rest. 12345678 and "123456" with its quotes are 8 bytes
    // each and pass; 123456789 is 9. With the array emptied, the fourth answer is 42 bytes and the
    // fifth 56. The last has no list members, so all its 49 bytes count as rest.
    const ListAnswerScanner::Limits limits{8, 48};
    const std::pair<std::string, Fault> cases[] = {
        {R"({"items":[12345678,"123456"]})", Fault::None},
        {R"({"items":[12345678,123456789]})", Fault::EntryTooLarge},
        {R"({"items":[[1,2,3,4,5]]})", Fault::EntryTooLarge},
        {R"({"items":[1],"metadata":{"continue":"abc"}})", Fault::None},
        {R"({"items":[1],"metadata":{"continue":"abcdefghijklmnopq"}})", Fault::RestTooLarge},
        {R"(["a long answer that is not a list but an array"])", Fault::RestTooLarge},
    };
    for (const auto& [body, fault] : cases) {
        SCOPED_TRACE(body);
        const std::string_view all(body);
        // The sizes have to add up across pieces: a limit applied to each piece alone would let a
        // cut entry through.
        for (std::size_t cut = 0; cut <= body.size(); ++cut) {
            Fault got = Fault::None;
            const Scanned s = scanned({all.substr(0, cut), all.substr(cut)}, &got, limits);
            EXPECT_EQ(got, fault) << "cut at " << cut;
            EXPECT_EQ(s.valid, fault == Fault::None) << "cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace kelmo::kube
