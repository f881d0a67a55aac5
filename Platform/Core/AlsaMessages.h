#pragma once
// alsa-lib has one message handler per process. Both ALSA users (the audio
// device list and the MIDI sequencer) go through this one, so neither
// replaces the other's choice: messages from alsa-lib's sequencer files go to
// the "MIDI" log at info (debug) level; every other message goes to stderr in
// alsa-lib's own form, or nowhere once the audio side has asked for quiet.
// Any thread.

namespace qf::alsa {

// Installs the handler (once; later calls do nothing).
void installMessageHandler();

// The audio side's choice: from now on, messages outside the sequencer are
// dropped (probing devices makes alsa-lib complain about every busy card).
void quietNonSequencerMessages();

} // namespace qf::alsa
