#pragma once
// The pickup rule of one continuous control (a knob or fader). After the
// program itself moved the value (the mouse, Automix), the hardware is
// ignored until it reaches or crosses the program's value, so the sound
// never jumps to where the hardware happens to sit; from then on it drives
// the value again. A new state is engaged: the first position after a reset
// is applied at once, whatever the distance.
//
// The caller asks before every write and, after writing, records the value
// the model really holds (it may clamp) with wrote(). A plain value.
#include <cmath>
#include <optional>

namespace qf {

struct SoftTakeover {
    // A written value that moved more than this was moved by something else.
    static constexpr double disengageDistance = 0.003;

    bool engaged = true;               // the hardware drives the value
    std::optional<double> lastHardware; // the hardware position at the previous call
    std::optional<double> lastWritten;  // what the controller last wrote

    // Whether the hardware position h is to be written over the program's
    // value s (same scale), picking up within `threshold` or on a crossing.
    bool shouldApply(double hardware, double software, double threshold) {
        if (lastWritten && std::abs(software - *lastWritten) > disengageDistance) {
            engaged = false;
        } else if (engaged) {
            lastHardware = hardware;
            return true;
        }
        // Picked up when near, or when the hardware reached or crossed the
        // value since the previous call.
        const bool pickUp = std::abs(hardware - software) <= threshold ||
                            (lastHardware && (hardware - software) * (*lastHardware - software) <= 0);
        if (pickUp) engaged = true;
        lastHardware = hardware;
        return pickUp;
    }

    void wrote(double value) { lastWritten = value; }

    bool operator==(const SoftTakeover&) const = default;
};

} // namespace qf
