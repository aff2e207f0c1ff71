#include "settings/push_settings.h"
#include "text/operator_text.h"

#include <array>
#include <utility>

#include "publish/push/companion_protocol.h"
#include "publish/push/line_template.h"
#include "publish/push/push_values.h"

namespace {

constexpr const char* kMember = "push";

struct TypeName {
    PushType type;
    const char* name;
};
constexpr std::array<TypeName, 8> kTypes{{{PushType::vmix, "vmix"},
                                          {PushType::casparcg, "casparcg"},
                                          {PushType::obs, "obs"},
                                          {PushType::tcp, "tcp"},
                                          {PushType::udp, "udp"},
                                          {PushType::http, "http"},
                                          {PushType::companion, "companion"},
                                          {PushType::osc, "osc"}}};

// More than a show-control message needs, and a datagram stays far below any size limit.
constexpr std::size_t kMostOscArgs = 16;

bool uses_host(PushType type) {
    return type == PushType::vmix || type == PushType::casparcg || type == PushType::tcp ||
           type == PushType::udp || type == PushType::companion || type == PushType::osc;
}
bool uses_fields(PushType type) {
    return type == PushType::vmix || type == PushType::casparcg || type == PushType::obs ||
           type == PushType::companion;
}

bool read_args(const nlohmann::ordered_json& object, std::vector<std::string>& args,
               std::string& error) {
    const auto it = object.find("args");
    if (it == object.end())
        return true;
    if (!it->is_array()) {
        error = korvane_text("PushSettings", "成员 args 必须是一个数组");
        return false;
    }
    for (const auto& arg : *it) {
        if (!arg.is_string()) {
            error = korvane_text("PushSettings", "args 的每一项必须是文字");
            return false;
        }
        args.push_back(arg.get<std::string>());
    }
    return true;
}
bool uses_url(PushType type) {
    return type == PushType::obs || type == PushType::http;
}
bool uses_line(PushType type) {
    return type == PushType::tcp || type == PushType::udp;
}

// A member of the wrong type is a problem of the target, not a silent default: a title that
// is misconfigured must say so in the log.
template <class T>
bool read_member(const nlohmann::ordered_json& object, const char* name, T& value,
                 std::string& error) {
    if (read_typed_member(object, name, value))
        return true;
    error =
        korvane_text("PushSettings", "成员 ") + name + korvane_text("PushSettings", " 类型错误");
    return false;
}

bool read_fields(const nlohmann::ordered_json& object, std::vector<PushField>& fields,
                 std::string& error) {
    const auto it = object.find("fields");
    if (it == object.end())
        return true;
    if (!it->is_object()) {
        error = korvane_text("PushSettings", "成员 fields 必须是一个对象");
        return false;
    }
    for (const auto& [source, target] : it->items()) {
        if (!target.is_string()) {
            error = korvane_text("PushSettings", "fields 的成员 ") + source +
                    korvane_text("PushSettings", " 必须是文字");
            return false;
        }
        fields.push_back({source, target.get<std::string>()});
    }
    return true;
}

// Whether the member's problem, if any, is in the values (the target can still be shown and
// mended) rather than in its form.
struct TargetRead {
    std::string error;
    bool readable = false;
};

TargetRead target_from_json(const nlohmann::ordered_json& object, PushTargetSettings& target) {
    std::string error;
    if (!object.contains("type"))
        return {korvane_text("PushSettings", "缺少 type")};
    std::string type;
    if (!read_member(object, "type", type, error))
        return {error};
    bool known = false;
    for (const TypeName& entry : kTypes) {
        if (type == entry.name) {
            target.type = entry.type;
            known = true;
        }
    }
    if (!known)
        return {korvane_text("PushSettings", "未知的类型 ") + type};
    if (!read_member(object, "enabled", target.enabled, error) ||
        !read_member(object, "host", target.host, error) ||
        !read_member(object, "port", target.port, error) ||
        !read_member(object, "input", target.input, error) ||
        !read_fields(object, target.fields, error) ||
        !read_member(object, "channel", target.channel, error) ||
        !read_member(object, "layer", target.layer, error) ||
        !read_member(object, "cg_layer", target.cg_layer, error) ||
        !read_member(object, "data", target.data, error) ||
        !read_member(object, "url", target.url, error) ||
        !read_member(object, "password_file", target.password_file, error) ||
        !read_member(object, "line", target.line, error) ||
        !read_member(object, "method", target.method, error) ||
        !read_member(object, "min_interval_ms", target.min_interval_ms, error) ||
        !read_member(object, "ca_file", target.ca_file, error) ||
        !read_member(object, "address", target.address, error) ||
        !read_args(object, target.args, error))
        return {error};
    // Without fields of its own a Companion target sets the four usual variables.
    if (target.type == PushType::companion && !object.contains("fields"))
        target.fields = companion_default_fields();
    auto delay = delay_member(object);
    if (auto* delay_error = std::get_if<std::string>(&delay))
        return {*delay_error};
    target.delay = std::get<std::optional<DelaySetting>>(delay);
    return {push_target_error(target), true};
}

}  // namespace

const char* push_type_name(PushType type) {
    for (const TypeName& entry : kTypes) {
        if (entry.type == type)
            return entry.name;
    }
    return "";
}

int push_target_port(const PushTargetSettings& target) {
    if (target.port != 0)
        return target.port;
    if (target.type == PushType::vmix)
        return 8099;
    if (target.type == PushType::casparcg)
        return 5250;
    if (target.type == PushType::companion)
        return 16759;
    return 0;
}

std::string push_target_error(const PushTargetSettings& target) {
    if (target.name.empty())
        return korvane_text("PushSettings", "缺少 name");
    if (uses_host(target.type)) {
        if (target.host.empty())
            return korvane_text("PushSettings", "缺少 host");
        const int port = push_target_port(target);
        if (port == 0)
            return korvane_text("PushSettings", "缺少 port");
        if (port < 1 || port > 65535)
            return korvane_text("PushSettings", "端口超出范围: ") + std::to_string(port);
    }
    if (uses_fields(target.type)) {
        if (target.fields.empty())
            return korvane_text("PushSettings", "缺少 fields");
        for (const PushField& field : target.fields) {
            if (!is_push_value_source(field.source))
                return korvane_text("PushSettings", "未知的字段 ") + field.source;
            if (field.target.empty())
                return korvane_text("PushSettings", "字段 ") + field.source +
                       korvane_text("PushSettings", " 没有目标名");
        }
    }
    if (uses_line(target.type)) {
        if (target.line.empty())
            return korvane_text("PushSettings", "缺少 line");
        const LineTemplateParse parsed = parse_line_template(target.line);
        if (!parsed.error.empty())
            return korvane_text("PushSettings", "line 无效: ") + parsed.error;
    }
    if (uses_url(target.type) && target.url.empty())
        return korvane_text("PushSettings", "缺少 url");
    switch (target.type) {
        case PushType::vmix:
            if (target.input.empty())
                return korvane_text("PushSettings", "缺少 input");
            break;
        case PushType::casparcg:
            if (target.channel < 1 || target.layer < 0 || target.cg_layer < 0)
                return korvane_text("PushSettings", "channel、layer 或 cg_layer 超出范围");
            if (target.data != "xml" && target.data != "json")
                return korvane_text("PushSettings", "data 只能是 xml 或 json: ") + target.data;
            break;
        case PushType::http:
            if (target.url.rfind("http://", 0) != 0 && target.url.rfind("https://", 0) != 0)
                return korvane_text("PushSettings", "url 必须以 http:// 或 https:// 开头");
            if (target.method != "PUT" && target.method != "POST")
                return korvane_text("PushSettings", "method 只能是 PUT 或 POST: ") + target.method;
            if (target.min_interval_ms < 0)
                return korvane_text("PushSettings", "min_interval_ms 不能为负数");
            break;
        case PushType::obs:
            if (target.url.rfind("ws://", 0) != 0 && target.url.rfind("wss://", 0) != 0)
                return korvane_text("PushSettings", "url 必须以 ws:// 或 wss:// 开头");
            break;
        case PushType::companion:
            for (const PushField& field : target.fields) {
                if (!is_companion_variable_name(field.target))
                    return korvane_text("PushSettings", "变量名只能由字母、数字、_ 和 - 组成: ") +
                           field.target;
            }
            break;
        case PushType::osc: {
            if (target.address.empty())
                return korvane_text("PushSettings", "缺少 address");
            if (target.address[0] != '/')
                return korvane_text("PushSettings", "address 必须以 / 开头");
            const LineTemplateParse address = parse_line_template(target.address);
            if (!address.error.empty())
                return korvane_text("PushSettings", "address 无效: ") + address.error;
            if (target.args.size() > kMostOscArgs)
                return fill_text(korvane_text("PushSettings", "args 最多 {1} 项"),
                                 {std::to_string(kMostOscArgs)});
            for (std::size_t i = 0; i < target.args.size(); ++i) {
                const LineTemplateParse arg = parse_line_template(target.args[i]);
                if (!arg.error.empty())
                    return fill_text(korvane_text("PushSettings", "args 第{1}项无效: "),
                                     {std::to_string(i + 1)}) +
                           arg.error;
            }
            break;
        }
        case PushType::tcp:
        case PushType::udp:
            break;
    }
    return {};
}

PushSettingsRead push_settings(const SettingsExtras& extras) {
    PushSettingsRead read;
    const auto it = extras.find(kMember);
    if (it == extras.end())
        return read;
    if (!it->is_array()) {
        read.problems.push_back({"push", korvane_text("PushSettings", "必须是一个数组")});
        read.unreadable = 1;
        return read;
    }
    std::size_t place = 0;
    for (const nlohmann::ordered_json& entry : *it) {
        ++place;
        const std::string unnamed =
            fill_text(korvane_text("PushSettings", "第{1}项"), {std::to_string(place)});
        if (!entry.is_object()) {
            read.problems.push_back({unnamed, korvane_text("PushSettings", "必须是一个对象")});
            ++read.unreadable;
            continue;
        }
        PushTargetSettings target;
        const auto name = entry.find("name");
        if (name != entry.end() && name->is_string())
            target.name = name->get<std::string>();
        const TargetRead result = target_from_json(entry, target);
        if (result.readable)
            read.entered.push_back(target);
        else
            ++read.unreadable;
        if (!result.error.empty()) {
            read.problems.push_back({target.name.empty() ? unnamed : target.name, result.error});
            continue;
        }
        read.targets.push_back(std::move(target));
    }
    return read;
}

void set_push_settings(SettingsExtras& extras, const std::vector<PushTargetSettings>& targets) {
    if (targets.empty()) {
        extras.erase(kMember);
        return;
    }
    const PushTargetSettings defaults;
    SettingsExtras list = SettingsExtras::array();
    for (const PushTargetSettings& target : targets) {
        SettingsExtras member = SettingsExtras::object();
        member["type"] = push_type_name(target.type);
        member["name"] = target.name;
        set_extra_setting(member, "enabled", target.enabled, defaults.enabled);
        if (uses_host(target.type)) {
            member["host"] = target.host;
            set_extra_setting(member, "port", target.port, defaults.port);
        }
        if (target.type == PushType::vmix)
            member["input"] = target.input;
        if (target.type == PushType::casparcg) {
            member["channel"] = target.channel;
            member["layer"] = target.layer;
            member["cg_layer"] = target.cg_layer;
            member["data"] = target.data;
        }
        if (uses_url(target.type))
            member["url"] = target.url;
        if (target.type == PushType::obs)
            set_extra_setting(member, "password_file", target.password_file,
                              defaults.password_file);
        const bool default_fields =
            target.type == PushType::companion && target.fields == companion_default_fields();
        if (uses_fields(target.type) && !default_fields) {
            SettingsExtras fields = SettingsExtras::object();
            for (const PushField& field : target.fields)
                fields[field.source] = field.target;
            member["fields"] = std::move(fields);
        }
        if (uses_line(target.type))
            member["line"] = target.line;
        if (target.type == PushType::osc) {
            member["address"] = target.address;
            member["args"] = target.args;
        }
        if (target.type == PushType::http) {
            set_extra_setting(member, "method", target.method, defaults.method);
            set_extra_setting(member, "min_interval_ms", target.min_interval_ms,
                              defaults.min_interval_ms);
            set_extra_setting(member, "ca_file", target.ca_file, defaults.ca_file);
        }
        set_delay_member(member, target.delay);
        list.push_back(std::move(member));
    }
    extras[kMember] = std::move(list);
}
