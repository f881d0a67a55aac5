/*
 * Makes the matrix mixers behind the headphone cue and writes their gains, one parameter call at a
 * time. Construction yields a matrix with its bus counts set but no gains; those come from a
 * separate pass over enables, channel volumes and crosspoints. A later change of headphone levels
 * rewrites just the four values that depend on them. The matrices belong to the caller, and the
 * one piece of state kept here is the replaceable maker used for construction.
 */
#include "AudioEngine/CueRouter.h"

#include "Core/Log.h"
#include "Core/Decimal.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace qf {

namespace {

using MM = audio::MatrixMixerNode;

CueRouter::Factory& factorySlot() {
    static CueRouter::Factory factory;
    return factory;
}

Result<CueRouter::Matrix> makeUnit() {
    if (auto& f = factorySlot()) return f();
    return std::make_shared<MM>();
}

// One gain call; a refusal is logged and the sequence goes on.
void set(MM& m, MM::Parameter p, MM::Scope scope, std::uint32_t element, float value) {
    const int status = m.setParameter(p, scope, element, value);
    if (status != 0)
        log::error(log::Category::Cue, "Matrix parameter " + decimal(static_cast<long long>(p)) + " failed (" +
                                           decimal(status) + ")");
}

void volume(MM& m, MM::Scope scope, std::uint32_t element, float value) {
    set(m, MM::Parameter::volume, scope, element, value);
}
void enable(MM& m, MM::Scope scope, std::uint32_t bus) { set(m, MM::Parameter::enable, scope, bus, 1.0f); }
// A crosspoint packs the input channel into the high 16 bits and the output channel into the low
// ones: cross(1, 3) is 65539. Channels count on across the stereo buses, so the router's third
// input is channels 4 and 5.
std::uint32_t cross(std::uint32_t in, std::uint32_t out) { return (in << 16) | out; }

} // namespace

void CueRouter::setFactoryForTesting(Factory factory) { factorySlot() = std::move(factory); }

CueRouter::Matrix CueRouter::matrix(std::uint32_t inputs, std::uint32_t outputs) {
    // Made synchronously here: our matrix needs no asynchronous instantiation.
    auto unit = makeUnit();
    if (!unit) {
        log::error(log::Category::Cue, "Matrix mixer unavailable: " + unit.error().description());
        return nullptr;
    }
    Matrix m = std::move(*unit);
    if (!m) return nullptr;
    if (m->setBusCount(MM::Scope::input, inputs) != 0 || m->setBusCount(MM::Scope::output, outputs) != 0) {
        log::error(log::Category::Cue, "Matrix mixer bus setup failed");
        return nullptr;
    }
    return m;
}

CueRouter::Matrix CueRouter::make() { return matrix(3, 1); }

CueRouter::Matrix CueRouter::makeSplitter() { return matrix(1, 2); }

void CueRouter::configureSplitter(MM& s) {
    volume(s, MM::Scope::global, MM::kMasterElement, 1);
    enable(s, MM::Scope::input, 0);
    enable(s, MM::Scope::output, 0);
    enable(s, MM::Scope::output, 1);
    volume(s, MM::Scope::input, 0, 1);
    volume(s, MM::Scope::input, 1, 1);
    for (std::uint32_t o = 0; o < 4; ++o) {
        volume(s, MM::Scope::output, o, 1);
        // Even outputs take input channel 0 and odd ones channel 1, so outputs 0/1 and 2/3 are
        // each a left/right pair.
        volume(s, MM::Scope::global, cross(0, o), o % 2 == 0 ? 1.0f : 0.0f);
        volume(s, MM::Scope::global, cross(1, o), o % 2 == 1 ? 1.0f : 0.0f);
    }
}

void CueRouter::configure(MM& r, int outputChannels, float m, float v) {
    // A mono device is still configured as two outputs, matching the two-channel minimum of the
    // format it is connected with.
    const int n = std::max(outputChannels, 2);
    const bool cue = outputChannels >= 4;
    volume(r, MM::Scope::global, MM::kMasterElement, 1);
    for (std::uint32_t b = 0; b < 3; ++b) enable(r, MM::Scope::input, b);
    enable(r, MM::Scope::output, 0);
    for (std::uint32_t i = 0; i < 6; ++i) volume(r, MM::Scope::input, i, 1);
    for (int oi = 0; oi < n; ++oi) {
        const auto o = std::uint32_t(oi);
        // On a device with more than four outputs, the further ones get volume v too but stay
        // silent, as all six of their crosspoints are 0.
        volume(r, MM::Scope::output, o, cue && o >= 2 ? v : 1.0f);
        float g[6] = {0, 0, 0, 0, 0, 0};
        if (cue) {
            // Speakers: the master alone. Headphones: cue, preview and m × master.
            if (o == 0) g[0] = 1;
            if (o == 1) g[1] = 1;
            if (o == 2) g[0] = m, g[2] = 1, g[4] = 1;
            if (o == 3) g[1] = m, g[3] = 1, g[5] = 1;
        } else {
            // No headphone outputs: the cue is dropped, the preview joins the master.
            if (o == 0) g[0] = 1, g[4] = 1;
            if (o == 1) g[1] = 1, g[5] = 1;
        }
        for (std::uint32_t i = 0; i < 6; ++i) volume(r, MM::Scope::global, cross(i, o), g[i]);
    }
}

// Rewrites what configure() derives from m and v for outputs 2 and 3. Nothing is enabled here and
// the cue and preview crosspoints are left alone, so configure() must have run for at least four
// channels first.
void CueRouter::setHeadphones(MM& r, float m, float v) {
    volume(r, MM::Scope::global, cross(0, 2), m);
    volume(r, MM::Scope::global, cross(1, 3), m);
    volume(r, MM::Scope::output, 2, v);
    volume(r, MM::Scope::output, 3, v);
}

std::optional<audio::Format> CueRouter::format(double sampleRate, long long channels) {
    // Checked before narrowing: 4294967296 would otherwise wrap to 0 channels.
    if (channels < 0 || channels > 4294967295LL) return std::nullopt;
    return audio::Format::discreteChannels(sampleRate, std::uint32_t(channels));
}

} // namespace qf
