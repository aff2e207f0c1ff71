#pragma once

#include <span>

// One finished translation from a translations/*.ts file; the build generates the table.
struct TranslationEntry {
    const char* language;
    const char* context;
    const char* source;
    const char* translation;
};

std::span<const TranslationEntry> translation_entries();
