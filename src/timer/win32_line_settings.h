#pragma once

#include <windows.h>

// The console's fixed line settings in a DCB read from the port (GetCommState): 19200 baud,
// 8 data bits, no parity, 1 stop bit, binary, no hardware or software flow control. Both ends
// use them: Korvane reading the console, and the simulator playing one.
void set_console_line_settings(DCB& dcb);
