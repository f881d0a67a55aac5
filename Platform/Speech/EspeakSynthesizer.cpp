#include "Speech/EspeakSynthesizer.h"

#include "Core/Decimal.h"
#include "Core/Log.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <clocale>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace qf::speech {

struct EspeakSynthesizer::Service {
    struct Job {
        Utterance utterance;
        Delivery deliver;
        std::shared_ptr<Request> request;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable started;
    bool ready = false;    // start finished (voices listed or failure kept)
    bool stopping = false; // static destruction: no new work
    std::deque<Job> queue;
    int initResult = 0;    // espeak_Initialize's return: the rate, or a negative error
    std::vector<Voice> voices;
    std::thread thread;

    std::atomic<bool> stopNow{false}; // raised at destruction: the current utterance stops

    // Speech thread only: the service and the job being spoken, read by the
    // synth callback (which espeak-ng gives no context of ours).
    static inline thread_local Service* running = nullptr;
    static inline thread_local Job* active = nullptr;

    void run();
    void start();
    void speak(Job& job);
    static int onSynth(short* wav, int samples, espeak_EVENT* events);
};

void EspeakSynthesizer::Service::start() {
    // espeak_Initialize switches the process's LC_CTYPE to C.UTF-8: put back
    // whatever the program had.
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before ? before : "";
    const int result = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 500, nullptr, 0);
    if (!saved.empty()) std::setlocale(LC_CTYPE, saved.c_str());

    std::vector<Voice> listed;
    if (result > 0) {
        espeak_SetSynthCallback(&Service::onSynth);
        if (const espeak_VOICE** all = espeak_ListVoices(nullptr)) {
            for (const espeak_VOICE** v = all; *v; ++v) {
                const espeak_VOICE& e = **v;
                Voice voice;
                voice.identifier = e.identifier ? e.identifier : "";
                voice.name = e.name ? e.name : "";
                // Pairs of (priority byte, language text); the first one counts.
                if (e.languages && e.languages[0] != 0) voice.language = bcp47(e.languages + 1);
                listed.push_back(std::move(voice));
            }
        }
    } else {
        log::error(log::Category::Drops, "espeak-ng could not start (error " + decimal(result) + ")");
    }
    std::lock_guard lock(mutex);
    initResult = result;
    voices = std::move(listed);
    ready = true;
    started.notify_all();
}

int EspeakSynthesizer::Service::onSynth(short* wav, int samples, espeak_EVENT*) {
    Job* job = active;
    if (!job || !running || job->request->isGivenUp() || running->stopNow.load(std::memory_order_acquire)) return 1;
    if (wav && samples > 0) {
        const void* planes[1] = {wav};
        AudioChunk chunk;
        chunk.sampleRate = running->initResult;
        chunk.channelCount = 1;
        chunk.sampleType = SampleType::int16;
        chunk.interleaved = true;
        chunk.frames = std::uint32_t(samples);
        chunk.data = planes;
        job->deliver(chunk);
    }
    return job->request->isGivenUp() ? 1 : 0;
}

void EspeakSynthesizer::Service::speak(Job& job) {
    const Utterance& u = job.utterance;
    // The voice too stays from one call to the next.
    espeak_SetVoiceByName(u.voiceIdentifier.empty() ? ESPEAKNG_DEFAULT_VOICE : u.voiceIdentifier.c_str());
    // espeak-ng keeps every parameter between calls: set them all each time.
    espeak_SetParameter(espeakRATE, u.wordsPerMinute, 0);
    espeak_SetParameter(espeakPITCH, u.pitch, 0);
    espeak_SetParameter(espeakRANGE, 50, 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
    espeak_SetParameter(espeakPUNCTUATION, espeakPUNCT_NONE, 0);
    espeak_SetParameter(espeakCAPITALS, 0, 0);
    espeak_SetParameter(espeakWORDGAP, 0, 0);
    active = &job;
    // No SSML or phoneme flag: markup in a line is spoken as text.
    espeak_Synth(u.text.c_str(), u.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &job);
    active = nullptr;
    AudioChunk end;
    end.sampleRate = initResult;
    end.channelCount = 1;
    job.deliver(end);
}

void EspeakSynthesizer::Service::run() {
    pthread_setname_np(pthread_self(), "Speech");
    running = this;
    start();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        if (job.request->isGivenUp()) continue;
        speak(job);
    }
}

EspeakSynthesizer& EspeakSynthesizer::shared() {
    static EspeakSynthesizer service;
    return service;
}

EspeakSynthesizer::EspeakSynthesizer() : s_(std::make_unique<Service>()) {
    s_->thread = std::thread([s = s_.get()] { s->run(); });
}

EspeakSynthesizer::~EspeakSynthesizer() {
    {
        std::lock_guard lock(s_->mutex);
        s_->stopping = true;
        for (Service::Job& job : s_->queue) job.request->giveUp();
        s_->queue.clear();
    }
    s_->stopNow.store(true, std::memory_order_release);
    s_->wake.notify_all();
    if (s_->thread.joinable()) s_->thread.join();
    // espeak-ng is never terminated: a second initialise in one process can hang.
}

std::vector<Voice> EspeakSynthesizer::voices() {
    std::unique_lock lock(s_->mutex);
    s_->started.wait(lock, [&] { return s_->ready; });
    return s_->voices;
}

Result<std::shared_ptr<Request>> EspeakSynthesizer::speak(Utterance utterance, Delivery deliver) {
    std::unique_lock lock(s_->mutex);
    s_->started.wait(lock, [&] { return s_->ready; });
    if (s_->initResult <= 0)
        return makeError(s_->initResult, "The system voices aren\u2019t available (espeak-ng error " +
                                             decimal(s_->initResult) + ").");
    auto request = std::make_shared<Request>();
    if (s_->stopping) {
        request->giveUp();
        return request;
    }
    s_->queue.push_back(Service::Job{std::move(utterance), std::move(deliver), request});
    s_->wake.notify_one();
    return request;
}

Synthesizer& systemSynthesizer() { return EspeakSynthesizer::shared(); }

} // namespace qf::speech
