#pragma once
// A file-work double for the library model: analysis calls wait at a gate
// (closed unless opened) and tag reads at another (open unless closed), so a
// test decides when each job ends; it records the calls and the most reads
// in progress at once. Tag reads go to the real reader; the analysis gives
// a fixed result unless a test sets one.
#include "Core/MainQueue.h"
#include "Library/MetadataReader.h"
#include "ZentropeUI/LibraryModel/LibraryFileWork.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qf::test {

class JobGate {
public:
    explicit JobGate(bool open) : open_(open) {}
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // Lets n more callers through.
    void release(int n = 1) {
        {
            std::lock_guard lock(mutex_);
            permits_ += n;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_ || permits_ > 0; });
        if (!open_) --permits_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_;
    int permits_ = 0;
};

class FakeFileWork : public LibraryFileWork {
public:
    JobGate analysisGate{false};
    JobGate readGate{true};
    // Set before the model starts work.
    std::function<std::expected<TrackAnalysis, AnalysisError>(const std::string&)> analysis = [](const std::string&) {
        return std::expected<TrackAnalysis, AnalysisError>(
            TrackAnalysis(60, BeatGrid(120, 0, 4), 5, std::nullopt, 0, 5, std::nullopt));
    };
    std::function<std::expected<StructureFeatures, AnalysisError>(const std::string&)> features =
        [](const std::string&) { return std::expected<StructureFeatures, AnalysisError>(StructureFeatures()); };
    std::expected<std::vector<std::string>, MusicAppLibrary::Failure> library = std::vector<std::string>();
    std::optional<Bytes> cover; // added to the tags of files whose name holds "cover"

    std::expected<TrackAnalysis, AnalysisError> analyze(const std::string& path, BPMRange range,
                                                        TempoStyle style) override {
        note("full:" + path, range, style);
        analysisGate.pass();
        return analysis(path);
    }
    std::expected<StructureFeatures, AnalysisError> structureFeatures(const std::string& path) override {
        note("features:" + path, BPMRange::defaultRange(), TempoStyle());
        analysisGate.pass();
        return features(path);
    }
    std::optional<ImportedMetadata> readMetadata(const std::string& path) override {
        {
            std::lock_guard lock(mutex_);
            reads_.push_back(path);
            maxReading_ = std::max(maxReading_, ++reading_);
        }
        readGate.pass();
        auto metadata = MetadataReader::read(path);
        if (metadata && cover && path.find("cover") != std::string::npos) metadata->artwork = cover;
        std::lock_guard lock(mutex_);
        --reading_;
        return metadata;
    }
    std::expected<std::vector<std::string>, MusicAppLibrary::Failure> musicLibraryFiles() override { return library; }

    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<BPMRange> ranges() {
        std::lock_guard lock(mutex_);
        return ranges_;
    }
    std::vector<TempoStyle> styles() {
        std::lock_guard lock(mutex_);
        return styles_;
    }
    std::vector<std::string> reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    int reading() {
        std::lock_guard lock(mutex_);
        return reading_;
    }
    int maxReading() {
        std::lock_guard lock(mutex_);
        return maxReading_;
    }

private:
    void note(std::string what, BPMRange range, TempoStyle style) {
        std::lock_guard lock(mutex_);
        started_.push_back(std::move(what));
        ranges_.push_back(range);
        styles_.push_back(style);
    }
    std::mutex mutex_;
    std::vector<std::string> started_;
    std::vector<BPMRange> ranges_;
    std::vector<TempoStyle> styles_;
    std::vector<std::string> reads_;
    int reading_ = 0;
    int maxReading_ = 0;
};

// Runs the main queue until `done()` holds (or about 30 s pass); its last answer.
template <class P>
bool drainUntil(P done) {
    for (int i = 0; i < 30000; ++i) {
        if (done()) return true;
        if (MainQueue::drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace qf::test
