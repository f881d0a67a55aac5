// The bridge clips' WAV reader on any bytes: nothing is allocated beyond what
// the bytes hold, both channels have one length, and what it accepts writes
// as our 16-bit file and reads back as the written values.
#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeErrors.h"
#include "FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto wav = qf::WavReader::decode(std::span<const std::uint8_t>(data, size), "fuzz.wav");
    if (!wav) {
        QF_FUZZ_CHECK(wav.error().code == qf::bridge::fileReadCorruptFile);
        return 0;
    }
    QF_FUZZ_CHECK(!wav->left.empty());
    QF_FUZZ_CHECK(wav->left.size() == wav->right.size());
    QF_FUZZ_CHECK(wav->left.size() * 2 <= size); // at least 2 bytes a frame came from the input
    QF_FUZZ_CHECK(wav->sampleRate >= 1);
    if (wav->sampleRate > qf::AudioWriter::kMaxSampleRate) return 0;

    std::vector<std::uint8_t> file;
    qf::AudioWriter::encode(wav->left, wav->right, wav->sampleRate, [&](const void* p, std::size_t n) {
        auto* b = static_cast<const std::uint8_t*>(p);
        file.insert(file.end(), b, b + n);
        return true;
    });
    QF_FUZZ_CHECK(file.size() == 44 + 4 * wav->left.size());
    auto again = qf::WavReader::decode(file, "again.wav");
    QF_FUZZ_CHECK(again.has_value());
    QF_FUZZ_CHECK(again->sampleRate == wav->sampleRate);
    QF_FUZZ_CHECK(again->left.size() == wav->left.size());
    for (std::size_t i = 0; i < wav->left.size(); ++i) {
        QF_FUZZ_CHECK(again->left[i] == float(qf::AudioWriter::sampleValue(wav->left[i])) / 32768.0f);
        QF_FUZZ_CHECK(again->right[i] == float(qf::AudioWriter::sampleValue(wav->right[i])) / 32768.0f);
    }
    return 0;
}
