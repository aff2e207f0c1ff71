#pragma once

#include "settings/settings_document.h"

// The settings file's members that keep the clock on air through serial faults. Both are extra
// members, absent from a file of defaults.
struct SerialHealthSettings {
    // After a read failure the port is opened again every second ("auto_reconnect").
    bool auto_reconnect = true;
    // Seconds without a byte from a connected port before the alarm line ("silence_alarm_s");
    // zero or less: no alarm.
    int silence_alarm_s = 3;
};

// The settings from the extra members; a member that is missing or of another type keeps its
// default.
SerialHealthSettings serial_health_settings(const SettingsExtras& extras);
