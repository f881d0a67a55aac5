#pragma once
// The file format of library.sqlite: the numbered schema steps and the
// migration that brings any older file to the current version in one
// transaction. Nothing else creates or alters tables.
#include "Library/SQLiteDatabase.h"

#include <span>
#include <string_view>

namespace qf {

struct LibrarySchema {
    static constexpr std::int64_t currentVersion = 9;

    struct Step {
        std::int64_t number; // runs when the stored version is below it
        std::string_view script;
    };
    // Steps 1…currentVersion in ascending order.
    static std::span<const Step> steps();

    // Reads user_version; at 9 or above runs nothing. Otherwise runs every
    // later step and sets the version to 9, all in one transaction, so a
    // failing step leaves the file exactly as it was. The version is read
    // again under the write lock, so two first starts on one file both succeed.
    static SQLiteDatabase::Result<void> migrate(SQLiteDatabase& db);
};

} // namespace qf
