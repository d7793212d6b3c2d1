#pragma once
// The little user interface the services have of their own.
#include <string_view>

namespace os {

// Writes "caption: text" as one line to standard error and returns as if the
// OK button was pressed. Thread-safe.
void ShowMessageBox(std::wstring_view caption, std::wstring_view text);

// Plays a WAV file at a machine path without waiting: through `aplay` when it
// is installed and the file exists, otherwise nothing. Never fails.
void PlaySoundAsync(std::wstring_view machinePath);

}  // namespace os
