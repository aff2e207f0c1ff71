#include "timer/win32_error_text.h"

#include <windows.h>

#include "shared/trim.h"

std::string win32_error_text(unsigned long code) {
    wchar_t* text = nullptr;
    // std::system_category() words the text in the ANSI code page, which is not UTF-8 on a
    // Chinese (or any other) Windows: the log would show mojibake.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr,
                            nullptr);
    }
    if (text)
        LocalFree(text);
    // The system's texts end in a line break.
    std::string trimmed(trim_whitespace(utf8));
    return trimmed.empty() ? "system error " + std::to_string(code) : trimmed;
}
