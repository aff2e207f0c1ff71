// The output data file.
#include "app/korvane_app.h"

void KorvaneApp::output_data(bool) {}
void KorvaneApp::connect_output_controls() {}
