#pragma once

#include <QIcon>

// Korvane's own icon, in every size the desktop asks for (16 to 256 px), compiled into the
// program so that it needs no file beside it.
QIcon korvane_application_icon();
