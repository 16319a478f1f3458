#pragma once
// The developer key chord: Shift, Ctrl and one letter held together. The letter is a setting:
// the environment variable QV_DEVELOPER_KEY (one letter A to Z, either case) when the engine
// first asks, else 'D'; tests and tools may set it.
namespace DeveloperKeyChord {

char GetLetter();
// Takes an upper- or lower-case letter; anything else is refused (false) and changes nothing.
bool SetLetter(char letter);
// Whether Shift, Ctrl and the letter are all down.
bool IsPressed();

} // namespace DeveloperKeyChord
