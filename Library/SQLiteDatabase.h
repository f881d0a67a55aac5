#pragma once
// The library's thin layer over the SQLite 3 C interface: one connection,
// statements compiled per call, every value bound (never spliced into SQL
// text), and every failure turned into one error type. Knows nothing of
// tracks or crates. Not thread-safe by itself: its owner (LibraryRepository)
// serialises every call.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qf {

using Bytes = std::vector<std::uint8_t>;

class SQLiteDatabase {
public:
    struct Error {
        int code = 0;
        std::string message; // SQLite's own text (UTF-8), or "open failed" / "unknown"

        // "Database error <code>: <message>", shown to the user.
        std::string description() const;
        bool operator==(const Error&) const = default;
    };

    template <class T>
    using Result = std::expected<T, Error>;

    // The value bound to one `?` parameter. Booleans bind as integer 0/1,
    // dates as real seconds since 1970.
    class Value {
    public:
        static Value null() { return Value(std::monostate{}); }
        static Value integer(std::int64_t v) { return Value(v); }
        static Value real(double v) { return Value(v); }
        static Value text(std::string v) { return Value(std::move(v)); }
        static Value blob(Bytes v) { return Value(std::move(v)); }
        static Value flag(bool v) { return Value(std::int64_t(v ? 1 : 0)); }
        // Absent optionals bind NULL.
        static Value optionalInteger(const std::optional<std::int64_t>& v) { return v ? integer(*v) : null(); }
        static Value optionalReal(const std::optional<double>& v) { return v ? real(*v) : null(); }
        static Value optionalText(const std::optional<std::string>& v) { return v ? text(*v) : null(); }

        using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;
        const Storage& storage() const { return v_; }
        bool operator==(const Value&) const = default;

    private:
        explicit Value(Storage v) : v_(std::move(v)) {}
        Storage v_;
    };
    using Values = std::vector<Value>;

    // One prepared statement; finalised when destroyed. Never outlives the
    // connection that made it.
    class Statement {
    public:
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&& other) noexcept;
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        ~Statement();

        // Binds value i to parameter i + 1, stopping at the first failure.
        Result<void> bind(const Values& values);
        // True while a row is available, false when done.
        Result<bool> step();

        // Column readers on the current row (from 0). NULL reads as 0 / "".
        std::int64_t integer(int column) const;
        double real(int column) const;
        std::string text(int column) const; // invalid UTF-8 replaced
        std::optional<std::int64_t> optionalInteger(int column) const;
        std::optional<double> optionalReal(int column) const;
        std::optional<std::string> optionalText(int column) const;
        Bytes blob(int column) const;
        bool isNull(int column) const;
        int columnCount() const;

    private:
        friend class SQLiteDatabase;
        Statement(sqlite3_stmt* stmt, SQLiteDatabase* db) : stmt_(stmt), db_(db) {}
        sqlite3_stmt* stmt_ = nullptr;
        SQLiteDatabase* db_ = nullptr;
    };

    // Opens the file at `path` (a relative path from the current folder; a
    // name like "file:x" is a file of that name, never a URI), or the
    // in-memory database for ":memory:".
    // Sets a 2000 ms busy timeout, foreign keys on and (files only, unless
    // told not to) WAL.
    static Result<std::unique_ptr<SQLiteDatabase>> open(const std::string& path, bool writeAheadLog = true);
    // Switches a file to WAL (a no-op for the in-memory database); waits up
    // to 2000 ms for a connection doing the same.
    Result<void> useWriteAheadLog();

    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
    ~SQLiteDatabase();

    // Runs SQL text of one or more statements, no rows read. For schema
    // scripts, pragmas and transaction keywords only: never built from values.
    Result<void> execute(const std::string& sql);
    // Compiles the first statement of the text.
    Result<Statement> prepare(const std::string& sql);
    // Prepare, bind, step to the end; rows are discarded.
    Result<void> run(const std::string& sql, const Values& values = {});

    // Prepare, bind, and read each row with `reader(const Statement&)`.
    // `expectedRows` only sizes the result up front (large reads).
    template <class Reader>
    auto query(const std::string& sql, const Values& values, Reader&& reader, std::size_t expectedRows = 0)
        -> Result<std::vector<std::invoke_result_t<Reader&, const Statement&>>>;

    std::int64_t lastInsertRowID() const;
    // PRAGMA user_version; 0 when it cannot be read (never fails).
    std::int64_t userVersion();
    Result<void> setUserVersion(std::int64_t version);

    // BEGIN IMMEDIATE, body, COMMIT; ROLLBACK (its own failure ignored) when
    // the body or the commit fails, then the first error. `body` returns a
    // Result<T>. Does not nest.
    template <class Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&>;

    // The raw connection, for diagnostics and tests (tracing).
    sqlite3* handle() const { return handle_; }

    Error lastError(int code) const;

private:
    SQLiteDatabase() = default;
    sqlite3* handle_ = nullptr;
    bool inMemory_ = false;
};

namespace detail {
template <class Reader, class Row>
struct RowMaker {
    Reader& reader;
    const SQLiteDatabase::Statement& stmt;
    operator Row() const { return reader(stmt); }
};
} // namespace detail

template <class Reader>
auto SQLiteDatabase::query(const std::string& sql, const Values& values, Reader&& reader, std::size_t expectedRows)
    -> Result<std::vector<std::invoke_result_t<Reader&, const Statement&>>> {
    using Row = std::invoke_result_t<Reader&, const Statement&>;
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind(values); !b) return std::unexpected(b.error());
    std::vector<Row> rows;
    rows.reserve(expectedRows);
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // Built in place: a row type may be large (a whole track).
        rows.emplace_back(detail::RowMaker<Reader, Row>{reader, *stmt});
    }
    return rows;
}

template <class Body>
auto SQLiteDatabase::transaction(Body&& body) -> std::invoke_result_t<Body&> {
    using R = std::invoke_result_t<Body&>;
    if (auto begun = execute("BEGIN IMMEDIATE"); !begun) return R(std::unexpect, begun.error());
    R result = body();
    if (result) {
        if (auto committed = execute("COMMIT"); committed) return result;
        else result = R(std::unexpect, committed.error());
    }
    (void)execute("ROLLBACK");
    return result;
}

} // namespace qf
