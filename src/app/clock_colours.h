#pragma once

class MainWindow;

// The colours of the four clock values: the game clock blue, the shot clock red, both grey while
// a connected console has sent no frame for the silence alarm's seconds, so a frozen clock never
// looks like a stopped one. Only the colour changes, never a text or the layout.
inline constexpr const char* kGameClockColour = "#1976d2";
inline constexpr const char* kShotClockColour = "#d32f2f";
inline constexpr const char* kFrozenClockColour = "#9e9e9e";

void show_clocks_frozen(MainWindow& window, bool frozen);
