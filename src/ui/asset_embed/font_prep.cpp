/*
 * Splits a font file into its tables, edits the copies of GSUB and name, and assembles a new file
 * with recomputed offsets and checksums. Each step returns an error text, empty on success, and
 * prepare_font stops at the first one. The caller's font is assigned only after every step has
 * succeeded, so a failure leaves it as it was.
 */
#include "font_prep.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

namespace kelmo::ui::asset_embed {

namespace {

// Default-on GSUB features that draw other signs than the characters typed.
constexpr std::string_view kSubstituting[] = {"calt", "clig", "liga"};

struct Table {
    std::string tag;
    std::string data;
};

// Reads up to four bytes without a bounds check; callers compare offsets with the table size
// first.
std::uint32_t read_be(std::string_view s, std::size_t at, std::size_t bytes) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

void write_be(std::string& s, std::size_t at, std::size_t bytes, std::uint32_t v) {
    for (std::size_t i = bytes; i > 0; --i) {
        s[at + i - 1] = static_cast<char>(v & 0xff);
        v >>= 8;
    }
}

void append_be(std::string& s, std::size_t bytes, std::uint32_t v) {
    s.append(bytes, '\0');
    write_be(s, s.size() - bytes, bytes, v);
}

// The OpenType checksum: big-endian 32-bit words, the tail padded with zeros.
std::uint32_t checksum(std::string_view s) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < s.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

// Needs the 12-byte header to be present, which is_sfnt has checked. Each table is copied out, so
// later edits may change its length freely.
std::string read_tables(const std::string& font, std::vector<Table>& tables) {
    const std::size_t count = read_be(font, 4, 2);
    if (12 + 16 * count > font.size()) return "table directory out of bounds";
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 12 + 16 * i;
        const std::size_t offset = read_be(font, rec + 8, 4), length = read_be(font, rec + 12, 4);
        // Comparing length with what is left after offset avoids a sum that could wrap where
        // size_t has 32 bits.
        if (offset > font.size() || length > font.size() - offset) return "table out of bounds";
        tables.push_back({font.substr(rec, 4), font.substr(offset, length)});
    }
    return "";
}

// A new file from the tables (kept in directory order, which is by tag), each
// 4-byte aligned, with fresh checksums.
std::string write_sfnt(const std::string& old, const std::vector<Table>& tables) {
    // Reusing the old header requires that no table has been added or removed since reading.
    std::string out = old.substr(0, 12);  // version, count and search fields stay valid
    // Table data starts after the directory, at 12 + 16 * 10 = 172 for ten tables. That is a
    // multiple of 4 for any count, so padding data alone aligns the tables in the file.
    std::size_t offset = 12 + 16 * tables.size();
    std::string data;
    std::size_t head_at = 0;
    for (const Table& t : tables) {
        std::string bytes = t.data;
        if (t.tag == "head" && bytes.size() >= 12) {
            write_be(bytes, 8, 4, 0);  // checkSumAdjustment counts as 0 in every checksum
            head_at = offset + data.size() + 8;
        }
        out += t.tag;
        append_be(out, 4, checksum(bytes));
        append_be(out, 4, static_cast<std::uint32_t>(offset + data.size()));
        // The directory holds the unpadded length; the padding below only moves the next table's
        // offset.
        append_be(out, 4, static_cast<std::uint32_t>(bytes.size()));
        data += bytes;
        // The outer remainder turns a padding of 4 into 0 when the data is already aligned.
        data.append((4 - data.size() % 4) % 4, '\0');
    }
    out += data;
    // The sum is taken while the field is still zero, so storing the difference makes the whole
    // file add up to the constant. A head_at of 0 means no usable head table, as real offsets lie
    // past the header.
    if (head_at != 0) write_be(out, head_at, 4, 0xB1B0AFBAu - checksum(out));
    return out;
}

// The pointer refers into the vector and holds only while no table is added or removed.
Table* find(std::vector<Table>& tables, std::string_view tag) {
    for (Table& t : tables)
        if (t.tag == tag) return &t;
    return nullptr;
}

bool substituting(std::string_view tag) {
    for (auto t : kSubstituting)
        if (t == tag) return true;
    return false;
}

// Empties the lookup lists of the substituting features: they stay listed
// and do nothing.
std::string drop_substitutions(std::string& gsub) {
    const std::string_view g(gsub);
    if (g.size() < 10) return "GSUB table too short";
    // Feature variations can swap in other feature tables, whose lookups the loop below would not
    // empty.
    if (read_be(g, 2, 2) >= 1 && g.size() >= 14 && read_be(g, 10, 4) != 0)
        return "GSUB feature variations are not handled";
    const std::size_t list = read_be(g, 6, 2);
    if (list + 2 > g.size()) return "GSUB feature list out of bounds";
    const std::size_t count = read_be(g, list, 2);
    if (list + 2 + 6 * count > g.size()) return "GSUB feature records out of bounds";
    // Sets of offsets, because several records may point to the same feature table.
    std::set<std::size_t> drop, keep;
    for (std::size_t i = 0; i < count; ++i) {
        // A record is a 4-byte tag and an offset counted from the feature list: a list at 30 and
        // an offset of 50 put the feature table at 80.
        const std::size_t rec = list + 2 + 6 * i;
        (substituting(g.substr(rec, 4)) ? drop : keep).insert(list + read_be(g, rec + 4, 2));
    }
    for (std::size_t feature : drop) {
        // Emptying a shared table would switch off the kept feature too.
        if (keep.count(feature) != 0) return "a GSUB feature table is shared with a kept feature";
        if (feature + 4 > gsub.size()) return "GSUB feature table out of bounds";
        // The lookup count sits after the first two bytes. Zeroing it in place keeps the table's
        // size, so no other offset has to change.
        write_be(gsub, feature + 2, 2, 0);
    }
    return "";
}

// Unicode and Windows names are UTF-16BE, Macintosh ones single bytes.
std::string encode(std::string_view ascii, std::uint32_t platform, std::uint32_t encoding) {
    // The zero high byte added below is right for ASCII only: "K" becomes 00 4B.
    if (platform == 1 || (platform == 2 && encoding != 1)) return std::string(ascii);
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

// Prefixes the family names (and the full and PostScript names built from
// them); style names stay.
std::string rename_family(std::string& name) {
    const std::string_view n(name);
    if (n.size() < 6) return "name table too short";
    if (read_be(n, 0, 2) != 0) return "name table format 1 is not handled";
    const std::size_t count = read_be(n, 2, 2), storage = read_be(n, 4, 2);
    if (6 + 12 * count > n.size() || storage > n.size()) return "name records out of bounds";
    std::string records, strings;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 6 + 12 * i;
        const std::uint32_t platform = read_be(n, rec, 2), encoding = read_be(n, rec + 2, 2);
        const std::uint32_t id = read_be(n, rec + 6, 2);
        // String offsets count from the storage area, not from the start of the table.
        const std::size_t len = read_be(n, rec + 8, 2), at = storage + read_be(n, rec + 10, 2);
        if (at + len > n.size()) return "name string out of bounds";
        std::string text(n.substr(at, len));
        const std::string_view prefix(family_prefix);
        if (id == 1 || id == 4 || id == 16 || id == 21) text = encode(prefix, platform, encoding) + text;
        // PostScript names may not contain spaces, so the prefix loses its last character, which
        // must therefore be the space.
        if (id == 6) text = encode(prefix.substr(0, prefix.size() - 1), platform, encoding) + text;  // no spaces
        // Lengths and offsets are 16-bit fields. The size of strings before appending is this
        // record's offset.
        if (text.size() > 0xffff || strings.size() > 0xffff) return "name table too large";
        // Platform, encoding, language and name id are kept; length and offset are written anew.
        // Records that shared a string each get a copy of their own.
        records += n.substr(rec, 8);
        append_be(records, 2, static_cast<std::uint32_t>(text.size()));
        append_be(records, 2, static_cast<std::uint32_t>(strings.size()));
        strings += text;
    }
    std::string out;
    append_be(out, 2, 0);
    append_be(out, 2, static_cast<std::uint32_t>(count));
    append_be(out, 2, static_cast<std::uint32_t>(6 + records.size()));
    // Assigned last, because n is a view into name until here.
    name = out + records + strings;
    return "";
}

}  // namespace

bool is_sfnt(const std::string& file) {
    if (file.size() < 12) return false;
    const std::string_view tag(file.data(), 4);
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise count as empty.
    return tag == "OTTO" || tag == std::string_view("\x00\x01\x00\x00", 4) || tag == "true";
}

// Not idempotent: a second run would prefix the names again.
std::string prepare_font(std::string& font) {
    if (!is_sfnt(font)) return "not an OpenType or TrueType file";
    std::vector<Table> tables;
    if (auto error = read_tables(font, tables); !error.empty()) return error;
    // A font without GSUB has no substitutions to drop and passes; a missing name table is an
    // error, since the family could not be renamed.
    if (Table* gsub = find(tables, "GSUB"))
        if (auto error = drop_substitutions(gsub->data); !error.empty()) return error;
    Table* name = find(tables, "name");
    if (name == nullptr) return "no name table";
    if (auto error = rename_family(name->data); !error.empty()) return error;
    font = write_sfnt(font, tables);
    return "";
}

}  // namespace kelmo::ui::asset_embed
