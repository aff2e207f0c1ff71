#pragma once

#include "publish/push/line_template.h"
#include "publish/push/push_protocol.h"

// A fixed line over TCP or UDP (XPression's DataLinq, tickers): one slot, the whole line, sent
// whenever it changes; nothing is answered.
class LineProtocol : public PushProtocol {
public:
    explicit LineProtocol(LineTemplate line) : line_(std::move(line)) {}

    std::vector<std::string> slot_values(const PushValues& values) const override {
        return {render_line(line_, values)};
    }
    PushRequest request(const std::vector<std::string>& values,
                        const std::vector<std::size_t>& /*changed*/) const override {
        return {values.at(0), {{0, values.at(0)}}};
    }
    bool answers() const override { return false; }

private:
    LineTemplate line_;
};
