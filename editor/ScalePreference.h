// The editor's size as the user last chose it, kept for the user in a small text file
// ("scale=150"): $XDG_CONFIG_HOME/quorvane/editor.conf (~/.config/... when XDG_CONFIG_HOME
// is unset or not absolute), on Windows %APPDATA%\Quorvane\editor.conf. Read at every
// open, so a choice made in one editor holds for the next; written at once when the user
// chooses. Nothing here throws; a file that cannot be read or written changes nothing.
//
// Threads: the GUI thread; two editors writing at once leave one whole file.
#pragma once

#include <string>

namespace editor {

// The sizes the editor has pictures for, in percent, smallest first.
inline constexpr int kScalePercents[] = {100, 150, 200};

// The nearest of kScalePercents to a scale (1.25 and up: 150; 1.75 and up: 200).
int nearestScalePercent(double scale);

// The file's path, empty when neither variable gives a folder.
std::string scalePreferencePath();
// The remembered size in percent (one of kScalePercents), or 0 when there is none.
int loadScalePreference();
// Remembers `percent`; false when the file cannot be written.
bool saveScalePreference(int percent);

}  // namespace editor
