#pragma once
// The sampler's narrow view of the app model, only to find the tempo deck:
// the deck models in order, the sync master and the crossfader. The app
// model implements it (Sampler/ cannot link AppModel/, which links it);
// tests give a small fake. Main thread only.
#include <QObject>

#include <optional>
#include <vector>

namespace qf {

class DeckViewModel;

class SamplerAppLink {
public:
    virtual ~SamplerAppLink() = default;
    // The object whose lifetime is the link's: once it is gone the sampler
    // follows no deck.
    virtual QObject* samplerLinkObject() = 0;
    virtual std::vector<const DeckViewModel*> samplerDecks() const = 0;
    virtual std::optional<int> samplerMasterDeckIndex() const = 0;
    // −1 (deck A only) … +1 (deck B only).
    virtual double samplerCrossfader() const = 0;
};

} // namespace qf
