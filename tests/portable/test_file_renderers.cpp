/*
 * Sends fixed records through the XML, CSV, TXT and JSON renderers and compares the output byte
 * for byte with text written out by hand. One table pairs a format name and a record with the
 * expected bytes, and a single loop finds the renderer by that name, so the lookup is tested along
 * with the rendering. Four shared records go through all four formats; two more cases hold control
 * characters and lone line-break characters. The JSON renderer is also called directly with bytes
 * that are not UTF-8, where it must throw.
 */
#include <doctest/doctest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "publish/file/file_renderers.h"

namespace {

// The platform's line break, as the XML, TXT and JSON files are written with (CR LF on
// Windows); the CSV file has CR LF everywhere.
const std::string kNl(kNativeLineBreak);
// Needs kNl defined above it, since constants of one file are initialised in the order they are
// written. The break after the declaration is the only one the renderer itself puts into the XML
// file; the root element has no line end behind it.
const std::string kXmlHead = "<?xml version='1.0' encoding='utf-8'?>" + kNl;

struct Case {
    const char* name;
    const char* format;
    // Five texts in the order timestamp, quarter time, attack time, status code, interval code, as
    // the expected CSV columns show.
    OutputRecord record;
    std::string expected;
};

std::vector<Case> exact_byte_cases() {
    const OutputRecord normal{"2024-03-05 19:07:08", "09:59", "24", "33", "0"};
    // Both codes are empty. XML must then give <status_code /> with a space before the slash, and
    // CSV must keep the empty columns: 00:00,24,, and the line end.
    const OutputRecord first{"2024-03-05 19:00:00", "00:00", "24", "", ""};
    // Only the attack time is empty, between two filled fields, so a renderer that left it out
    // would shift the codes: CSV must give 45.3,,16,0.
    const OutputRecord suppressed{"2024-03-05 19:07:09", "45.3", "", "16", "0"};
    // Values no decode produces, but that must still come out well formed.
    const OutputRecord awkward{"a&b<c>d", "1,5", "say \"hi\"", "two\r\nlines", "中 'x'\t\\"};
    // For the awkward record each format has its own rule. XML replaces &, < and > but leaves
    // quotes and line breaks; CSV quotes a field with a comma, a quote or a line break and doubles
    // its quotes, so 1,5 becomes "1,5"; TXT changes nothing; JSON escapes quotes, backslashes and
    // control characters.
    return {
        {"xml normal", "XML", normal,
         kXmlHead + "<korvane><timestamp>2024-03-05 19:07:08</timestamp><quarter_time>09:59"
                    "</quarter_time><attack_time>24</attack_time><status_code>33</status_code>"
                    "<interval_code>0</interval_code></korvane>"},
        {"csv normal", "CSV", normal,
         "时间,单节时间,进攻时间,状态码,间隔码\r\n"
         "2024-03-05 19:07:08,09:59,24,33,0\r\n"},
        {"txt normal", "TXT", normal,
         "时间: 2024-03-05 19:07:08" + kNl + "单节时间: 09:59" + kNl + "进攻时间: 24" + kNl +
             "状态码: 33" + kNl + "间隔码: 0" + kNl},
        {"json normal", "JSON", normal,
         "{" + kNl + "  \"timestamp\": \"2024-03-05 19:07:08\"," + kNl +
             "  \"quarter_time\": \"09:59\"," + kNl + "  \"attack_time\": \"24\"," + kNl +
             "  \"status_code\": \"33\"," + kNl + "  \"interval_code\": \"0\"" + kNl + "}"},
        {"xml before first frame", "XML", first,
         kXmlHead + "<korvane><timestamp>2024-03-05 19:00:00</timestamp><quarter_time>00:00"
                    "</quarter_time><attack_time>24</attack_time><status_code /><interval_code />"
                    "</korvane>"},
        {"csv before first frame", "CSV", first,
         "时间,单节时间,进攻时间,状态码,间隔码\r\n2024-03-05 19:00:00,00:00,24,,\r\n"},
        {"txt before first frame", "TXT", first,
         "时间: 2024-03-05 19:00:00" + kNl + "单节时间: 00:00" + kNl + "进攻时间: 24" + kNl +
             "状态码: " + kNl + "间隔码: " + kNl},
        {"json before first frame", "JSON", first,
         "{" + kNl + "  \"timestamp\": \"2024-03-05 19:00:00\"," + kNl +
             "  \"quarter_time\": \"00:00\"," + kNl + "  \"attack_time\": \"24\"," + kNl +
             "  \"status_code\": \"\"," + kNl + "  \"interval_code\": \"\"" + kNl + "}"},
        {"xml suppressed shot clock", "XML", suppressed,
         kXmlHead + "<korvane><timestamp>2024-03-05 19:07:09</timestamp><quarter_time>45.3"
                    "</quarter_time><attack_time /><status_code>16</status_code>"
                    "<interval_code>0</interval_code></korvane>"},
        {"csv suppressed shot clock", "CSV", suppressed,
         "时间,单节时间,进攻时间,状态码,间隔码\r\n2024-03-05 19:07:09,45.3,,16,0\r\n"},
        {"txt suppressed shot clock", "TXT", suppressed,
         "时间: 2024-03-05 19:07:09" + kNl + "单节时间: 45.3" + kNl + "进攻时间: " + kNl +
             "状态码: 16" + kNl + "间隔码: 0" + kNl},
        {"json suppressed shot clock", "JSON", suppressed,
         "{" + kNl + "  \"timestamp\": \"2024-03-05 19:07:09\"," + kNl +
             "  \"quarter_time\": \"45.3\"," + kNl + "  \"attack_time\": \"\"," + kNl +
             "  \"status_code\": \"16\"," + kNl + "  \"interval_code\": \"0\"" + kNl + "}"},
        {"xml escaping", "XML", awkward,
         kXmlHead + "<korvane><timestamp>a&amp;b&lt;c&gt;d</timestamp><quarter_time>1,5"
                    "</quarter_time><attack_time>say \"hi\"</attack_time><status_code>two\r\nlines"
                    "</status_code><interval_code>中 'x'\t\\</interval_code></korvane>"},
        {"csv quoting", "CSV", awkward,
         "时间,单节时间,进攻时间,状态码,间隔码\r\n"
         "a&b<c>d,\"1,5\",\"say \"\"hi\"\"\","
         "\"two\r\nlines\",中 'x'\t\\\r\n"},
        {"txt as is", "TXT", awkward,
         "时间: a&b<c>d" + kNl + "单节时间: 1,5" + kNl + "进攻时间: say \"hi\"" + kNl +
             "状态码: two\r\nlines" + kNl + "间隔码: 中 'x'\t\\" + kNl},
        {"json escaping, non-ASCII as is", "JSON", awkward,
         "{" + kNl + "  \"timestamp\": \"a&b<c>d\"," + kNl + "  \"quarter_time\": \"1,5\"," + kNl +
             "  \"attack_time\": \"say \\\"hi\\\"\"," + kNl +
             "  \"status_code\": \"two\\r\\nlines\"," + kNl +
             "  \"interval_code\": \"中 'x'\\t\\\\\"" + kNl + "}"},
        {"csv lone line feed and control character",
         "CSV",
         {"a\nb", "c\rd", "\x01", " ", "\""},
         "时间,单节时间,进攻时间,状态码,间隔码\r\n"
         "\"a\nb\",\"c\rd\",\x01, ,\"\"\"\"\r\n"},
        {"json control character",
         "JSON",
         {"\x01", "\x1f", "\x7f", "\b\f", "/"},
         "{" + kNl + "  \"timestamp\": \"\\u0001\"," + kNl + "  \"quarter_time\": \"\\u001f\"," +
             kNl + "  \"attack_time\": \"\x7f\"," + kNl + "  \"status_code\": \"\\b\\f\"," + kNl +
             "  \"interval_code\": \"/\"" + kNl + "}"},
    };
}

}  // namespace

TEST_CASE("renders exact bytes") {
    for (const Case& c : exact_byte_cases()) {
        INFO(std::string(c.name));
        // The lookup's result is used without a test, so a case may only name a format that
        // find_output_format knows.
        CHECK(find_output_format(c.format)->render(c.record) == c.expected);
    }
}

// A failure that output_data reports in the log instead of writing a broken file.
TEST_CASE("json refuses invalid UTF-8") {
    // The byte FF occurs nowhere in valid UTF-8, so this one field is enough to make the record
    // impossible to write as JSON.
    const OutputRecord record{"2024-03-05 19:07:08", "\xff", "24", "33", "0"};
    // Names the library's base exception, so the test does not depend on which of its error
    // classes is thrown.
    CHECK_THROWS_AS(render_json(record), nlohmann::json::exception);
}
