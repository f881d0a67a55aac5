/*
 * Pins the text the JSON writer produces and the texts the parser accepts or refuses. Both report
 * failure as an empty optional: `parse` for malformed text, `write` for a value that has no JSON
 * form. Several cases feed the output of one into the other, so a change to number formatting,
 * escaping or member order shows up as a broken round trip. The typed getters are checked on
 * parsed objects, where a missing key and a value of the wrong kind give the same empty result.
 */
#include "Analysis/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace json = qf::json;

TEST(Json, WritesCompactOrderedShortest) {
    // Members are expected in insertion order, not sorted, so "z" stays ahead of "a". The lowest
    // 64-bit integer is built as a subtraction because 9223372036854775808 does not fit the signed
    // type before the minus sign is applied.
    const json::Value doc = json::Object{
        {"z", 1},
        {"a", 0.1},
        {"m", json::Array{true, false, nullptr, "x", json::Object{}}},
        {"big", 1e21},
        {"tiny", 5e-324},
        {"neg", -0.0},
        {"i", std::int64_t(-9223372036854775807 - 1)},
        {"third", 1.0 / 3},
        {"whole", 120.0},
    };
    EXPECT_EQ(json::write(doc),
              R"({"z":1,"a":0.1,"m":[true,false,null,"x",{}],"big":1e+21,"tiny":5e-324,"neg":-0,)"
              R"("i":-9223372036854775808,"third":0.3333333333333333,"whole":120})");
}

TEST(Json, EscapesTextAndKeepsUtf8) {
    const json::Value v = std::string("q\"b\\s/\n\t\x01 \u266D\U0001F3B5");
    EXPECT_EQ(json::write(v), "\"q\\\"b\\\\s/\\n\\t\\u0001 \u266D\U0001F3B5\"");
    // The slash is written bare but also accepted as `\/` below. The pair d83c, dfb5 joins to one
    // code point: 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5.
    EXPECT_EQ(json::parse(*json::write(v)), v);
    // Escapes, surrogate pairs included, read back as UTF-8.
    EXPECT_EQ(json::parse(R"("\u266d\ud83c\udfb5\/\b\f\r")"), json::Value("\u266D\U0001F3B5/\b\f\r"));
}

TEST(Json, RoundTripsAndKeepsOrder) {
    // Each text is already in the writer's own form, down to the two-digit exponent of -3e-07, so
    // parsing and writing must give back identical bytes. Repeated keys are both kept.
    const std::vector<std::string> texts = {
        R"({"b":[1,2.5,-3e-07,{"c":null}],"a":"x","b2":true})",
        R"([])",
        R"({})",
        R"("just text")",
        R"(0)",
        R"([[[[[]]]]])",
        R"({"k":1,"k":2})",
    };
    for (const auto& t : texts) {
        const auto v = json::parse(t);
        ASSERT_TRUE(v) << t;
        EXPECT_EQ(json::write(*v), t) << t;
    }
    const auto v = json::parse(R"({"k":1,"k":2})");
    EXPECT_EQ(json::getInteger(*v, "k"), 1); // the first of repeated keys
    // Compared with exact equality: the text must carry enough digits to restore the same double,
    // including 1.7976931348623157e308, the largest finite one.
    for (double d : {0.1, 1.0 / 3, 123456.789, 1e-300, 1.7976931348623157e308, -2.5e-8}) {
        const auto text = json::write(json::Value(d));
        EXPECT_EQ(json::parse(*text)->number(), d) << *text;
    }
}

TEST(Json, NegativeZeroKeepsItsSign) {
    for (const char* text : {"-0", "-0.0", "-0e0"}) {
        const auto v = json::parse(text);
        ASSERT_TRUE(v && v->number()) << text;
        // The sign bit is tested because -0.0 == 0.0, so an equality check would pass even if the
        // sign were lost. The integer reading has no negative zero and gives plain 0.
        EXPECT_TRUE(std::signbit(*v->number())) << text;
        EXPECT_EQ(v->integer(), 0) << text;
        EXPECT_EQ(json::write(*v), "-0") << text;
        EXPECT_EQ(json::write(*json::parse(*json::write(*v))), "-0") << text;
    }
}

TEST(Json, ReadsTolerantlyButRefusesGarbage) {
    const auto spaced = json::parse(" \xEF\xBB\xBF{\n\t\"a\" : [ 1 , 2 ] ,\r\n \"b\" : -0.5e1 } ");
    EXPECT_FALSE(spaced) << "a byte-order mark only counts at the very start";
    const auto v = json::parse("\xEF\xBB\xBF {\n\t\"a\" : [ 1 , 2 ] ,\r\n \"b\" : -0.5e1 } ");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::getNumber(*v, "b"), -5.0);
    EXPECT_EQ(v->find("a")->array()->size(), 2u);

    // Some entries look alike but break different rules: C0 AF is an overlong UTF-8 form of "/",
    // ED A0 80 encodes a lone surrogate, and "tab\there" holds a raw control character. The "[1]"
    // with a trailing NUL needs the explicit length 4, or the string would end before it.
    const std::vector<std::string> garbage = {
        "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "{'a':1}", "[1 2]", "01", "1.", ".5",
        "-", "+1", "1e", "0x10", "NaN", "Infinity", "-Infinity", "tru", "nul", "True", "\"open", "\"\\x\"",
        "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"tab\there\"", "\"\xC3\"", "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"", "1e400", "-1e400", "{} {}", "[] x", "\"a\"\"b\"", std::string("[1]\0", 4), "//", "[1]//c",
    };
    for (const auto& g : garbage) EXPECT_EQ(json::parse(g), std::nullopt) << "text: " << g;

    // Very deep nesting is refused rather than overflowing the stack.
    EXPECT_TRUE(json::parse(std::string(json::maxDepth, '[') + std::string(json::maxDepth, ']')));
    // Too large is refused (1e400 above), while too small is accepted and rounds to zero.
    EXPECT_FALSE(json::parse(std::string(100000, '[') + std::string(100000, ']')));
    // Numbers too small for a double read as zero.
    EXPECT_EQ(json::parse("1e-400")->number(), 0.0);
    EXPECT_EQ(json::parse("0.0001e-400")->number(), 0.0);
}

TEST(Json, ReadsNumbersByKind) {
    const auto v = json::parse(
        R"({"i":4,"f":4.0,"e":4e0,"h":4.5,"big":9223372036854775807,"huge":9223372036854775808,"s":"4","t":true})");
    ASSERT_TRUE(v);
    struct Row {
        const char* key;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
    };
    // An integer is recognised by value, not spelling, so 4.0 and 4e0 also read as 4. "huge" is
    // 2^63, one past the signed maximum, and reads only as a double. "big" as a double rounds up
    // to that same 2^63.
    const std::vector<Row> rows = {
        {"i", 4, 4.0}, {"f", 4, 4.0}, {"e", 4, 4.0}, {"h", std::nullopt, 4.5},
        {"big", 9223372036854775807, 9223372036854775807.0}, {"huge", std::nullopt, 9223372036854775808.0},
        {"s", std::nullopt, std::nullopt}, {"t", std::nullopt, std::nullopt}, {"missing", std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(json::getInteger(*v, r.key), r.integer) << r.key;
        EXPECT_EQ(json::getNumber(*v, r.key), r.number) << r.key;
    }
    EXPECT_EQ(json::getBool(*v, "t"), true);
    EXPECT_EQ(json::getString(*v, "s"), "4");
    // Looking up a key in an array gives an empty result instead of failing.
    EXPECT_EQ(json::getNumber(json::Value(json::Array{1}), "i"), std::nullopt);
}

TEST(Json, RefusesToWriteWhatCannotBeRead) {
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(json::write(json::Object{{"x", d}}), std::nullopt) << d;
    EXPECT_EQ(json::write(json::Value(std::string("bad \xFF utf8"))), std::nullopt);
    // Keys are checked like values: C3 opens a two-byte sequence that never ends.
    EXPECT_EQ(json::write(json::Object{{std::string("\xC3"), 1}}), std::nullopt);
    EXPECT_EQ(json::formatNumber(2.5), "2.5");
    EXPECT_EQ(json::formatNumber(std::nan("")), std::nullopt);
}

TEST(Json, AcceptsEveryIntegerType) {
    // The largest unsigned 64-bit value exceeds the signed range and is held as a double, so 2^64
    // - 1 comes out as 2^64.
    const json::Value doc = json::Object{{"a", 1}, {"b", 2LL}, {"c", std::size_t(3)}, {"d", short(-4)},
                                         {"e", std::uint64_t(18446744073709551615ull)}};
    EXPECT_EQ(json::write(doc), R"({"a":1,"b":2,"c":3,"d":-4,"e":18446744073709551616})");
}

TEST(Json, IndentedFormPutsOneMemberOnALine) {
    const json::Value doc = json::Array{
        json::Object{{"b", 1}, {"a", json::Array{}}, {"c", json::Object{}}},
        json::Object{{"x", "y"}},
    };
    // Empty containers stay on one line, and the colon has a space on both sides, unlike the
    // compact form.
    EXPECT_EQ(*json::writeIndented(doc), "[\n"
                                         "  {\n"
                                         "    \"b\" : 1,\n"
                                         "    \"a\" : [],\n"
                                         "    \"c\" : {}\n"
                                         "  },\n"
                                         "  {\n"
                                         "    \"x\" : \"y\"\n"
                                         "  }\n"
                                         "]");
    EXPECT_EQ(*json::parse(*json::writeIndented(doc)), doc);
    EXPECT_EQ(*json::write(doc), R"([{"b":1,"a":[],"c":{}},{"x":"y"}])");
    EXPECT_FALSE(json::writeIndented(json::Array{std::numeric_limits<double>::infinity()}));
}
