// The settings file.
#include "app/korvane_app.h"

void KorvaneApp::load_config() {}
void KorvaneApp::save_config() {}
