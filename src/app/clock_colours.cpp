/*
 * Repaints the four clock labels through their style sheets. The two labels of each clock get the
 * same colour, and one flag turns all four grey or gives them their own colours back.
 */
#include "app/clock_colours.h"

#include <QLabel>

#include "app/main_window.h"

namespace {

void colour(QLabel* value, const char* colour) {
    value->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

}  // namespace

void show_clocks_frozen(MainWindow& window, bool frozen) {
    const char* game = frozen ? kFrozenClockColour : kGameClockColour;
    const char* shot = frozen ? kFrozenClockColour : kShotClockColour;
    colour(window.quarter_time_value, game);
    colour(window.output_quarter_time_value, game);
    colour(window.attack_time_value, shot);
    colour(window.output_attack_time_value, shot);
}
