#include "timer/win32_error_text.h"

#include <windows.h>

#include "shared/trim.h"
#include "timer/win32_wide_text.h"

std::string win32_error_text(unsigned long code) {
    wchar_t* text = nullptr;
    // std::system_category() words the text in the ANSI code page, which is not UTF-8 on a
    // Chinese (or any other) Windows: the log would show mojibake.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::string utf8 =
        length > 0 ? wide_to_utf8(std::wstring_view(text, length)) : std::string();
    if (text)
        LocalFree(text);
    // The system's texts end in a line break.
    std::string trimmed(trim_whitespace(utf8));
    return trimmed.empty() ? "system error " + std::to_string(code) : trimmed;
}
