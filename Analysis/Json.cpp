/*
 * Turns JSON text into a tree of Value objects and back. Reader descends recursively through the
 * text with one shared position, and Writer walks the tree the same way, appending to one output
 * string. Both check UTF-8 with the same helper, so malformed text is refused in either direction.
 * The first failure ends the whole run and gives an absent result, never a partial document. The
 * member getters at the end combine the key lookup with a check of the value's type.
 */
#include "Analysis/Json.h"
#include "Analysis/TextFolding.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qf::json {

namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one
// (overlong forms, surrogates and values past U+10FFFF are invalid).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    // The bytes must be unsigned: where char is signed, anything from 0x80 up would be negative
    // and fail the range tests below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t n;
    char32_t cp;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2. The
    // mask keeps the payload bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    // Must come before the loop, which reads n - 1 bytes past the lead byte.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 has the right shape but decodes to 0,
    // which belongs in one byte.
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return n;
}


} // namespace

// ---- Value ----

std::optional<bool> Value::boolean() const {
    if (auto* b = std::get_if<bool>(&data_)) return *b;
    return std::nullopt;
}

std::optional<double> Value::number() const {
    if (auto* n = std::get_if<Number>(&data_)) return n->value;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const {
    auto* n = std::get_if<Number>(&data_);
    if (!n) return std::nullopt;
    if (n->isInteger) return n->integer;
    const double v = n->value;
    // 2^63 is exact as a double; every double below it and at least -2^63 fits.
    if (std::trunc(v) != v || !(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

const std::string* Value::string() const { return std::get_if<std::string>(&data_); }
const Array* Value::array() const { return std::get_if<Array>(&data_); }
const Object* Value::object() const { return std::get_if<Object>(&data_); }

// A linear search in stored order: with duplicate keys the first one wins. The pointer refers into
// this value and must not outlive it. A value that is not an object gives null, just like a
// missing key.
const Value* Value::find(std::string_view key) const {
    auto* o = object();
    if (!o) return nullptr;
    for (const auto& m : *o)
        if (m.key == key) return &m.value;
    return nullptr;
}

bool Value::operator==(const Value& other) const {
    if (data_.index() != other.data_.index()) return false;
    if (auto* a = std::get_if<Number>(&data_)) {
        auto* b = std::get_if<Number>(&other.data_);
        // Two integers are compared as integers because doubles can't tell large neighbours apart,
        // such as 2^53 and 2^53 + 1. A mixed pair is compared as doubles.
        if (a->isInteger && b->isInteger) return a->integer == b->integer;
        return a->value == b->value;
    }
    return data_ == other.data_;
}

// ---- Writer ----

std::optional<std::string> formatNumber(double value) {
    // JSON has no notation for NaN or infinity, so one such number makes the whole write fail.
    if (!std::isfinite(value)) return std::nullopt;
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back to the same double:
    // 0.1 stays "0.1". A whole double such as 5.0 becomes "5", which Reader then takes as an
    // integer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return std::nullopt;
    return std::string(buf, end);
}

// Serves one document per instance. After a failure, out holds a partial text and depth is not
// restored, so both have to be dropped, as write and writeIndented do.
class Writer {
public:
    bool value(const Value& v) {
        switch (v.kind()) {
        case Value::Kind::null: out += "null"; return true;
        case Value::Kind::boolean: out += *v.boolean() ? "true" : "false"; return true;
        case Value::Kind::number: return number(std::get<Value::Number>(v.data_));
        case Value::Kind::string: return string(*v.string());
        case Value::Kind::array: {
            out += '[';
            bool first = true;
            // Raised before the elements and lowered before the closing bracket, so that the
            // bracket lines up with the line that opened it. With indent 2, the array [1] puts the
            // 1 two spaces in and the bracket back at column 0.
            ++depth;
            for (const auto& e : *v.array()) {
                if (!first) out += ',';
                first = false;
                newline();
                if (!value(e)) return false;
            }
            --depth;
            // first is still true for an empty array, which therefore stays "[]" in the indented
            // form too.
            if (!first) newline();
            out += ']';
            return true;
        }
        case Value::Kind::object: {
            out += '{';
            bool first = true;
            ++depth;
            for (const auto& m : *v.object()) {
                if (!first) out += ',';
                first = false;
                newline();
                if (!string(m.key)) return false;
                // The indented form has a space on both sides of the colon; the compact form has
                // none.
                out += indent ? " : " : ":";
                if (!value(m.value)) return false;
            }
            --depth;
            if (!first) newline();
            out += '}';
            return true;
        }
        }
        return false;
    }

    std::string out;
    int indent = 0; // spaces per level; 0 writes the compact form

private:
    int depth = 0;

    void newline() {
        if (indent == 0) return;
        out += '\n';
        out.append(std::size_t(depth * indent), ' ');
    }

    bool number(const Value::Number& n) {
        char buf[64];
        // Integers are written from the 64-bit field, not from the double, so values beyond 2^53
        // keep all their digits.
        if (n.isInteger) {
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n.integer);
            out.append(buf, end);
            return ec == std::errc();
        }
        auto text = formatNumber(n.value);
        if (!text) return false;
        out += *text;
        return true;
    }

    bool string(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        out += '"';
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                // A valid sequence is copied whole and unescaped; an invalid one fails the write,
                // since the output would not be valid UTF-8.
                const std::size_t n = utf8SequenceLength(s, i);
                if (n == 0) return false;
                out.append(s.substr(i, n));
                i += n;
                continue;
            }
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += char(c);
                }
            }
            ++i;
        }
        out += '"';
        return true;
    }
};

std::optional<std::string> write(const Value& value) {
    Writer w;
    if (!w.value(value)) return std::nullopt;
    // A member of a local object is not moved implicitly on return; without the move the whole
    // text would be copied.
    return std::move(w.out);
}

std::optional<std::string> writeIndented(const Value& value) {
    Writer w;
    w.indent = 2;
    if (!w.value(value)) return std::nullopt;
    return std::move(w.out);
}

// ---- Reader ----

class Reader {
public:
    // Keeps only a view, so the text must stay alive while the reader runs.
    explicit Reader(std::string_view text) : s(text) {}

    std::optional<Value> document() {
        // A leading UTF-8 byte order mark is skipped; anywhere else in front of a value it would
        // be rejected.
        if (s.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
        skipSpace();
        auto v = value(0);
        if (!v) return std::nullopt;
        skipSpace();
        // Only white space may follow the top-level value; "1 2" is refused here.
        if (pos != s.size()) return std::nullopt;
        return v;
    }

private:
    std::string_view s;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= s.size(); }
    // Reads without a bounds check, so callers test atEnd first.
    char peek() const { return s[pos]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos;
    }

    bool literal(std::string_view word) {
        // substr shortens itself at the end of the text, so a cut-off word simply fails to match.
        // The position moves only on a match.
        if (s.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    }

    // Expects the position on the first character of the value and leaves it just behind the last.
    // depth is the number of containers already open around it.
    std::optional<Value> value(int depth) {
        if (atEnd()) return std::nullopt;
        switch (peek()) {
        case '{': return object(depth + 1);
        case '[': return array(depth + 1);
        case '"': {
            auto str = string();
            if (!str) return std::nullopt;
            return Value(std::move(*str));
        }
        case 't': if (literal("true")) return Value(true); return std::nullopt;
        case 'f': if (literal("false")) return Value(false); return std::nullopt;
        case 'n': if (literal("null")) return Value(); return std::nullopt;
        // Everything else goes to number, which refuses whatever does not start with a digit or a
        // minus sign. That also catches a stray closing bracket.
        default: return number();
        }
    }

    std::optional<Value> object(int depth) {
        // Each nested container costs further calls on the stack, so the limit keeps deeply nested
        // input from exhausting it.
        if (depth > maxDepth) return std::nullopt;
        ++pos; // '{'
        Object members;
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++pos;
            return Value(std::move(members));
        }
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != '"') return std::nullopt;
            auto key = string();
            if (!key) return std::nullopt;
            skipSpace();
            if (atEnd() || peek() != ':') return std::nullopt;
            ++pos;
            skipSpace();
            auto v = value(depth);
            if (!v) return std::nullopt;
            // Members keep their order in the text, and duplicate keys are all stored; the lookup
            // in find decides which one counts.
            members.push_back(Member{std::move(*key), std::move(*v)});
            skipSpace();
            if (atEnd()) return std::nullopt;
            // After a comma the loop demands another key, so a trailing comma as in {"a":1,} is an
            // error.
            if (peek() == ',') { ++pos; continue; }
            if (peek() == '}') { ++pos; return Value(std::move(members)); }
            return std::nullopt;
        }
    }

    std::optional<Value> array(int depth) {
        if (depth > maxDepth) return std::nullopt;
        ++pos; // '['
        Array items;
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++pos;
            return Value(std::move(items));
        }
        for (;;) {
            skipSpace();
            auto v = value(depth);
            if (!v) return std::nullopt;
            items.push_back(std::move(*v));
            skipSpace();
            if (atEnd()) return std::nullopt;
            // Going round again requires another value: in [1,] the closing bracket reaches number
            // and fails.
            if (peek() == ',') { ++pos; continue; }
            if (peek() == ']') { ++pos; return Value(std::move(items)); }
            return std::nullopt;
        }
    }

    std::optional<unsigned> hex4() {
        // The length is checked once here, so the loop can read four characters without further
        // tests.
        if (pos + 4 > s.size()) return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[pos++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else return std::nullopt;
        }
        return v;
    }

    // Starts on the opening quote and ends behind the closing one, returning the text with its
    // escapes resolved. Object keys go through here too, so an escaped key matches its plain
    // spelling.
    std::optional<std::string> string() {
        ++pos; // '"'
        std::string out;
        for (;;) {
            if (atEnd()) return std::nullopt;
            const unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') { ++pos; return out; }
            // Raw control characters, line breaks included, are allowed in JSON strings only as
            // escapes.
            if (c < 0x20) return std::nullopt;
            if (c >= 0x80) {
                const std::size_t n = utf8SequenceLength(s, pos);
                if (n == 0) return std::nullopt;
                out.append(s.substr(pos, n));
                pos += n;
                continue;
            }
            if (c != '\\') { out += char(c); ++pos; continue; }
            ++pos;
            if (atEnd()) return std::nullopt;
            const char e = s[pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto u = hex4();
                if (!u) return std::nullopt;
                char32_t cp = *u;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt; // lone low surrogate
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // Characters above U+FFFF are escaped as a pair, so a high surrogate must be
                    // followed directly by a second escape holding a low one.
                    if (!literal("\\u")) return std::nullopt;
                    auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                text::appendUtf8(out, cp);
                break;
            }
            default: return std::nullopt;
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON grammar by hand before converting, because from_chars alone would also take
    // forms such as "01" or "1.". The positions noted on the way serve the range decision at the
    // end.
    std::optional<Value> number() {
        const std::size_t start = pos;
        if (!atEnd() && peek() == '-') ++pos;
        if (atEnd() || !isDigit(peek())) return std::nullopt;
        const std::size_t intStart = pos;
        // Nothing may follow a leading zero in the whole part: for "01" the scan stops after the
        // 0, and the leftover 1 makes the caller fail.
        if (peek() == '0') ++pos;
        else while (!atEnd() && isDigit(peek())) ++pos;
        const std::size_t intEnd = pos;
        bool integral = true;
        std::size_t fractionLeadingZeros = 0;
        if (!atEnd() && peek() == '.') {
            integral = false;
            ++pos;
            if (atEnd() || !isDigit(peek())) return std::nullopt;
            const std::size_t fracStart = pos;
            while (!atEnd() && isDigit(peek())) ++pos;
            // For 0.001 this counts 2; it is needed only when the double conversion reports a
            // value out of range.
            while (fracStart + fractionLeadingZeros < pos && s[fracStart + fractionLeadingZeros] == '0')
                ++fractionLeadingZeros;
        }
        long long exponent = 0;
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++pos;
            bool negative = false;
            if (!atEnd() && (peek() == '+' || peek() == '-')) {
                negative = peek() == '-';
                ++pos;
            }
            if (atEnd() || !isDigit(peek())) return std::nullopt;
            while (!atEnd() && isDigit(peek())) {
                // Stops growing once it reaches 100000, so an endless row of digits can't overflow
                // it; the largest possible result is 999999. Further digits are still consumed.
                if (exponent < 100000) exponent = exponent * 10 + (peek() - '0');
                ++pos;
            }
            if (negative) exponent = -exponent;
        }
        const std::string_view lexeme = s.substr(start, pos - start);
        const char* first = lexeme.data();
        const char* last = first + lexeme.size();

        // "-0" stays a double: as the integer 0 it would lose its sign and
        // write back as "0".
        if (integral && lexeme != "-0") {
            std::int64_t i = 0;
            auto [p, ec] = std::from_chars(first, last, i);
            // An integer too large for 64 bits falls through and is read as a double:
            // 9223372036854775808 becomes 2^63.
            if (ec == std::errc() && p == last) return Value(i);
        }
        double d = 0;
        auto [p, ec] = std::from_chars(first, last, d);
        if (ec == std::errc::result_out_of_range) {
            // Tiny magnitudes read as zero; huge ones cannot be held.
            const bool intIsZero = s[intStart] == '0';
            // from_chars reports too large and too small with the same error, so the place of the
            // leading digit tells them apart. 1e400 gives 400 + 1 = 401 and is refused; 1e-400
            // gives -399 and reads as zero. Zeros after the point of a number below 1 shift it
            // down: 0.001e-400 gives -402.
            const long long magnitude = intIsZero ? exponent - (long long)fractionLeadingZeros
                                                  : exponent + (long long)(intEnd - intStart);
            if (magnitude > 0) return std::nullopt;
            // The sign survives the underflow, so -1e-400 becomes -0.0.
            return Value(lexeme.front() == '-' ? -0.0 : 0.0);
        }
        if (ec != std::errc() || p != last) return std::nullopt;
        return Value(d);
    }
};

std::optional<Value> parse(std::string_view text) { return Reader(text).document(); }

// ---- Member access ----

std::optional<double> getNumber(const Value& object, std::string_view key) {
    // A missing key, a value of another type and an object argument that is not an object all give
    // the same absent result, so callers can't tell them apart.
    auto* v = object.find(key);
    return v ? v->number() : std::nullopt;
}

std::optional<std::int64_t> getInteger(const Value& object, std::string_view key) {
    auto* v = object.find(key);
    // Whole doubles pass as well, so a stored 4.0 is accepted as 4.
    return v ? v->integer() : std::nullopt;
}

std::optional<bool> getBool(const Value& object, std::string_view key) {
    auto* v = object.find(key);
    return v ? v->boolean() : std::nullopt;
}

std::optional<std::string> getString(const Value& object, std::string_view key) {
    auto* v = object.find(key);
    if (!v || !v->string()) return std::nullopt;
    // Returns a copy, which stays valid after the document is gone.
    return *v->string();
}

} // namespace qf::json
