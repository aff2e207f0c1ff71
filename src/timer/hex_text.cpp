#include "timer/hex_text.h"
#include "text/operator_text.h"

std::string hex_text(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::string hex_preview(std::string_view bytes) {
    if (bytes.size() <= kHexPreviewBytes)
        return hex_text(bytes);
    return hex_text(bytes.substr(0, kHexPreviewBytes)) + korvane_text("HexText", " …（共 ") +
           std::to_string(bytes.size()) + korvane_text("HexText", " 字节）");
}
