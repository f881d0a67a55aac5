#include "Analysis/RealFFT.h"

#include "DSP/FFT.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numbers>

namespace qf {
namespace {

[[noreturn]] void fatal(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

bool isPowerOfTwo(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

std::unique_ptr<dsp::RealFFTPlan> makePlan(std::int64_t size) {
    try {
        return std::make_unique<dsp::RealFFTPlan>(static_cast<int>(size));
    } catch (const std::exception&) {
        fatal("qf::dsp::RealFFTPlan creation failed");
    }
}

} // namespace

RealFFT::RealFFT(std::int64_t size) : size_(size), binCount_(size / 2), log2n_(0) {
    // Every caller passes a constant; a bad one is a bug, not bad input.
    if (size < 16 || size > (std::int64_t(1) << 30) || !isPowerOfTwo(size))
        fatal("RealFFT: size must be a power of two, at least 16");
    while ((std::int64_t(1) << log2n_) < size) ++log2n_;
    plan_ = makePlan(size);

    const auto n = static_cast<std::size_t>(size);
    window_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(size)));
        window_[i] = float(double(windowScale) * hann);
    }
    windowed_.assign(n, 0.0f);
    spectrum_.assign(n / 2 + 1, {});
}

RealFFT::~RealFFT() = default;

void RealFFT::magnitudes(const float* frame, float* out) {
    const auto n = static_cast<std::size_t>(size_);
    for (std::size_t i = 0; i < n; ++i) windowed_[i] = frame[i] * window_[i];
    plan_->forward(windowed_.data(), spectrum_.data());
    // The plain DFT scaled by 2/N; bin 0 of a real input has no imaginary
    // part, so it is the DC term alone.
    const float scale = 2.0f / float(size_);
    const auto bc = static_cast<std::size_t>(binCount_);
    for (std::size_t k = 0; k < bc; ++k) {
        const float re = spectrum_[k].real();
        const float im = k == 0 ? 0.0f : spectrum_[k].imag();
        out[k] = std::sqrt(re * re + im * im) * scale;
    }
}

} // namespace qf
