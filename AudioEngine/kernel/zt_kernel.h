/* zt_kernel.h: the real-time deck and effect kernels.
 *
 * A procedural C interface on two opaque records:
 *   ZTDeck  one playback deck: renders stereo float blocks from a whole track
 *           held in memory (tempo resampling, click-free fades for start, stop
 *           and seeks, loops, loop rolls, scratching, stem gains), runs the
 *           deck's effect rack over each block and publishes its position.
 *   ZTFX    the deck's four-slot, beat-synchronised effect rack.
 *
 * Threads and ordering
 *   - Control functions (zt_deck_set_*, zt_deck_swap_*, zt_fx_set_*, ...) are
 *     called from ONE control thread (the engine deck's main thread). Each
 *     stores its value as a single sequentially consistent atomic store, so
 *     they never block and never wait for the render thread. A call that stores
 *     several values (loop bounds then flag, scratch velocity then flag, the
 *     three stem gains, slot type then switch) may be seen half-applied by one
 *     block.
 *   - zt_deck_render runs on the audio render thread, one call at a time per
 *     deck. It reads each control value once per block (pointers and flags
 *     with acquire ordering) and never allocates, frees, locks, logs, blocks or
 *     makes a system call. zt_fx_process is called only by zt_deck_render.
 *   - Readers (zt_deck_snapshot, zt_deck_take_peak, zt_deck_render_epoch,
 *     zt_deck_is_playing) are lock-free and may run on any thread.
 *
 * Buffers
 *   The kernel never frees a ZTTrackBuffer, a ZTStemBuffers or the planes they
 *   point to. After swapping a pointer out, the caller reads
 *   zt_deck_render_epoch() (E); a render that started before the swap may
 *   still read the old buffer, which is safe to free once the epoch is
 *   greater than E.
 *
 * Typical driving order (engine deck)
 *   create; set the output rate; load = set_playing(false), swap_track(new),
 *   request_seek(0), swap_stems(NULL), retiring both old pointers by epoch;
 *   then transport, rate, bend, scratch, seeks, loops, rolls, stems and stem
 *   gains, and the effect unit's setters as the user acts; render on the audio
 *   thread; snapshot / peak / epoch readers from anywhere; destroy after the
 *   render callback can no longer run.
 *
 * Every function except the *_destroy ones needs a non-null record.
 *
 * Units
 *   Positions, seek targets, loop bounds and roll targets are fractional
 *   frames at the track's own sample rate. rate, bend and scratch velocity are
 *   ratios (1.0 = the track's own speed). Host times are qf::HostClock ticks
 *   (1e9 per second). Non-finite arguments to a function that needs a finite
 *   value are ignored; nothing reports errors except creation (null).
 */
#ifndef ZT_KERNEL_H
#define ZT_KERNEL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shared buffer views ------------------------------------------------ */

/* A decoded track. Plays only when frameCount >= 2 and sampleRate > 0.
 * Filled by the decoder's owner; read (never written) by the render thread. */
typedef struct ZTTrackBuffer {
    const float* left;
    const float* right;
    int64_t frameCount;
    double sampleRate; /* the track's own rate, Hz */
} ZTTrackBuffer;

/* Separated stems of one track. Used only while `track` equals the deck's
 * current track pointer and frameCount equals the track's; the instrumental
 * part is what is neither vocals nor drums (full mix minus both). */
typedef struct ZTStemBuffers {
    const ZTTrackBuffer* track;
    const float* vocalsLeft;
    const float* vocalsRight;
    const float* drumsLeft;
    const float* drumsRight;
    int64_t frameCount;
} ZTStemBuffers;

/* Published by the render thread, read by zt_deck_snapshot on any thread. */
typedef struct ZTDeckSnapshot {
    double position;   /* track frames at the end of the last block */
    uint64_t hostTime; /* host ticks of the end of the last block; 0 when the render got 0 */
    double velocity;   /* track frames per second; 0 when not audibly moving */
    bool playing;
    bool ended;        /* ran into the last frame moving forward; cleared by play, seek, swap */
} ZTDeckSnapshot;

typedef struct ZTDeck ZTDeck;
typedef struct ZTFX ZTFX;

/* ---- Effect ids --------------------------------------------------------- */

enum {
    ZT_FX_ECHO = 0,
    ZT_FX_ECHO_OUT = 1,
    ZT_FX_REVERB = 2,
    ZT_FX_FLANGER = 3,
    ZT_FX_PHASER = 4,
    ZT_FX_BITCRUSH = 5,
    ZT_FX_TRANS = 6,
    ZT_FX_PING_PONG = 7,
    ZT_FX_SWEEP = 8,
    ZT_FX_BRAKE = 9,
    ZT_FX_NOISE = 10,
    ZT_FX_TYPE_COUNT = 11,
    ZT_FX_SLOT_COUNT = 4
};

/* Samples in each slot's two delay lines (4 s at 96 kHz). */
#define ZT_FX_LINE_LENGTH 384004
/* Floats in one unit's pool, allocated at creation (13,194,656 bytes). */
#define ZT_FX_POOL_FLOATS 3298664

/* ---- Deck: lifetime (control thread) ----------------------------------- */

/* A deck with every default, its effect unit and the host time base; null
 * when memory cannot be had. */
ZTDeck* zt_deck_create(void);
/* Destroys the deck and its effect unit (null is fine). No render may run. */
void zt_deck_destroy(ZTDeck* deck);
/* The deck's own effect unit, for the zt_fx_set_* calls. */
ZTFX* zt_deck_fx(ZTDeck* deck);

/* ---- Deck: buffers (control thread) ------------------------------------ */

/* Clears `ended`, then exchanges the track pointer (null = empty deck) and
 * returns the previous one, which the caller retires by render epoch. A new
 * track starts at frame 0 with the fade at 0, forgetting a pending seek and a
 * running roll. */
const ZTTrackBuffer* zt_deck_swap_track(ZTDeck* deck, const ZTTrackBuffer* track);
/* Exchanges the stems pointer and returns the previous one (retire it). */
const ZTStemBuffers* zt_deck_swap_stems(ZTDeck* deck, const ZTStemBuffers* stems);
/* Completed render calls; any thread. */
uint64_t zt_deck_render_epoch(const ZTDeck* deck);

/* ---- Deck: transport and controls (control thread) --------------------- */

/* Starting clears `ended` first. Start and stop fade over 4 ms. */
void zt_deck_set_playing(ZTDeck* deck, bool playing);
bool zt_deck_is_playing(const ZTDeck* deck);
/* Playback-rate ratio; any finite value (zero and negative included). */
void zt_deck_set_rate(ZTDeck* deck, double rate);
/* Output rate in Hz; ignored unless finite and above 0. */
void zt_deck_set_output_sample_rate(ZTDeck* deck, double hz);
/* Posts a seek (track frames, clamped to the track at the render); clears
 * `ended`. While playing, the render fades out over 4 ms, jumps and fades back
 * in; a later request replaces one that has not been applied yet. */
void zt_deck_request_seek(ZTDeck* deck, double frame);
/* Posts a relative jump of `frames` (track frames, either sign); clears
 * `ended`. It behaves like a seek request (the same fades, and a later seek or
 * jump replaces one not applied yet), but its target is the position at the
 * moment of the jump plus the offset, clamped to the track, so the frames
 * played during the fade-out are not lost. A running roll's shadow moves by
 * the same offset. */
void zt_deck_request_jump(ZTDeck* deck, double frames);
/* Loop bounds in track frames; active only when start < end. */
void zt_deck_set_loop(ZTDeck* deck, bool active, double startFrame, double endFrame);
/* Each gain: non-finite or negative -> 0, above 1 -> 1. */
void zt_deck_set_stem_gains(ZTDeck* deck, float vocals, float drums, float instrumental);
/* The loop the roll shadow follows (track frames; active only when
 * start < end), taken by the next roll begun while no roll runs. The shadow
 * wraps like the playhead: only on a forward crossing of the end from inside. */
void zt_deck_set_roll_shadow_loop(ZTDeck* deck, bool active, double startFrame, double endFrame);
/* Begins a loop roll where playback is; the position playback would have had
 * (the shadow) keeps advancing and is restored by zt_deck_end_roll. A roll
 * begun while one runs keeps the running shadow, also when the render never
 * saw the end_roll sent between the two. */
void zt_deck_begin_roll(ZTDeck* deck);
/* Begins a roll that jumps to `frame` (where playback is when negative or
 * non-finite). */
void zt_deck_begin_roll_at(ZTDeck* deck, double frame);
void zt_deck_end_roll(ZTDeck* deck);
/* Scratch mode and its speed in rate units (negative = backwards); ignored
 * unless the velocity is finite. */
void zt_deck_set_scratch(ZTDeck* deck, bool active, double velocity);
/* Offset added to the rate (pitch bend, sync nudging); finite only. */
void zt_deck_set_bend(ZTDeck* deck, double bend);

/* ---- Deck: readers (any thread) ---------------------------------------- */

/* A consistent copy of the published position, host time and velocity
 * (sequence lock; retries while the render thread is writing), plus the
 * current playing and ended flags. */
ZTDeckSnapshot zt_deck_snapshot(const ZTDeck* deck);
/* Largest absolute output sample since the last call; resets it to 0. */
float zt_deck_take_peak(ZTDeck* deck);

/* ---- Deck: render (audio render thread only) ---------------------------- */

/* Render thread: writes `frames` samples to each of `left` and `right`
 * (non-null when frames > 0), then runs the effect rack over them in place.
 * Reads the control atomics once, writes the render-only state, raises the
 * peak, publishes the snapshot, stores playing = 0 / ended = 1 when the track
 * ran out, and finally increments the render epoch. One call at a time per
 * deck; no allocation, lock, log or system call. `hostTime` is the host time
 * of the block's first frame (0 = unknown). */
void zt_deck_render(ZTDeck* deck, float* left, float* right, uint32_t frames, uint64_t hostTime);

/* ---- Effect unit -------------------------------------------------------- */

/* Creates a unit with its whole pool (ZT_FX_POOL_FLOATS zeroed floats);
 * null when memory cannot be had. Slots default to echo, reverb, flanger and
 * echo out, all off; amount 0.5, beats 1, 120 BPM, no grid. */
ZTFX* zt_fx_create(void);
/* Frees the unit and its pool (null is fine). No process call may run. */
void zt_fx_destroy(ZTFX* fx);

/* Control thread. Ignored unless slot is 0..3 and type 0..10; stores the type
 * before the switch. A type change discards the slot's state and tail: the
 * slot passes its input through for five blocks while its lines are cleared
 * and joins in the sixth. */
void zt_fx_set_slot(ZTFX* fx, int32_t slot, uint32_t type, bool enabled);
/* Shared amount; finite only, clamped to 0..1. */
void zt_fx_set_amount(ZTFX* fx, float amount);
/* Shared beat length; finite and above 0 only, at most 32. */
void zt_fx_set_beats(ZTFX* fx, float beats);
/* Deck tempo as heard (kept unless 20 < bpm < 400), a beat position and one
 * beat in track frames (period 0 = no grid; non-finite values count as 0). */
void zt_fx_set_grid(ZTFX* fx, double bpm, double anchorFrame, double periodFrames);

/* Render thread, called by zt_deck_render once per block: processes `frames`
 * samples of `left` and `right` in place. `active` = the deck is audibly
 * moving; `deckPosition` = its position (track frames) at the block's start.
 * Reads the control atomics once per block; all slot state belongs to the
 * render thread. Does nothing when fx is null or the rate is not above 0.
 * No allocation, lock, log or system call. */
void zt_fx_process(ZTFX* fx, float* left, float* right, uint32_t frames, bool active,
                   double sampleRate, double deckPosition);

#ifdef __cplusplus
}
#endif

#endif /* ZT_KERNEL_H */
