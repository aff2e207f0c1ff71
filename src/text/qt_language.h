#pragma once

#include <string_view>

class QCoreApplication;

// Chooses the language of Korvane's own texts: the core's table and, for the layers with Qt,
// the translator from the compiled-in translations/korvane_<code>.qm. The default language
// needs no translator. Qt sends every widget a LanguageChange event when it changes.
void set_korvane_language(QCoreApplication& application, std::string_view code);
