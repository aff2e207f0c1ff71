// The HTTP time service and its section of the window.
#include "app/korvane_app.h"

void KorvaneApp::toggle_web_service() {}
void KorvaneApp::copy_web_url() {}
void KorvaneApp::start_web_service() {}
void KorvaneApp::stop_web_service() {}
void KorvaneApp::connect_web_controls() {}
