// The serial link to the timing console.
#include "app/korvane_app.h"

void KorvaneApp::update_status(const QString&, bool) {}
void KorvaneApp::refresh_ports() {}
void KorvaneApp::connect_serial() {}
void KorvaneApp::disconnect_serial() {}
void KorvaneApp::close_serial_port() {}
void KorvaneApp::connect_serial_controls() {}
