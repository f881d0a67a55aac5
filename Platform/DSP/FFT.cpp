/*
 * Wraps FFTW's single-precision real transforms of one fixed size, and makes a Hann window. A plan
 * object holds a general plan for each direction and, where it could be made, a second one for
 * aligned buffers; each call picks by looking at its pointers. Making and destroying plans takes a
 * process-wide lock because FFTW's planner is not thread-safe. Running them is, so the transforms
 * take no lock.
 */
#include "DSP/FFT.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace qf::dsp {
namespace {
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}
} // namespace

RealFFTPlan::RealFFTPlan(int n) : n_(n) {
    if (n < 2 || n % 2 != 0) throw std::invalid_argument("RealFFTPlan: size must be even and at least 2");
    // Throwaway arrays only shape the plan; FFTW_UNALIGNED lets any caller buffer run it.
    std::vector<float> real(static_cast<std::size_t>(n));
    // A real signal of n samples has n / 2 + 1 distinct bins: 5 for n = 8.
    std::vector<std::complex<float>> bins(static_cast<std::size_t>(n / 2 + 1));
    std::lock_guard lock(plannerMutex());
    forwardPlan_ = fftwf_plan_dft_r2c_1d(n, real.data(), reinterpret_cast<fftwf_complex*>(bins.data()),
                                         FFTW_ESTIMATE | FFTW_UNALIGNED);
    inversePlan_ = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(bins.data()), real.data(),
                                         FFTW_ESTIMATE | FFTW_UNALIGNED);
    // Plans made on these arrays may use SIMD access that needs the same alignment. They are
    // optional: where one is null, its direction uses the general plan.
    float* alignedReal = fftwf_alloc_real(std::size_t(n));
    fftwf_complex* alignedBins = fftwf_alloc_complex(std::size_t(n / 2 + 1));
    forwardAligned_ = alignedReal && alignedBins ? fftwf_plan_dft_r2c_1d(n, alignedReal, alignedBins, FFTW_ESTIMATE) : nullptr;
    inverseAligned_ = alignedReal && alignedBins ? fftwf_plan_dft_c2r_1d(n, alignedBins, alignedReal, FFTW_ESTIMATE) : nullptr;
    fftwf_free(alignedReal);
    fftwf_free(alignedBins);
    if (!forwardPlan_ || !inversePlan_) throw std::runtime_error("RealFFTPlan: FFTW could not make a plan");
}

RealFFTPlan::~RealFFTPlan() {
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan_));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan_));
    if (forwardAligned_) fftwf_destroy_plan(static_cast<fftwf_plan>(forwardAligned_));
    if (inverseAligned_) fftwf_destroy_plan(static_cast<fftwf_plan>(inverseAligned_));
}

namespace {
bool aligned(const void* a, const void* b) {
    // fftwf_malloc'd planning buffers have alignment offset 0.
    return fftwf_alignment_of(reinterpret_cast<float*>(const_cast<void*>(a))) == 0 &&
           fftwf_alignment_of(reinterpret_cast<float*>(const_cast<void*>(b))) == 0;
}
} // namespace

void RealFFTPlan::forward(const float* in, std::complex<float>* out) const {
    // r2c does not modify its input with FFTW_ESTIMATE out-of-place plans.
    void* plan = forwardAligned_ && aligned(in, out) ? forwardAligned_ : forwardPlan_;
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan), const_cast<float*>(in),
                          reinterpret_cast<fftwf_complex*>(out));
}

// FFTW's complex-to-real transform may overwrite its input, so the bins are lost afterwards.
void RealFFTPlan::inverse(std::complex<float>* in, float* out) const {
    void* plan = inverseAligned_ && aligned(in, out) ? inverseAligned_ : inversePlan_;
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(plan), reinterpret_cast<fftwf_complex*>(in), out);
    // FFTW does not normalise: with n = 8, a sample of 1 comes back from the round trip as 8 and
    // is multiplied by 0.125.
    const float scale = 1.0f / float(n_);
    for (int i = 0; i < n_; ++i) out[i] *= scale;
}

void RealFFTPlan::inversePreserving(const std::complex<float>* in, float* out,
                                    std::vector<std::complex<float>>& scratch) const {
    // inverse() spoils this copy instead of the caller's bins. A scratch kept between calls reuses
    // its memory; the input must not point into it.
    scratch.assign(in, in + binCount());
    inverse(scratch.data(), out);
}

// Divides by n, not n - 1, so the window repeats without a doubled zero: n = 4 gives 0, 0.5, 1,
// 0.5. Zero or a negative n gives an empty window.
std::vector<float> periodicHann(int n) {
    std::vector<float> w(std::size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        w[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    return w;
}

} // namespace qf::dsp
