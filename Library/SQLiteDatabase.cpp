#include "Library/SQLiteDatabase.h"
#include "Core/Decimal.h"

#include <QString>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <sqlite3.h>
#include <thread>

namespace qf {

namespace {

// SQLite copies every text and blob at bind time, so callers' buffers need
// not outlive the bind.
const sqlite3_destructor_type transient = SQLITE_TRANSIENT;

// Strict UTF-8 check (no overlongs, surrogates or values past U+10FFFF);
// the common all-ASCII text costs one pass.
bool validUtf8(const char* text, std::size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) { ++i; continue; }
        std::size_t len;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

} // namespace

std::string SQLiteDatabase::Error::description() const {
    return "Database error " + decimal(code) + ": " + message;
}

SQLiteDatabase::Error SQLiteDatabase::lastError(int code) const {
    const char* msg = handle_ ? sqlite3_errmsg(handle_) : nullptr;
    return Error{code, msg ? std::string(msg) : std::string(sqlite3_errstr(code))};
}

// ---- connection ----------------------------------------------------------

SQLiteDatabase::Result<std::unique_ptr<SQLiteDatabase>> SQLiteDatabase::open(const std::string& path,
                                                                             bool writeAheadLog) {
    // SQLite as Debian builds it reads a name beginning "file:" as a URI
    // ("file:x?mode=memory" would open no file at all) and has no switch to
    // turn that off per connection; an absolute path begins with "/" and is
    // only ever a file name.
    std::string name = path;
    if (path != ":memory:") {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec || absolute.empty()) return std::unexpected(Error{SQLITE_CANTOPEN, "open failed"});
        name = absolute.string();
    }
    std::unique_ptr<SQLiteDatabase> db(new SQLiteDatabase);
    const int rc = sqlite3_open_v2(name.c_str(), &db->handle_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error e{rc, db->handle_ ? std::string(sqlite3_errmsg(db->handle_)) : std::string("open failed")};
        sqlite3_close_v2(db->handle_);
        db->handle_ = nullptr;
        return std::unexpected(std::move(e));
    }
    sqlite3_busy_timeout(db->handle_, 2000);
    if (auto r = db->execute("PRAGMA foreign_keys = ON"); !r) return std::unexpected(r.error());
    db->inMemory_ = path == ":memory:";
    if (writeAheadLog)
        if (auto r = db->useWriteAheadLog(); !r) return std::unexpected(r.error());
    return db;
}

SQLiteDatabase::Result<void> SQLiteDatabase::useWriteAheadLog() {
    if (inMemory_) return {};
    // Two connections switching one new file to WAL at once: the loser's
    // read lock can't be upgraded, and SQLite reports busy at once rather
    // than calling its busy handler. Wait as the busy timeout would.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    for (;;) {
        auto r = execute("PRAGMA journal_mode = WAL");
        if (r) return {};
        if (r.error().code != SQLITE_BUSY || std::chrono::steady_clock::now() >= giveUp) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SQLiteDatabase::~SQLiteDatabase() {
    // Defers the real close while a statement is still alive.
    if (handle_) sqlite3_close_v2(handle_);
}

SQLiteDatabase::Result<void> SQLiteDatabase::execute(const std::string& sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) {
        sqlite3_free(msg);
        return {};
    }
    Error e{rc, msg ? std::string(msg) : std::string("unknown")};
    sqlite3_free(msg);
    return std::unexpected(std::move(e));
}

SQLiteDatabase::Result<SQLiteDatabase::Statement> SQLiteDatabase::prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(handle_, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK && stmt) return Statement(stmt, this);
    // Text without a statement gives rc 0 and no handle: an error of code 0.
    sqlite3_finalize(stmt);
    return std::unexpected(lastError(rc));
}

SQLiteDatabase::Result<void> SQLiteDatabase::run(const std::string& sql, const Values& values) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind(values); !b) return b;
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
    }
}

std::int64_t SQLiteDatabase::lastInsertRowID() const { return sqlite3_last_insert_rowid(handle_); }

std::int64_t SQLiteDatabase::userVersion() {
    auto rows = query("PRAGMA user_version", {}, [](const Statement& s) { return s.integer(0); });
    if (!rows || rows->empty()) return 0;
    return rows->front();
}

SQLiteDatabase::Result<void> SQLiteDatabase::setUserVersion(std::int64_t version) {
    // A pragma takes no parameters; the number is ours, never outside text.
    return execute("PRAGMA user_version = " + decimal(version));
}

// ---- statements -----------------------------------------------------------

SQLiteDatabase::Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}

SQLiteDatabase::Statement& SQLiteDatabase::Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = other.db_;
    }
    return *this;
}

SQLiteDatabase::Statement::~Statement() { sqlite3_finalize(stmt_); }

SQLiteDatabase::Result<void> SQLiteDatabase::Statement::bind(const Values& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = int(i) + 1;
        const auto& v = values[i].storage();
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(v)) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (auto n = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt_, index, *n);
        } else if (auto d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt_, index, *d);
        } else if (auto t = std::get_if<std::string>(&v)) {
            // NUL-terminated, length -1: a text holding a NUL stops there.
            rc = sqlite3_bind_text(stmt_, index, t->c_str(), -1, transient);
        } else if (auto b = std::get_if<Bytes>(&v)) {
            // An empty byte string is a zero-length blob, not NULL.
            static const std::uint8_t none = 0;
            rc = sqlite3_bind_blob(stmt_, index, b->empty() ? &none : b->data(), int(b->size()), transient);
        }
        if (rc != SQLITE_OK) return std::unexpected(db_->lastError(rc));
    }
    return {};
}

SQLiteDatabase::Result<bool> SQLiteDatabase::Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(db_->lastError(rc));
}

std::int64_t SQLiteDatabase::Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double SQLiteDatabase::Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string SQLiteDatabase::Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!p) return {};
    const int n = sqlite3_column_bytes(stmt_, column);
    if (validUtf8(p, std::size_t(n))) return std::string(p, std::size_t(n));
    // Another writer stored bytes that are not UTF-8: replace them.
    const QByteArray clean = QString::fromUtf8(p, qsizetype(n)).toUtf8();
    return std::string(clean.constData(), std::size_t(clean.size()));
}

bool SQLiteDatabase::Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::optional<std::int64_t> SQLiteDatabase::Statement::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

std::optional<double> SQLiteDatabase::Statement::optionalReal(int column) const {
    if (isNull(column)) return std::nullopt;
    return real(column);
}

std::optional<std::string> SQLiteDatabase::Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

Bytes SQLiteDatabase::Statement::blob(int column) const {
    const int n = sqlite3_column_bytes(stmt_, column);
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    if (n < 1 || !p) return {};
    return Bytes(p, p + n);
}

int SQLiteDatabase::Statement::columnCount() const { return sqlite3_column_count(stmt_); }

} // namespace qf
