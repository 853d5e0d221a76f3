#pragma once
// Program output with its producer's credits: handles that give the producer
// its room back once dropped. The terminal holds each until the bytes up to
// its mark are parsed, so a producer that waits for room never runs more than
// its window ahead of the parser.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::ui::terminal {

struct CreditedOutput {
    struct Credit {
        std::size_t end = 0;  // held until bytes[0, end) are parsed
        std::shared_ptr<const void> hold;
    };
    std::string bytes;
    std::vector<Credit> credits;

    void append(std::string_view more, std::shared_ptr<const void> credit) {
        bytes += more;
        if (!credit) return;
        // Pieces of one read share its credit: one entry, moved to the last piece's end.
        if (!credits.empty() && credits.back().hold == credit) credits.back().end = bytes.size();
        else credits.push_back({bytes.size(), std::move(credit)});
    }
};

}  // namespace kelmo::ui::terminal
