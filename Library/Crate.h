#pragma once
// Crates of the library sidebar: a plain crate owns an ordered member list,
// a smart crate owns rules instead. Plus the undo records of the store.
#include "Library/SmartRules.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf {

struct Crate {
    std::int64_t id;
    std::string name;
    std::int64_t position;             // sidebar order
    std::optional<SmartRules> rules;   // present: a smart crate

    bool isSmart() const { return rules.has_value(); }
    bool operator==(const Crate&) const = default;
};

// One crate_tracks row; also the membership record of the removal and merge
// undo records.
struct CrateMembership {
    std::int64_t crateID;
    std::int64_t trackID;
    std::int64_t position; // order inside the crate; ties by insertion order

    bool operator==(const CrateMembership&) const = default;
};

// What deleteCrate() destroyed, for restore().
struct DeletedCrateSnapshot {
    Crate crate;
    std::vector<CrateMembership> memberships;

    bool operator==(const DeletedCrateSnapshot&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::Crate> {
    std::size_t operator()(const qf::Crate& c) const noexcept;
};

template <>
struct std::hash<qf::CrateMembership> {
    std::size_t operator()(const qf::CrateMembership& m) const noexcept;
};
