#pragma once
// Real FFT on FFTW3 (float). Scaling is the textbook one:
//   forward: X[k] = sum_n x[n] e^{-2 pi i k n / N}, k = 0..N/2 (N/2+1 bins)
//   inverse: x[n] = (1/N) sum_k X[k] e^{+2 pi i k n / N}
// Plans are made under one process-wide mutex (the FFTW planner is not
// thread-safe) with FFTW_ESTIMATE; execution uses the caller's buffers, so one
// plan serves many threads at once. Not for render threads: construction
// allocates and locks; forward()/inverse() themselves do neither.
#include <complex>
#include <cstddef>
#include <vector>

namespace qf::dsp {

class RealFFTPlan {
public:
    // n must be even and >= 2.
    explicit RealFFTPlan(int n);
    ~RealFFTPlan();
    RealFFTPlan(const RealFFTPlan&) = delete;
    RealFFTPlan& operator=(const RealFFTPlan&) = delete;

    int size() const { return n_; }
    int binCount() const { return n_ / 2 + 1; }

    // in: n floats; out: n/2+1 bins.
    void forward(const float* in, std::complex<float>* out) const;
    // in: n/2+1 bins, clobbered (FFTW's c2r destroys its input); out: n floats.
    void inverse(std::complex<float>* in, float* out) const;
    // Same, on a scratch copy so the caller's bins survive.
    void inversePreserving(const std::complex<float>* in, float* out, std::vector<std::complex<float>>& scratch) const;

private:
    int n_;
    // Two plans a direction: the SIMD one runs when the caller's buffers have
    // the alignment it was planned for, the unaligned one otherwise.
    void* forwardPlan_;
    void* inversePlan_;
    void* forwardAligned_;
    void* inverseAligned_;
};

// The periodic Hann window of length n: 0.5 - 0.5 cos(2 pi i / n).
std::vector<float> periodicHann(int n);

} // namespace qf::dsp
