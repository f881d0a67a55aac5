#pragma once
// A small JSON value with an ordered compact writer and a tolerant reader, for
// the texts the analysis value types and the library store keep.
//
// Writing keeps members in the order they were put in (the stored texts have
// a fixed key order), writes no white space, and writes numbers in their
// shortest round-trip form through std::to_chars, never the C library's
// locale. A number that is not finite, or a text that is not valid UTF-8,
// cannot be written: write() then gives nothing.
//
// Reading accepts any RFC 8259 document (an optional UTF-8 byte-order mark,
// any value at the top, white space between tokens) and refuses everything
// else, including trailing text, invalid UTF-8, lone surrogates and numbers
// too large for a double. Callers take the members they need and ignore the
// rest; a repeated key reads as its first occurrence.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace qf::json {

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>; // members in written or read order

class Value {
public:
    enum class Kind { null, boolean, number, string, array, object };

    // The constructors are defined below Member: Clang needs Member complete
    // wherever the variant's destructor is instantiated.
    Value() = default; // null
    Value(std::nullptr_t);
    Value(bool b);
    Value(double d);
    // Any integer type; an unsigned value past the signed 64-bit range is kept as a double.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T i);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(Array a);
    Value(Object o);

    Kind kind() const { return Kind(data_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Each reads the value as one JSON type; absent (or null) for another type.
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    // A number whose value is a whole number within the signed 64-bit range
    // ("4" and "4.0" both read as 4; "4.5" does not).
    std::optional<std::int64_t> integer() const;
    const std::string* string() const;
    const Array* array() const;
    const Object* object() const;

    // The first member of an object with that key; null for a missing key or
    // when this is not an object.
    const Value* find(std::string_view key) const;

    // Numbers compare by value (an integer equals the same double).
    bool operator==(const Value& other) const;

private:
    struct Number {
        double value;
        bool isInteger; // written as the integer below
        std::int64_t integer;
        bool operator==(const Number&) const = default;
    };
    std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;

    friend class Writer;
    friend class Reader;
};

struct Member {
    std::string key;
    Value value;
    bool operator==(const Member&) const = default;
};

inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(double d) : data_(Number{d, false, 0}) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}

template <std::integral T>
    requires(!std::same_as<T, bool>)
Value::Value(T i) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
        if (i > T(INT64_MAX)) {
            data_ = Number{double(i), false, 0};
            return;
        }
    }
    data_ = Number{double(i), true, std::int64_t(i)};
}

// The compact text of a value, or nothing when a number is not finite or a
// text is not valid UTF-8.
std::optional<std::string> write(const Value& value);
// The same with one member or element per line, indented two spaces a level,
// for files people may read.
std::optional<std::string> writeIndented(const Value& value);

// The document in a text, or nothing when it is not one well-formed JSON value.
std::optional<Value> parse(std::string_view text);

// Shortest text that reads back as the same double ("120", "0.1", "1e+21");
// nothing for a value that is not finite.
std::optional<std::string> formatNumber(double value);

// Members of an object by key and type: absent when the key is missing, the
// value has another type, or `object` is not an object.
std::optional<double> getNumber(const Value& object, std::string_view key);
std::optional<std::int64_t> getInteger(const Value& object, std::string_view key);
std::optional<bool> getBool(const Value& object, std::string_view key);
std::optional<std::string> getString(const Value& object, std::string_view key);

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr int maxDepth = 256;

} // namespace qf::json
