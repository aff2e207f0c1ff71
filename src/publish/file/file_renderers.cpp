#include "publish/file/file_renderers.h"

#include <array>
#include <utility>

#include "publish/record_json.h"
#include "shared/csv_record.h"
#include "shared/xml_text.h"

namespace {

using Field = std::pair<std::string_view, const std::string&>;

// The five fields in their published order, under the names of the XML elements.
std::array<Field, 5> named_fields(const OutputRecord& r) {
    return {{{"timestamp", r.timestamp},
             {"quarter_time", r.quarter_time},
             {"attack_time", r.attack_time},
             {"status_code", r.status_code},
             {"interval_code", r.interval_code}}};
}

// not a text: the file's bytes are the same in every language.
constexpr std::array<std::string_view, 5> kChineseLabels = {"时间", "单节时间", "进攻时间",
                                                            "状态码", "间隔码"};

}  // namespace

std::string render_xml(const OutputRecord& record) {
    std::string out = "<?xml version='1.0' encoding='utf-8'?>";
    out += kNativeLineBreak;
    out += "<korvane>";
    for (const auto& [name, value] : named_fields(record)) {
        out += '<';
        out += name;
        if (value.empty()) {
            out += " />";
            continue;
        }
        out += '>';
        append_xml_escaped(out, value);
        out += "</";
        out += name;
        out += '>';
    }
    out += "</korvane>";
    return out;
}

std::string render_csv(const OutputRecord& record) {
    std::string out;
    append_csv_record(out, kChineseLabels);
    const std::array<std::string_view, 5> values{record.timestamp, record.quarter_time,
                                                 record.attack_time, record.status_code,
                                                 record.interval_code};
    append_csv_record(out, values);
    return out;
}

std::string render_txt(const OutputRecord& record) {
    std::string out;
    const auto fields = named_fields(record);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += kChineseLabels[i];
        out += ": ";
        out += fields[i].second;
        out += kNativeLineBreak;
    }
    return out;
}

std::string render_json(const OutputRecord& record) {
    // Non-ASCII stays as it is; control characters inside values are escaped, so every raw line
    // break in the dump separates members.
    return with_native_line_breaks(record_json(record).dump(2));
}

const OutputFormat* find_output_format(std::string_view name) {
    static constexpr OutputFormat kFormats[] = {
        {"XML", "xml", render_xml},
        {"CSV", "csv", render_csv},
        {"TXT", "txt", render_txt},
        {"JSON", "json", render_json},
    };
    for (const OutputFormat& format : kFormats) {
        if (format.name == name)
            return &format;
    }
    return nullptr;
}
