#pragma once
// A list of library rows that shares the rows themselves: copying a list, or
// taking a subset or another order of it, copies pointers, never tracks, so
// the 100,000-row lists of the library model rebuild in milliseconds. Rows
// are immutable; set() puts a new row in one place and leaves every other
// list that held the old one as it was. Reads as a list of LibraryTrack.
#include "Library/LibraryTrack.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace qf {

class TrackList {
public:
    using Row = std::shared_ptr<const LibraryTrack>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = LibraryTrack;
        using difference_type = std::ptrdiff_t;
        using pointer = const LibraryTrack*;
        using reference = const LibraryTrack&;

        const_iterator() = default;
        explicit const_iterator(std::vector<Row>::const_iterator it) : it_(it) {}
        reference operator*() const { return **it_; }
        pointer operator->() const { return it_->get(); }
        reference operator[](difference_type n) const { return *it_[n]; }
        const_iterator& operator++() { ++it_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++it_; return old; }
        const_iterator& operator--() { --it_; return *this; }
        const_iterator operator--(int) { auto old = *this; --it_; return old; }
        const_iterator& operator+=(difference_type n) { it_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { it_ -= n; return *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.it_ - b.it_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.it_ <=> b.it_; }

    private:
        std::vector<Row>::const_iterator it_{};
    };
    using iterator = const_iterator;
    using value_type = LibraryTrack;

    TrackList() = default;
    // Each track becomes a row of its own; the rows share one block, which
    // lives while any of them does.
    TrackList(std::vector<LibraryTrack> tracks);
    TrackList(std::initializer_list<LibraryTrack> tracks) : TrackList(std::vector<LibraryTrack>(tracks)) {}

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const LibraryTrack& operator[](std::size_t i) const { return *rows_[i]; }
    const LibraryTrack& front() const { return *rows_.front(); }
    const LibraryTrack& back() const { return *rows_.back(); }
    const_iterator begin() const { return const_iterator(rows_.begin()); }
    const_iterator end() const { return const_iterator(rows_.end()); }

    // The shared row, to put the same row into another list.
    const Row& row(std::size_t i) const { return rows_[i]; }
    void reserve(std::size_t n) { rows_.reserve(n); }
    void push_back(Row row) { rows_.push_back(std::move(row)); }
    // A new row at i; lists that shared the old one keep it.
    void set(std::size_t i, LibraryTrack track) { rows_[i] = std::make_shared<const LibraryTrack>(std::move(track)); }
    void set(std::size_t i, Row row) { rows_[i] = std::move(row); }
    void insert(std::size_t i, Row row) { rows_.insert(rows_.begin() + std::ptrdiff_t(i), std::move(row)); }
    void erase(std::size_t i) { rows_.erase(rows_.begin() + std::ptrdiff_t(i)); }

    std::vector<LibraryTrack> toVector() const;

    // By value, row by row.
    bool operator==(const TrackList& other) const;
    // The same rows in the same order, by pointer: a row replaced in place differs.
    bool sharesRows(const TrackList& other) const { return rows_ == other.rows_; }

private:
    std::vector<Row> rows_;
};

} // namespace qf
