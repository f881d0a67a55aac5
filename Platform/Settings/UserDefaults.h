#pragma once
// The user defaults: one typed JSON object kept in
// "$XDG_CONFIG_HOME/Quillfen Pro/defaults.json". Keys are kept verbatim
// (dots, colons, slashes and spaces are part of the key, never a path).
//
// Reads are typed: a value of another kind reads as absent (or 0 for
// doubleValue). Bytes are stored tagged, so data and text never read as
// each other. A set changes memory at once and schedules one save about
// 0.5 s later on the main queue; sync() saves now. Saves are atomic (a
// temporary file, then a rename). A file that cannot be read is never
// overwritten: before the first save it is renamed aside to
// "defaults.json.unreadable-<UTC time>".
//
// Main thread only.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

class UserDefaults {
public:
    // The process's store, on the standard file (or what a test installed).
    static UserDefaults& standard();
    // Testing: standard() answers `store` until called with nullptr.
    static void setStandardForTesting(UserDefaults* store);

    // A store on `filePath`, loaded at once.
    explicit UserDefaults(const QString& filePath);
    // A store that never touches the disk.
    static std::unique_ptr<UserDefaults> inMemory();
    // Saves what is pending.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // "$XDG_CONFIG_HOME/Quillfen Pro/defaults.json" (~/.config when unset).
    static QString standardFilePath();

    std::optional<bool> boolValue(const QString& key) const;
    // Missing or not a number reads 0.
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    // Absent when the value is not an array or any element is not an integer.
    std::optional<std::vector<std::int64_t>> intArray(const QString& key) const;
    bool contains(const QString& key) const;

    void setBool(const QString& key, bool value);
    // A NaN or infinity has no JSON form: it is stored as null and reads 0.
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setIntArray(const QString& key, const std::vector<std::int64_t>& value);
    void remove(const QString& key);

    // Saves now when anything is unsaved. False when the file could not be
    // written (the values stay in memory and a later save tries again).
    bool sync();

    // Testing and benchmarks: files written so far, and the file path
    // (empty for an in-memory store).
    int saveCount() const;
    QString filePath() const;

    struct State;

private:
    UserDefaults();
    std::shared_ptr<State> state_;
};

} // namespace qf
