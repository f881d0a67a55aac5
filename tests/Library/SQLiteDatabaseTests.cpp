/*
 * Pins down the behaviour of the SQLite wrapper that the library is built on: opening, binding and
 * reading values, versions, transactions and locking. Tests write through `execute` or `run` and
 * read through `query`, whose callback turns each row into a value while the statement stands on
 * it. Failures are returned as an Error with SQLite's code and message, so tests inspect `code`
 * and no exception is expected.
 */
#include "Library/SQLiteDatabase.h"
#include "TestDatabase.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

using qf::SQLiteDatabase;
using V = SQLiteDatabase::Value;

namespace {

using qf::test::openOrDie;

std::string pragmaText(SQLiteDatabase& db, const std::string& pragma) {
    auto rows = db.query(pragma, {}, [](const SQLiteDatabase::Statement& s) { return s.text(0); });
    return rows && !rows->empty() ? rows->front() : std::string("<none>");
}

// Returns -1 when there is no row, a number COUNT cannot produce, so a broken query is not
// mistaken for an empty table.
std::int64_t count(SQLiteDatabase& db, const std::string& sql) {
    auto rows = db.query(sql, {}, [](const SQLiteDatabase::Statement& s) { return s.integer(0); });
    EXPECT_TRUE(rows.has_value());
    return rows && !rows->empty() ? rows->front() : -1;
}

} // namespace

TEST(SQLiteDatabase, ErrorDescribesItselfWithCodeAndMessage) {
    EXPECT_EQ(SQLiteDatabase::Error(1, "M").description(), "Database error 1: M");
    EXPECT_EQ(SQLiteDatabase::Error(-19, "x y").description(), "Database error -19: x y");
}

// An in-memory database cannot use WAL and reports "memory". Foreign keys are a per-connection
// setting that SQLite normally leaves off, so they have to be switched on at each open; cascading
// deletes depend on it.
TEST(SQLiteDatabase, FileUsesWalAndMemoryKeepsDefaultJournalBothWithForeignKeys) {
    qf::test::TestFolder folder;
    auto file = openOrDie(folder.file("a.sqlite"));
    auto memory = openOrDie(":memory:");
    ASSERT_TRUE(file && memory);
    EXPECT_EQ(pragmaText(*file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragmaText(*memory, "PRAGMA journal_mode"), "memory");
    EXPECT_EQ(count(*file, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count(*memory, "PRAGMA foreign_keys"), 1);
}

// SQLite creates a missing file but never a missing folder, hence the failure to open.
TEST(SQLiteDatabase, OpeningInsideAMissingFolderFails) {
    qf::test::TestFolder folder;
    auto db = SQLiteDatabase::open(folder.file("missing/a.sqlite"));
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().code, SQLITE_CANTOPEN);
}

TEST(SQLiteDatabase, NameThatLooksLikeAUriIsAFileName) {
    // Relative names, as a user might pass one, from inside the test folder.
    qf::test::TestFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // Read as URIs, both names would open an in-memory database and leave no file behind. The
    // "wal" answer and the regular file below show that they were taken literally.
    for (const std::string name : {"file:lib.sqlite?mode=memory", "file::memory:"}) {
        SCOPED_TRACE(name);
        {
            auto db = openOrDie(name);
            ASSERT_TRUE(db);
            EXPECT_EQ(pragmaText(*db, "PRAGMA journal_mode"), "wal");
            ASSERT_TRUE(db->execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (7);"));
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / name));
        // The absolute path starts with a slash and cannot look like a URI, so finding 7 here
        // proves the rows went into that very file.
        auto again = openOrDie((folder.path() / name).string());
        EXPECT_EQ(count(*again, "SELECT v FROM t"), 7);
    }
    std::filesystem::current_path(previous);
}

TEST(SQLiteDatabase, ExecuteRunsEveryStatementRunOnlyTheFirst) {
    auto db = openOrDie(":memory:");
    ASSERT_TRUE(db->execute("CREATE TABLE t (v INTEGER)"));
    const std::string two = "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);";
    ASSERT_TRUE(db->execute(two));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM t"), 2);
    // `run` takes only the first statement and drops the rest, so the count goes from 2 to 3, not
    // 4.
    ASSERT_TRUE(db->run(two));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM t"), 3);
}

// SQLite prepares blank or comment-only text without an error but yields no statement. The wrapper
// turns that into a failure, with code 0 because SQLite itself reported none.
TEST(SQLiteDatabase, EmptySqlFailsWithCodeZero) {
    auto db = openOrDie(":memory:");
    for (const std::string sql : {"", "-- only a comment"}) {
        auto r = db->run(sql);
        ASSERT_FALSE(r.has_value()) << '"' << sql << '"';
        EXPECT_EQ(r.error().code, 0) << '"' << sql << '"';
        EXPECT_FALSE(db->prepare(sql).has_value()) << '"' << sql << '"';
    }
}

TEST(SQLiteDatabase, BindsEachValueKindAsStored) {
    auto db = openOrDie(":memory:");
    // The columns have no declared type, so SQLite applies no conversion and typeof() shows what
    // was bound.
    ASSERT_TRUE(db->execute("CREATE TABLE t (i, v)"));
    struct Row {
        const char* name;
        V value;
        const char* type; // typeof() as SQLite reports it
    };
    // Order matters: each index is stored in column i, and the checks below pick out 3 (the empty
    // blob) and 4 (the blob with a zero byte inside).
    const std::vector<Row> rows{
        {"integer", V::integer(-5), "integer"},  {"real", V::real(2.5), "real"},
        {"text", V::text("abc"), "text"},        {"empty blob", V::blob({}), "blob"},
        {"blob", V::blob({1, 0, 2}), "blob"},    {"null", V::null(), "null"},
        {"flag", V::flag(true), "integer"},      {"absent optional", V::optionalReal(std::nullopt), "null"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?)", {V::integer(std::int64_t(i)), rows[i].value})) << rows[i].name;
    auto types = db->query("SELECT typeof(v), length(v) FROM t ORDER BY i", {},
                           [](const SQLiteDatabase::Statement& s) { return std::make_pair(s.text(0), s.optionalInteger(1)); });
    ASSERT_TRUE(types && types->size() == rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ((*types)[i].first, rows[i].type) << rows[i].name;
    EXPECT_EQ((*types)[3].second, 0); // zero-length blob, not NULL

    auto blob = db->query("SELECT v FROM t WHERE i = 4", {}, [](const SQLiteDatabase::Statement& s) { return s.blob(0); });
    ASSERT_TRUE(blob && blob->size() == 1);
    EXPECT_EQ(blob->front(), (qf::Bytes{1, 0, 2}));
}

TEST(SQLiteDatabase, TextStopsAtNulAndBadUtf8IsReplaced) {
    auto db = openOrDie(":memory:");
    ASSERT_TRUE(db->execute("CREATE TABLE t (v)"));
    // The explicit length of 5 keeps the NUL inside the string; without it the literal would
    // already end at "ab" and the test would prove nothing.
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?)", {V::text(std::string("ab\0cd", 5))}));
    // Byte FF is never valid in UTF-8. Only that byte is swapped for the replacement character,
    // and the letters around it survive.
    ASSERT_TRUE(db->execute("INSERT INTO t VALUES (CAST(X'41FF42' AS TEXT))"));
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?)", {V::text("Beyonc\xC3\xA9 \xE2\x86\x92")}));
    auto texts = db->query("SELECT v FROM t ORDER BY rowid", {}, [](const SQLiteDatabase::Statement& s) { return s.text(0); });
    ASSERT_TRUE(texts && texts->size() == 3);
    EXPECT_EQ((*texts)[0], "ab");
    // The literal is split because B is also a hex digit and would be absorbed into the escape
    // before it.
    EXPECT_EQ((*texts)[1], "A\xEF\xBF\xBD" "B");
    EXPECT_EQ((*texts)[2], "Beyonc\xC3\xA9 \xE2\x86\x92");
}

// The plain getters cannot tell NULL from 0 or an empty string; code that cares must use the
// optional ones.
TEST(SQLiteDatabase, NullColumnsReadAsZeroOrAbsent) {
    auto db = openOrDie(":memory:");
    auto rows = db->query("SELECT NULL", {}, [](const SQLiteDatabase::Statement& s) {
        EXPECT_EQ(s.integer(0), 0);
        EXPECT_EQ(s.real(0), 0.0);
        EXPECT_EQ(s.text(0), "");
        EXPECT_FALSE(s.optionalInteger(0) || s.optionalReal(0) || s.optionalText(0));
        EXPECT_TRUE(s.blob(0).empty());
        return s.columnCount();
    });
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->front(), 1);
}

// A brand-new database reads as version 0, which a migration can take as "nothing applied yet".
TEST(SQLiteDatabase, UserVersionStartsAtZero) {
    auto db = openOrDie(":memory:");
    EXPECT_EQ(db->userVersion(), 0);
    ASSERT_TRUE(db->setUserVersion(9));
    EXPECT_EQ(db->userVersion(), 9);
}

TEST(SQLiteDatabase, FailedTransactionLeavesNoTrace) {
    auto db = openOrDie(":memory:");
    ASSERT_TRUE(db->execute("CREATE TABLE t (v INTEGER NOT NULL)"));
    // The first insert succeeds and the second breaks NOT NULL. Returning the error from the body
    // is what makes the transaction roll back, so the first row disappears as well.
    auto r = db->transaction([&]() -> SQLiteDatabase::Result<int> {
        if (auto a = db->run("INSERT INTO t VALUES (1)"); !a) return std::unexpected(a.error());
        if (auto b = db->run("INSERT INTO t VALUES (NULL)"); !b) return std::unexpected(b.error());
        return 7;
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM t"), 0);
    // The connection is usable again: no transaction was left open.
    auto ok = db->transaction([&]() -> SQLiteDatabase::Result<int> { return 7; });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, 7);
}

// The write lock is requested before the body runs. With b holding it, a waits, gives up with
// SQLITE_BUSY and never calls the body.
TEST(SQLiteDatabase, BeginImmediateGivesUpAfterTheBusyTimeout) {
    qf::test::TestFolder folder;
    auto a = openOrDie(folder.file("lock.sqlite"));
    auto b = openOrDie(folder.file("lock.sqlite"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(b->execute("BEGIN IMMEDIATE"));
    bool bodyRan = false;
    const auto start = std::chrono::steady_clock::now();
    auto r = a->transaction([&]() -> SQLiteDatabase::Result<void> {
        bodyRan = true;
        return {};
    });
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, SQLITE_BUSY);
    EXPECT_FALSE(bodyRan);
    // The bound sits below the nominal 2 s to leave some slack; an immediate failure would still
    // be caught.
    EXPECT_GE(waited, 1.5) << "the busy timeout should make it wait about 2 s";
    ASSERT_TRUE(b->execute("COMMIT"));
}
