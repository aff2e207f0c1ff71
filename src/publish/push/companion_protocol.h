#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/push/push_protocol.h"

// Companion's TCP remote control: one "CUSTOM-VARIABLE {name} SET-VALUE {value}" line per
// changed variable, each ended by a line feed, the changed ones written together. Companion
// does not promise an answer, so a line is done once it is written.
class CompanionProtocol : public PushProtocol {
public:
    explicit CompanionProtocol(std::vector<PushField> fields) : fields_(std::move(fields)) {}

    std::vector<std::string> slot_values(const PushValues& values) const override {
        return field_texts(fields_, values);
    }
    PushRequest request(const std::vector<std::string>& values,
                        const std::vector<std::size_t>& changed) const override;
    bool answers() const override { return false; }

private:
    std::vector<PushField> fields_;
};

// A value on one line: a line break inside would end the command early and start another, so
// each becomes a blank.
std::string companion_value(std::string_view text);

// Letters, digits, "_" and "-": what Companion takes as a custom variable's name.
bool is_companion_variable_name(std::string_view name);

// What a companion target sets when its settings name no fields: the game clock, the shot
// clock, whether the game clock runs and whether the console is live.
std::vector<PushField> companion_default_fields();
