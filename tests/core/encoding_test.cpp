/*
 * Checks the Base64 and Base32 codecs and the trimming of white space against fixed texts, exact
 * error messages and round trips. Decoders return a result that holds bytes or an error, so tests
 * check ok() before they use the bytes, except where a failure would itself be the finding.
 * Decoding is strict by default. Only the trimmed Base64 form forgives white space, and only the
 * Unicode white space at both ends that the trimming tests also cover. Long texts are compared
 * with a plain coder built inside the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base32.h"
#include "core/base64.h"
#include "core/whitespace.h"

namespace kelmo::core {
namespace {

// Takes the iterator-range constructor, so each char becomes one byte. A C string passed in ends
// at its first zero byte.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(std::string_view(plain)), encoded);
        auto decoded = base64_decode(encoded);
        // Must be an ASSERT, since the next line dereferences the result. The streamed error() is
        // evaluated only when the check has failed.
        ASSERT_TRUE(decoded.ok()) << encoded << ": " << decoded.error().message();
        EXPECT_EQ(*decoded, bytes(plain));
    }
}

TEST(Base64, AlphabetsAndUnpaddedForm) {
    // The first three bytes split into the six-bit values 62, 63, 62, 63, the two symbols in which
    // the alphabets differ. The single byte 0x01 after them forces two padding signs, so one input
    // covers alphabet and padding together.
    const std::vector<std::uint8_t> data = {0xfb, 0xff, 0xbf, 0x01};
    EXPECT_EQ(base64_encode(data), "+/+/AQ==");
    EXPECT_EQ(base64_encode(data, Base64Alphabet::UrlSafe), "-_-_AQ==");
    EXPECT_EQ(base64_encode(data, Base64Alphabet::UrlSafe, Base64Padding::None), "-_-_AQ");
    EXPECT_EQ(*base64_decode("-_-_AQ", Base64Alphabet::UrlSafe, Base64Padding::None), data);
    // Padding::None forbids the signs; it does not make them optional.
    EXPECT_EQ(base64_decode("-_-_AQ==", Base64Alphabet::UrlSafe, Base64Padding::None).error().message(),
              "invalid base64: Invalid padding");
    // Each alphabet refuses the other's two symbols.
    EXPECT_EQ(base64_decode("-_-_AQ==").error().message(), "invalid base64: Invalid symbol 45, offset 0.");
    EXPECT_EQ(base64_decode("+/+/AQ==", Base64Alphabet::UrlSafe).error().message(),
              "invalid base64: Invalid symbol 43, offset 0.");
}

TEST(Base64, StrictDecodingFaults) {
    // Lengths 5, 1 and 9 leave one symbol over, whose 6 bits cannot fill a byte, so they are
    // length faults; two or three left over only lack padding. "Zg==" ends in g, value 32 or
    // 100000, whose low four bits are unused and zero. "Zh==" ends in h, value 33, which sets one
    // of them and is refused, so that each byte string has one accepted text.
    const std::pair<const char*, const char*> cases[] = {
        {"Zm9vYg", "Invalid padding"},                      // padding missing
        {"Zm9vYg=", "Invalid padding"},                     // half the padding
        {"Zm8", "Invalid padding"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Z", "Invalid input length: 1"},
        {"Zm9vYmFyZ", "Invalid input length: 9"},
        {"Zg==\n", "Invalid symbol 10, offset 4."},         // a stray line feed is named first
        {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
        {" Zm9v", "Invalid symbol 32, offset 0."},
        {"Zh==", "Invalid last symbol 104, offset 1."},     // unused bits set
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},       // padding inside the text
        {"Z===", "Invalid symbol 61, offset 1."},
        {"====", "Invalid symbol 61, offset 0."},
        {"Zm9vZ===", "Invalid symbol 61, offset 5."},
        {"Zg=a", "Invalid symbol 61, offset 2."},           // symbol after padding
        {"Zg===", "Invalid symbol 61, offset 2."},
        {"Zm9v\xc3\xa9", "Invalid symbol 195, offset 4."},
    };
    for (auto [text, fault] : cases) {
        auto r = base64_decode(text);
        ASSERT_FALSE(r.ok()) << text;
        // Comparing the whole message pins the kind of fault as well as the offset, and so which
        // fault is named when a text has several.
        EXPECT_EQ(r.error().message(), std::string("invalid base64: ") + fault) << text;
    }
}

TEST(Base64, TrimmedDecodingAcceptsSurroundingWhiteSpaceOnly) {
    EXPECT_EQ(*decode_base64_trimmed("Zm9vYg==\n"), bytes("foob"));
    EXPECT_EQ(*decode_base64_trimmed("\t Zm9v \r\n"), bytes("foo"));
    EXPECT_EQ(*decode_base64_trimmed("\xc2\xa0Zm9v\xe3\x80\x80"), bytes("foo"));  // NBSP, ideographic space
    // Trimming removes the line feed but leaves the padding rule as strict as before.
    EXPECT_EQ(decode_base64_trimmed("Zm9vYg\n").error().message(), "invalid base64: Invalid padding");
    EXPECT_FALSE(decode_base64_trimmed("Zm 9v").ok());
}

TEST(Base64, RoundTripsEveryTailLength) {
    std::vector<std::uint8_t> data;
    // At the top of each pass data holds n bytes, since one byte is appended at the end. Lengths 0
    // to 69 thus meet each remainder modulo 3 many times, in all four mixes of alphabet and
    // padding.
    for (int n = 0; n < 70; ++n) {
        for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
            for (auto padding : {Base64Padding::Canonical, Base64Padding::None}) {
                auto text = base64_encode(data, alphabet, padding);
                auto back = base64_decode(text, alphabet, padding);
                ASSERT_TRUE(back.ok()) << text;
                EXPECT_EQ(*back, data);
            }
        }
        // The cast wraps modulo 256: the bytes run 200, 237, 18 and so on, which spreads them over
        // high and low values.
        data.push_back(static_cast<std::uint8_t>(n * 37 + 200));
    }
}

// The long texts of agent transfers take wide steps: they must give what the
// byte-at-a-time coding gives, every fault at the offset it names.
TEST(Base64, LongTextsCodeAsTheirBytesDo) {
    static const char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Codes three bytes at a time with no wide steps, so it shares no code with the encoder under
    // test.
    const auto reference = [](const std::vector<std::uint8_t>& in) {
        std::string out;
        for (std::size_t i = 0; i < in.size(); i += 3) {
            const std::size_t k = std::min<std::size_t>(3, in.size() - i);
            std::uint32_t n = std::uint32_t{in[i]} << 16;
            if (k > 1) n |= std::uint32_t{in[i + 1]} << 8;
            if (k > 2) n |= in[i + 2];
            // A group of k bytes gives k + 1 symbols, then '=' up to four. With k = 1, s = 0 and 1
            // yield symbols and s = 2 and 3 yield padding.
            for (std::size_t s = 0; s < 4; ++s) out += s <= k ? kSymbols[(n >> (18 - 6 * s)) & 63] : '=';
        }
        return out;
    };
    std::uint32_t seed = 7;
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same bytes on each run
    // and a failure can be repeated.
    const auto next = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    // The lengths sit at and next to multiples of 24 and 48 bytes, so both full blocks and short
    // tails are coded. The last length leaves one byte over a multiple of three.
    for (std::size_t n : {0u, 1u, 23u, 24u, 27u, 28u, 29u, 47u, 48u, 95u, 96u, 97u, 300u, 262'144u}) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = next();
        const std::string text = base64_encode(data);
        ASSERT_EQ(text, reference(data)) << n;
        // The "x" already in the string shows that the append form keeps what is there and writes
        // after it.
        std::string appended = "x";
        base64_encode_append(appended, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        EXPECT_EQ(appended, "x" + text) << n;
        auto back = base64_decode(text);
        ASSERT_TRUE(back.ok()) << n << ": " << back.error().message();
        EXPECT_EQ(*back, data) << n;
    }
    // Every byte outside the alphabet, at places across and between the wide steps.
    std::vector<std::uint8_t> data(300);
    for (auto& b : data) b = next();
    // 300 bytes divide by three, so the text is 400 symbols without padding. Each place used
    // below, up to 392, therefore holds an ordinary symbol.
    const std::string text = base64_encode(data);
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // The view stops before the array's closing zero, so byte 0 is not taken for a symbol and
        // is tested as a fault like the others.
        if (std::string_view(kSymbols).find(c) != std::string_view::npos) continue;
        for (std::size_t at : {0u, 5u, 31u, 32u, 63u, 100u, 255u, 392u}) {
            std::string bad = text;
            // Replacing a symbol, not inserting one, keeps the length valid, so the symbol is the
            // only fault to report.
            bad[at] = c;
            const std::string expected = byte == '=' ? "invalid base64: Invalid symbol 61, offset " + std::to_string(at) + "."
                                                     : "invalid base64: Invalid symbol " + std::to_string(byte) +
                                                           ", offset " + std::to_string(at) + ".";
            auto r = base64_decode(bad);
            ASSERT_FALSE(r.ok()) << byte << " at " << at;
            EXPECT_EQ(r.error().message(), expected) << byte << " at " << at;
        }
    }
}

TEST(Base32, Rfc4648VectorsWithoutPadding) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},           {"f", "MY"},           {"fo", "MZXQ"},          {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base32_encode(bytes(plain)), encoded);
        auto decoded = base32_decode(encoded);
        ASSERT_TRUE(decoded.ok()) << encoded;
        EXPECT_EQ(*decoded, bytes(plain));
    }
    // 35 bytes are 280 bits, exactly 56 symbols of five bits, so no bits are left unused at the
    // end.
    std::vector<std::uint8_t> key(35, 0xA5);
    EXPECT_EQ(base32_encode(key).size(), 56u);
    EXPECT_EQ(*base32_decode(base32_encode(key)), key);
}

TEST(Base32, StrictDecodingRefusals) {
    // "MZ" carries ten bits, 01100 11001. The first eight are 'f' and the last two, 01, must be
    // zero, as they are in "MY". In "MZXR" the R likewise sets a bit beyond the second byte.
    for (const char* bad : {
             "MZXW6YQ=",  // padding
             "mzxw6",     // lower case
             "MZXW0",     // 0, 1, 8, 9 are not symbols
             "MZ1W6", "M8", "M9",
             "M",         // lengths that no byte string has
             "MZX", "MZXW6Y",
             "MZ",        // "MY" is "f": "MZ" sets an unused bit
             "MZXR",
             "MZ XW",
         }) {
        auto r = base32_decode(bad);
        ASSERT_FALSE(r.ok()) << bad;
        // Base32 gives one message for all these refusals, without the offset that Base64 names.
        EXPECT_EQ(r.error().message(), "invalid base32");
    }
}

TEST(Whitespace, TrimsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_whitespace("  a b\t\n"), "a b");
    EXPECT_EQ(trim_whitespace("\xe2\x80\x83x\xc2\x85"), "x");     // em space, NEL
    EXPECT_EQ(trim_whitespace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero-width space is not white space
    // 0xFF cannot occur in UTF-8. Trimming takes the spaces around it and leaves the byte itself.
    EXPECT_EQ(trim_whitespace(" \xff "), "\xff");
    EXPECT_EQ(trim_whitespace(" \t "), "");
    EXPECT_EQ(trim_whitespace_start("  x "), "x ");
    EXPECT_EQ(trim_whitespace_end("  x "), "  x");
}

}  // namespace
}  // namespace kelmo::core
