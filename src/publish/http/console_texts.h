#pragma once

#include <span>
#include <string>
#include <string_view>

// The web console's texts. The page is written in Chinese; each of its texts is listed here as
// the key of its translation, and the answer puts the chosen language in their place.

// Every text of the page (console/console.html), each as the page writes it.
std::span<const char* const> console_page_texts();

// Values of the settings file the page offers as they are (a device's type): the program reads
// them back, so they are data, not texts.
std::span<const char* const> console_page_data_values();

// A text as HTML text or an attribute's value (quoted in double quotes).
std::string as_html(std::string_view text);

// A text as the contents of a JavaScript string in double quotes inside <script>: a line's end
// would end the string, "</" the script.
std::string as_script(std::string_view text);

// The page with its texts and its <html lang> in the chosen language (text_language()): in the
// markup escaped as HTML, in the script as a JavaScript string's contents. In the default
// language, the page as compiled in.
std::string console_page_in(std::string_view page);
