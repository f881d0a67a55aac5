#pragma once
// A bridge maker that records each request and completes or fails it when
// the test says so, oldest first.
#include "ZentropeUI/Bridges/BridgeMaker.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qf::test {

struct FakeBridgeMaker final : BridgeMaker {
    std::optional<Uuid> selected;
    std::set<Uuid> clips; // what the clip store holds
    std::map<Uuid, QString> names; // their names; a held clip without one is named ""
    std::int64_t intro = 4, ramp = 8, outro = 4;
    std::vector<BridgeSettings> requests;
    std::deque<std::pair<BridgeSettings, Promise<LibraryTrack>>> pending;

    std::optional<Uuid> selectedClipID() const override { return selected; }
    bool hasClip(std::optional<Uuid> id) const override { return id && clips.count(*id); }
    std::optional<QString> clipName(std::optional<Uuid> id) const override {
        if (!hasClip(id)) return std::nullopt;
        const auto found = names.find(*id);
        return found == names.end() ? QString() : found->second;
    }
    std::int64_t introBars() const override { return intro; }
    std::int64_t rampBars() const override { return ramp; }
    std::int64_t outroBars() const override { return outro; }
    Future<LibraryTrack> generate(const BridgeSettings& settings) override {
        requests.push_back(settings);
        pending.emplace_back(settings, Promise<LibraryTrack>());
        return pending.back().second.future();
    }

    // The settings of the oldest open request.
    const BridgeSettings& oldest() const { return pending.front().first; }
    void complete(const LibraryTrack& track) { take().finish(track); }
    void fail(const std::string& text) { take().finish(makeError(1, text)); }

private:
    Promise<LibraryTrack> take() {
        auto p = std::move(pending.front().second);
        pending.pop_front();
        return p;
    }
};

} // namespace qf::test
