#pragma once
// The system voices on espeak-ng. espeak-ng keeps global state and is not
// thread-safe, so the process has one service with one thread ("Speech"):
// every espeak-ng call runs there, and utterances are spoken one at a time in
// arrival order. The service starts on first use and ends at static
// destruction (queued requests given up, the current one stopped at its next
// chunk, the thread joined).
#include "Speech/Synthesizer.h"

namespace qf::speech {

class EspeakSynthesizer final : public Synthesizer {
public:
    // The one service (a function-local static).
    static EspeakSynthesizer& shared();

    // The voices listed once at start (espeak_ListVoices); empty when
    // espeak-ng found no voice data.
    std::vector<Voice> voices() override;
    Result<std::shared_ptr<Request>> speak(Utterance utterance, Delivery deliver) override;

    ~EspeakSynthesizer() override;

    struct Service;

private:
    EspeakSynthesizer();
    std::unique_ptr<Service> s_;
};

} // namespace qf::speech
