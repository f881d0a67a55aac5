#pragma once
// A plain connection for tests, failing the test (not crashing) when it can't open.
#include "Library/SQLiteDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qf::test {

inline std::unique_ptr<SQLiteDatabase> openOrDie(const std::string& path) {
    auto db = SQLiteDatabase::open(path);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().description());
    return db ? std::move(*db) : nullptr;
}

} // namespace qf::test
