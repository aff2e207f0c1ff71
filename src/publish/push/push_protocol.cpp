#include "publish/push/push_protocol.h"

#include "publish/push/casparcg_protocol.h"
#include "publish/push/companion_protocol.h"
#include "publish/push/line_protocol.h"
#include "publish/push/osc_protocol.h"
#include "publish/push/vmix_protocol.h"

std::optional<PushReply> PushProtocol::take_reply(std::string& /*received*/) const {
    return std::nullopt;
}

std::unique_ptr<PushProtocol> make_push_protocol(const PushTargetSettings& target) {
    switch (target.type) {
        case PushType::vmix:
            return std::make_unique<VmixProtocol>(target.input, target.fields);
        case PushType::casparcg:
            return std::make_unique<CasparcgProtocol>(target);
        case PushType::tcp:
        case PushType::udp:
            return std::make_unique<LineProtocol>(parse_line_template(target.line).line);
        case PushType::companion:
            return std::make_unique<CompanionProtocol>(target.fields);
        case PushType::osc: {
            std::vector<LineTemplate> args;
            for (const std::string& arg : target.args)
                args.push_back(parse_line_template(arg).line);
            return std::make_unique<OscProtocol>(parse_line_template(target.address).line,
                                                 std::move(args));
        }
        case PushType::obs:
        case PushType::http:
            break;
    }
    return nullptr;
}

std::vector<std::string> field_texts(const std::vector<PushField>& fields,
                                     const PushValues& values) {
    std::vector<std::string> texts;
    texts.reserve(fields.size());
    for (const PushField& field : fields)
        texts.push_back(values.value(field.source));
    return texts;
}

std::optional<std::string> take_reply_line(std::string& received) {
    const std::size_t end = received.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = received.substr(0, end);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    received.erase(0, end + 1);
    return line;
}
