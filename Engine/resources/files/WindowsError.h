#pragma once
// Logging of the platform's file errors.

// Logs the calling thread's last error as "WINDOWS ERROR: (" code ")" text, then a line end.
// The text ends in a line break of its own, so an empty line follows.
void LogLastWindowsError();

// The message text of an error code (0: the thread's last error), empty when there is none.
// The text lies in one static buffer of 512 bytes that the next call overwrites; longer
// texts are cut to 511 characters.
const char* GetWindowsErrorText(int code);
