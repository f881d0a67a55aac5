#pragma once
// A first start's pads: the first four saved Announcer drops, loaded onto
// pads 1–4 under their own names. Main thread.
#include <QString>

#include <vector>

namespace qf {

class SamplerViewModel;

struct SavedDrops {
    struct Drop {
        QString fileName; // a bare name inside `directory`
        QString name;
    };
    QString directory;
    std::vector<Drop> drops; // in the Announcer's order
};

// Loads min(4, count) drops onto pads 1… in order; a drop whose file name is
// not a bare name is skipped (its pad stays empty).
void loadStarterPads(SamplerViewModel& sampler, const SavedDrops& saved);

} // namespace qf
