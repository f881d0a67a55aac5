/*
 * Gives a test its own library file with two handles on it: repo goes through the repository, raw
 * runs SQL directly. The constructor opens repo first and raw second, on the same file name. A
 * failed open is recorded as a test failure and leaves that handle null, so the helpers need both
 * opens to have succeeded.
 */
#pragma once
// A file library in a fresh folder, plus a second plain connection to the
// same file for arranging rows the repository has no call for and for
// reading columns back as stored.
#include "Library/LibraryRepository.h"
#include "Library/SQLiteDatabase.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

namespace qf::test {

class TestLibrary {
public:
    TestLibrary() {
        auto repo = LibraryRepository::open(std::filesystem::path(folder.file("library.sqlite")));
        EXPECT_TRUE(repo.has_value()) << (repo ? "" : repo.error().description());
        // The local result hides the member of the same name, hence `this->`.
        if (repo) this->repo = std::move(*repo);
        auto db = SQLiteDatabase::open(folder.file("library.sqlite"));
        EXPECT_TRUE(db.has_value());
        if (db) raw = std::move(*db);
    }

    LibraryTrack add(const std::string& path, double dateAdded = 1000, std::string title = "Title") {
        ImportedMetadata m(std::move(title));
        auto t = repo->insert(path, m, dateFromSecondsSince1970(dateAdded));
        EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().description());
        // A failed insert is already recorded; the default track lets the test run on.
        return t ? *t : LibraryTrack{};
    }

    LibraryTrack reread(std::int64_t id) {
        auto t = repo->track(id);
        // Two layers are checked: the call succeeded, and it found a row.
        EXPECT_TRUE(t && *t) << "track " << id;
        return t && *t ? **t : LibraryTrack{};
    }

    void exec(const std::string& sql, const SQLiteDatabase::Values& values = {}) {
        auto r = raw->run(sql, values);
        EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().description());
    }

    std::int64_t count(const std::string& sql, const SQLiteDatabase::Values& values = {}) {
        auto rows = raw->query(sql, values, [](const SQLiteDatabase::Statement& s) { return s.integer(0); });
        EXPECT_TRUE(rows.has_value()) << sql;
        // -1 marks a failed or empty query, a value no COUNT can return.
        return rows && !rows->empty() ? rows->front() : -1;
    }

    // Declared first so that it is destroyed last, after both connections to the file inside it
    // have closed.
    TestFolder folder;
    std::unique_ptr<LibraryRepository> repo;
    std::unique_ptr<SQLiteDatabase> raw;
};

} // namespace qf::test
