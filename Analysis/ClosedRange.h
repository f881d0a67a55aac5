#pragma once
// A closed range lower…upper of an ordered value (beats of a grid, times of a loop).
namespace qf {

template <class T>
struct ClosedRange {
    T lower{};
    T upper{};

    bool contains(const T& v) const { return lower <= v && v <= upper; }
    bool operator==(const ClosedRange&) const = default;
};

} // namespace qf
