#pragma once
// Hann-windowed magnitude spectrum of a fixed power-of-two length, shared by
// the onset envelope, the chroma frames and the structure features.
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace qf {

namespace dsp {
class RealFFTPlan;
}

// One instance per analysis call; its scratch buffers make it serve one
// caller at a time, but instances may be built on many threads at once (the
// FFT layer serialises planning). Not for render threads: construction
// allocates and locks.
class RealFFT {
public:
    // size: a power of two, at least 16. Anything else is a programming
    // error and stops the program, as does a failure to plan the transform.
    explicit RealFFT(std::int64_t size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    std::int64_t size() const { return size_; }
    std::int64_t binCount() const { return binCount_; }
    std::uint64_t log2n() const { return log2n_; }
    const std::vector<float>& window() const { return window_; }

    // frame: at least size() samples; out: room for binCount() magnitudes.
    // m[k] = 2|X[k]| / N of the windowed frame for k < N/2; the Nyquist term
    // is never produced and bin 0 is the DC term alone. The scale matters:
    // the onset envelope log-compresses these values. Allocates nothing.
    void magnitudes(const float* frame, float* out);

    // 0.8165 x 0.5 (1 - cos(2 pi n / N)): the periodic Hann window with the
    // normalising factor the analysis was tuned with.
    static constexpr float windowScale = 0.8165f;

private:
    std::int64_t size_;
    std::int64_t binCount_;
    std::uint64_t log2n_;
    std::unique_ptr<dsp::RealFFTPlan> plan_;
    std::vector<float> window_;
    std::vector<float> windowed_;
    std::vector<std::complex<float>> spectrum_; // N/2 + 1 bins
};

} // namespace qf
