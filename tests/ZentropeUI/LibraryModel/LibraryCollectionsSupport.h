#pragma once
// The library model with an undo manager, each user action its own event,
// and store failures planted as SQLite triggers on the test's second
// connection (the store then fails as it would on a real error).
#include "LibraryModelSupport.h"
#include "../support/UndoSteps.h"

#include "Core/MainQueue.h"
#include "Model/UndoManager.h"

#include <QString>

#include <string>

namespace qf::test {

class CollectionsFixture : public ModelFixture, protected UndoSteps {
protected:
    LibraryViewModel& openWithUndo() {
        auto& m = open();
        m.undoManager = &undo;
        return m;
    }
    // The next statement on `table` of `kind` (INSERT, DELETE, UPDATE) fails
    // with "injected failure", optionally only when `when` holds.
    void failOn(const std::string& kind, const std::string& table, const std::string& when = "1") {
        lib.exec("CREATE TRIGGER fail_" + table + "_" + kind + " BEFORE " + kind + " ON " + table + " WHEN " + when +
                 " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    }
    void stopFailing(const std::string& kind, const std::string& table) {
        lib.exec("DROP TRIGGER fail_" + table + "_" + kind);
    }
    // Counts every row written to `table` from now on.
    void countWrites(const std::string& table) {
        lib.exec("CREATE TABLE IF NOT EXISTS writes (n INTEGER)");
        for (const char* kind : {"INSERT", "DELETE", "UPDATE"})
            lib.exec("CREATE TRIGGER count_" + table + "_" + kind + " AFTER " + kind + " ON " + table +
                     " BEGIN INSERT INTO writes VALUES (1); END");
    }
    std::int64_t writes() { return lib.count("SELECT count(*) FROM writes"); }
};

} // namespace qf::test
