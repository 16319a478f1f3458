/*
 * Holds the chord's letter in one function-local static, kept as upper-case A to Z by both the
 * first read and SetLetter, and tests it against the keyboard state.
 */
#include "app/DeveloperKeyChord.h"

#include <cstdlib>

#include "platform/window/OsWindow.h"

namespace {
constexpr char kDefaultLetter = 'D';

// Answers 0 for a non-letter, which the callers take as a refusal: 'q' gives 'Q', '7' gives 0.
char ToUpperLetter(char c)
{
    if (c >= 'a' && c <= 'z')
        return (char)(c - 'a' + 'A');
    return (c >= 'A' && c <= 'Z') ? c : 0;
}

char& Letter()
{
    // Runs once, at the first call; later changes to the environment are not seen.
    static char sLetter = [] {
        const char* text = std::getenv("QV_DEVELOPER_KEY");
        const char letter = (text && text[0] && !text[1]) ? ToUpperLetter(text[0]) : 0;
        return letter ? letter : kDefaultLetter;
    }();
    return sLetter;
}
} // namespace

namespace DeveloperKeyChord {

char GetLetter() { return Letter(); }

bool SetLetter(char letter)
{
    const char upper = ToUpperLetter(letter);
    if (!upper)
        return false;
    Letter() = upper;
    return true;
}

// A letter's virtual-key code is its upper-case character.
bool IsPressed()
{
    // A negative state means the key is down.
    return os::GetKeyState(os::VK_SHIFT) < 0 && os::GetKeyState(os::VK_CONTROL) < 0 && os::GetKeyState(Letter()) < 0;
}

} // namespace DeveloperKeyChord
