#pragma once
// What the application asks of the sounds as a whole when it loses or regains activation: every
// live sound's channel paused or resumed, and the master channel group muted or unmuted.
class Sound {
public:
    static void PauseAll(bool pause);
};

class SoundSystem {
public:
    static void SetMasterMuted(bool muted);
};
