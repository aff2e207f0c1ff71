#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The operator's texts. Every text is written in Chinese, the default language, and that text
// is its key: another language is a translation file (translations/korvane_<code>.ts) and
// nothing else.
//
// The core links no Qt (the Windows build of the core has none at all), so it cannot ask a
// QTranslator. Its texts are marked for lupdate instead: korvane_text() is read as
// QCoreApplication::translate() and KORVANE_TEXT_NOOP as QT_TRANSLATE_NOOP (lupdate's
// -tr-function-alias, scripts/update-translations), and the build turns the same .ts files into
// a table compiled in here. Log lines of every layer take this way: they are built on many
// threads as std::string, and a lookup here takes no lock. The window's widgets use tr() and
// the .qm files built from the same .ts (text/qt_language.h).

// Marks a text kept in a constant, translated where it is shown with korvane_text().
#define KORVANE_TEXT_NOOP(context, text) text

// The language code of the Chinese source texts, the default.
inline constexpr std::string_view kDefaultLanguage = "zh_CN";

// The languages there are texts in: the default first, then one for each translation file.
std::vector<std::string> text_languages();

// Whether texts exist in the language ("zh_CN", "en", ...).
bool is_text_language(std::string_view code);

// The language korvane_text() answers in from now on, for every thread; an unknown code is the
// default.
void set_text_language(std::string_view code);
std::string text_language();

// The language's name in itself ("中文", "English"), from its own translation file.
std::string language_name(std::string_view code);

// The text in the chosen language; the source itself while it has no translation.
std::string korvane_text(const char* context, const char* source);

// Fills a text's {1}, {2}, ... with the values in order; a translation may place them anywhere.
std::string fill_text(std::string pattern, std::initializer_list<std::string> values);
