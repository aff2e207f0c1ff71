#include "publish/http/console_texts.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/operator_text.h"

namespace {

constexpr std::array kTexts{
    KORVANE_TEXT_NOOP("Console", "控制台"),
    KORVANE_TEXT_NOOP("Console", "连接中"),
    KORVANE_TEXT_NOOP("Console", "时钟"),
    KORVANE_TEXT_NOOP("Console", "播出"),
    KORVANE_TEXT_NOOP("Console", "接收"),
    KORVANE_TEXT_NOOP("Console", "无数据"),
    KORVANE_TEXT_NOOP("Console", "帧锁定"),
    KORVANE_TEXT_NOOP("Console", "串口输入"),
    KORVANE_TEXT_NOOP("Console", "输出"),
    KORVANE_TEXT_NOOP("Console", "日志"),
    KORVANE_TEXT_NOOP("Console", "设置与操作"),
    KORVANE_TEXT_NOOP("Console", "修改需要控制令牌；没有令牌时本页只读。"),
    KORVANE_TEXT_NOOP("Console", "控制令牌"),
    KORVANE_TEXT_NOOP("Console", "读取设置"),
    KORVANE_TEXT_NOOP("Console", "重新连接串口"),
    KORVANE_TEXT_NOOP("Console", "开始录制"),
    KORVANE_TEXT_NOOP("Console", "停止录制"),
    KORVANE_TEXT_NOOP("Console", "下载最近录制"),
    KORVANE_TEXT_NOOP("Console", "串口"),
    KORVANE_TEXT_NOOP("Console", "状态"),
    KORVANE_TEXT_NOOP("Console", "重连次数"),
    KORVANE_TEXT_NOOP("Console", "上次收到字节"),
    KORVANE_TEXT_NOOP("Console", "上次有效帧"),
    KORVANE_TEXT_NOOP("Console", "已解析帧"),
    KORVANE_TEXT_NOOP("Console", "解析失败"),
    KORVANE_TEXT_NOOP("Console", "扣留帧"),
    KORVANE_TEXT_NOOP("Console", "读取次数"),
    KORVANE_TEXT_NOOP("Console", "字节数"),
    KORVANE_TEXT_NOOP("Console", "校验"),
    KORVANE_TEXT_NOOP("Console", "输出文件"),
    KORVANE_TEXT_NOOP("Console", "Web服务"),
    KORVANE_TEXT_NOOP("Console", "推送目标"),
    KORVANE_TEXT_NOOP("Console", "在线"),
    KORVANE_TEXT_NOOP("Console", "过期"),
    KORVANE_TEXT_NOOP("Console", "已连接"),
    KORVANE_TEXT_NOOP("Console", "连接中断"),
    KORVANE_TEXT_NOOP("Console", "正常"),
    KORVANE_TEXT_NOOP("Console", "无法连接"),
    KORVANE_TEXT_NOOP("Console", "已设置（只能在配置文件中修改）"),
    KORVANE_TEXT_NOOP("Console", "保存"),
    KORVANE_TEXT_NOOP("Console", "保存中…"),
    KORVANE_TEXT_NOOP("Console", "已保存"),
    KORVANE_TEXT_NOOP("Console", "设置已读取"),
    KORVANE_TEXT_NOOP("Console", "已请求重新连接串口"),
    KORVANE_TEXT_NOOP("Console", "已开始录制"),
    KORVANE_TEXT_NOOP("Console", "已停止录制"),
    KORVANE_TEXT_NOOP("Console", "已下载"),
};

// not a text: the settings file's device types, sent back to the program as they are
constexpr std::array kDataValues{"带网口设备", "不带网口设备"};

}  // namespace

std::string as_html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string as_script(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == '"' || c == '\'')
            out += '\\';
        if (c == '/' && !out.empty() && out.back() == '<')
            out += '\\';
        out += c;
    }
    return out;
}

namespace {

void replace_all(std::string& part, const std::string& source, const std::string& shown) {
    for (std::size_t at = part.find(source); at != std::string::npos;
         at = part.find(source, at + shown.size()))
        part.replace(at, source.size(), shown);
}

}  // namespace

std::span<const char* const> console_page_texts() {
    return kTexts;
}

std::span<const char* const> console_page_data_values() {
    return kDataValues;
}

namespace {

// The texts, longest first, so a text inside a longer one is not taken out of it.
const std::vector<std::string_view>& texts_longest_first() {
    static const std::vector<std::string_view> sources = [] {
        std::vector<std::string_view> v(kTexts.begin(), kTexts.end());
        std::stable_sort(v.begin(), v.end(), [](std::string_view a, std::string_view b) {
            return a.size() > b.size();
        });
        return v;
    }();
    return sources;
}

std::string page_in(std::string_view page, const std::string& language) {
    // The markup before the script, the script, the markup after it; each escaped its own way.
    constexpr std::string_view kOpen = "<script>";
    const std::size_t open = page.find(kOpen);
    const std::size_t body = open == std::string_view::npos ? page.size() : open + kOpen.size();
    const std::size_t close = std::min(page.find("</script>", body), page.size());
    std::string before(page.substr(0, body));
    std::string script(page.substr(body, close - body));
    std::string after(page.substr(close));

    std::string lang = language;
    std::replace(lang.begin(), lang.end(), '_', '-');
    replace_all(before, "<html lang=\"zh-CN\">", "<html lang=\"" + as_html(lang) + "\">");

    for (const std::string_view source : texts_longest_first()) {
        const std::string chinese(source);
        const std::string shown = korvane_text("Console", chinese.c_str());
        replace_all(before, chinese, as_html(shown));
        replace_all(script, chinese, as_script(shown));
        replace_all(after, chinese, as_html(shown));
    }
    return before + script + after;
}

}  // namespace

std::string console_page_in(std::string_view page) {
    return page_in(page, text_language());
}
