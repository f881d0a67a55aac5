#pragma once
// A saved, named running order of library tracks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qf {

struct DJSet {
    std::int64_t id;
    std::string name; // as the user gave it

    bool operator==(const DJSet&) const = default;
};

// What deleteSet() destroyed, for restoreSet().
struct DeletedSet {
    DJSet set;
    std::vector<std::int64_t> trackIDs; // the running order

    bool operator==(const DeletedSet&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::DJSet> {
    std::size_t operator()(const qf::DJSet& s) const noexcept;
};
