#pragma once
// A list answer (a Table or a List) read piece by piece as it arrives: each
// whole entry of its top-level "rows" or "items" array is cut out and parsed
// on its own, the rest of the answer is kept as text and parsed at the end.
// No tree or text of the whole answer is held, and what comes out is what
// parsing the whole answer at once gives (a repeated member replaces the
// first; an answer that core::parse_outside_json refuses is refused, an
// entry nested too deeply for the whole answer among them).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelmo::kube {

class ListAnswerScanner {
public:
    enum class Member : std::uint8_t { Rows, Items };
    // Why an answer is refused.
    enum class Fault : std::uint8_t { None, Malformed, TooDeep, EntryTooLarge, RestTooLarge };
    struct Events {
        // The answer's "rows" or "items" member begins (again: what came before is replaced).
        std::function<void(Member)> member;
        // One whole entry of that member's array; it is dropped afterwards.
        std::function<void(Member, nlohmann::ordered_json& entry)> entry;
        // When set, called instead of `entry` with the entry's text, unparsed:
        // the caller parses it as core::parse_outside_json does at {2, false},
        // and a fault it returns refuses the answer.
        std::function<Fault(Member, std::string_view text)> text = {};
    };
    // The most one entry's text, and the answer's text outside the entries,
    // may hold; 0: no limit.
    struct Limits {
        std::size_t entry_bytes = 0;
        std::size_t rest_bytes = 0;
    };

    explicit ListAnswerScanner(Events events) : events_(std::move(events)) {}
    ListAnswerScanner(Events events, Limits limits) : events_(std::move(events)), limits_(limits) {}

    // False once the answer is known to be refused; later pieces are passed over.
    bool feed(std::string_view piece);
    // The answer with the entries left out (their arrays empty); none when
    // the answer is refused (see fault()).
    std::optional<nlohmann::ordered_json> finish();
    bool broken() const { return fault_ != Fault::None; }
    Fault fault() const { return fault_; }

private:
    enum class Top : std::uint8_t { Start, Object, Other };
    enum class After : std::uint8_t { Nothing, String, Colon };
    enum class Slot : std::uint8_t { First, Next, Entry, AfterEntry };

    std::size_t scan_rest(std::string_view piece, std::size_t at);
    std::size_t scan_array(std::string_view piece, std::size_t at);
    // The end of the entry being read (one past it) in piece from `at`, or npos.
    std::size_t entry_end(std::string_view piece, std::size_t at);
    void take_entry(std::string_view text);
    std::optional<Member> member_named() const;
    // Refuses the answer; the first fault stays.
    void refuse(Fault fault);
    bool keep_rest(std::string_view text);
    bool entry_fits(std::size_t bytes);

    Events events_;
    Limits limits_;
    Fault fault_ = Fault::None;
    // Outside the entries: the text kept, how deep it is, the last string at
    // the top object's level (a member's name once a colon follows).
    std::string rest_;
    Top top_ = Top::Start;
    std::size_t mark_ = 0;  // bytes of a leading byte order mark
    int depth_ = 0;
    bool in_string_ = false;
    bool escape_ = false;
    After after_ = After::Nothing;
    std::string name_;
    bool name_too_long_ = false;
    // Inside a "rows" or "items" array: where the reading stands, and the
    // entry being cut (its start when it spans pieces).
    bool in_array_ = false;
    Member member_ = Member::Rows;
    Slot slot_ = Slot::First;
    bool scalar_ = false;
    int entry_depth_ = 0;
    bool entry_in_string_ = false;
    bool entry_escape_ = false;
    std::string pending_;
};

}  // namespace kelmo::kube
