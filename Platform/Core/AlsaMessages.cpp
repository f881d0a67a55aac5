/*
 * Sends each alsa-lib message to the MIDI log when its source file name starts with "seq", and
 * otherwise to stderr, which a process-wide flag can silence.
 */
#include "Core/AlsaMessages.h"
#include "Core/Decimal.h"
#include "Core/Log.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace qf::alsa {
namespace {

std::atomic<bool> g_quiet{false};

void route(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    // A file such as "seq_hw.c" counts as sequencer; "pcm.c" or a null name does not and obeys the
    // flag.
    const bool sequencer = file && std::strncmp(file, "seq", 3) == 0;
    if (!sequencer && g_quiet.load(std::memory_order_relaxed)) return;
    // Longer texts are cut to 511 bytes.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // alsa-lib's own layout, so a line on stderr reads as it always did.
    std::string message = std::string(file ? file : "?") + ":" + decimal(line) + ":(" +
                          (function ? function : "?") + ") " + text;
    if (err) message += std::string(": ") + snd_strerror(err);
    if (sequencer) {
        log::info(log::Category::MIDI, "alsa-lib: " + message);
        return;
    }
    std::fprintf(stderr, "ALSA lib %s\n", message.c_str());
}

} // namespace

void installMessageHandler() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(route); });
}

void quietNonSequencerMessages() {
    // Set before the handler goes in, so no message slips out between the two steps.
    g_quiet.store(true, std::memory_order_relaxed);
    installMessageHandler();
}

} // namespace qf::alsa
