#include "text/operator_text.h"

#include <atomic>
#include <map>
#include <unordered_map>

#include "text/translation_table.h"

namespace {

struct LanguageTexts {
    std::string code;
    std::unordered_map<std::string, std::string> by_key;  // context \x04 source
};

std::string key_of(std::string_view context, std::string_view source) {
    std::string key(context);
    key += '\x04';
    key += source;
    return key;
}

// Built once from the compiled table; never changed after, so lookups need no lock.
const std::map<std::string, LanguageTexts, std::less<>>& translated_languages() {
    static const auto languages = [] {
        std::map<std::string, LanguageTexts, std::less<>> built;
        for (const TranslationEntry& entry : translation_entries()) {
            LanguageTexts& texts = built[entry.language];
            texts.code = entry.language;
            texts.by_key.emplace(key_of(entry.context, entry.source), entry.translation);
        }
        return built;
    }();
    return languages;
}

// Nothing: the source texts.
std::atomic<const LanguageTexts*> chosen{nullptr};

}  // namespace

std::vector<std::string> text_languages() {
    std::vector<std::string> codes{std::string(kDefaultLanguage)};
    for (const auto& [code, texts] : translated_languages())
        codes.push_back(code);
    return codes;
}

bool is_text_language(std::string_view code) {
    return code == kDefaultLanguage || translated_languages().contains(code);
}

void set_text_language(std::string_view code) {
    const auto& languages = translated_languages();
    const auto it = languages.find(code);
    chosen.store(it == languages.end() ? nullptr : &it->second, std::memory_order_release);
}

std::string text_language() {
    const LanguageTexts* texts = chosen.load(std::memory_order_acquire);
    return texts ? texts->code : std::string(kDefaultLanguage);
}

std::string language_name(std::string_view code) {
    // Each translation file names its language as the translation of this one.
    const char* const own_name = KORVANE_TEXT_NOOP("LanguageName", "中文");
    const auto& languages = translated_languages();
    const auto it = languages.find(code);
    if (it == languages.end())
        return code == kDefaultLanguage ? own_name : std::string(code);
    const auto name = it->second.by_key.find(key_of("LanguageName", own_name));
    return name == it->second.by_key.end() ? std::string(code) : name->second;
}

std::string korvane_text(const char* context, const char* source) {
    const LanguageTexts* texts = chosen.load(std::memory_order_acquire);
    if (!texts)
        return source;
    const auto it = texts->by_key.find(key_of(context, source));
    return it == texts->by_key.end() || it->second.empty() ? std::string(source) : it->second;
}

std::string fill_text(std::string pattern, std::initializer_list<std::string> values) {
    int n = 1;
    for (const std::string& value : values) {
        const std::string mark = "{" + std::to_string(n++) + "}";
        if (const auto at = pattern.find(mark); at != std::string::npos)
            pattern.replace(at, mark.size(), value);
    }
    return pattern;
}
