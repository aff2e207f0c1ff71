#pragma once

#include <string>

// The system's text for a Windows error code (GetLastError()), in UTF-8, as the system words it
// in its own language; "system error N" when it has none.
std::string win32_error_text(unsigned long code);
