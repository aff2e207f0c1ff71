#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/delay_setting.h"
#include "settings/settings_document.h"

// The kinds of title engine and receiver the clock is pushed to.
enum class PushType { vmix, casparcg, obs, tcp, udp, http, companion, osc };

// Pushed in datagrams (UDP) rather than over a connection.
inline bool is_datagram_push(PushType type) {
    return type == PushType::udp || type == PushType::osc;
}

// One value a target receives: where it comes from (a published text or a clock number, as
// push_field_sources() names them) and what the target calls it (a vMix title's field, a
// CasparCG template's component, an OBS input).
struct PushField {
    std::string source;
    std::string target;

    bool operator==(const PushField&) const = default;
};

// One member of the "push" array. Which members a target uses depends on its type; the others
// keep their defaults.
struct PushTargetSettings {
    PushType type = PushType::tcp;
    std::string name;
    bool enabled = true;
    std::string host;
    int port = 0;       // 0: the type's usual port (vMix 8099, CasparCG 5250, Companion 16759)
    std::string input;  // vmix: the title input (number, name or key)
    std::vector<PushField> fields;  // vmix, casparcg, obs, companion, in the file's order
    int channel = 1;                // casparcg
    int layer = 20;                 // casparcg
    int cg_layer = 1;               // casparcg
    std::string data = "xml";       // casparcg: xml | json
    std::string url;                // obs (ws://), http
    std::string password_file;      // obs
    std::string line;               // tcp, udp: the line template
    std::string method = "PUT";     // http: PUT | POST
    int min_interval_ms = 200;      // http
    std::string ca_file;            // http
    std::string address;            // osc: the address, a line template
    std::vector<std::string> args;  // osc: the arguments, line templates
    // Its own delay ("delay_ms" or "delay"); none: the one for all. A delay of 0 is its own.
    std::optional<DelaySetting> delay;

    bool operator==(const PushTargetSettings&) const = default;
};

// The target's port: its own, or its type's usual one.
int push_target_port(const PushTargetSettings& target);

const char* push_type_name(PushType type);

// A target that cannot be used, with the name the log line gives it (its own, or its place in
// the array when it has none).
struct PushSettingsProblem {
    std::string name;
    std::string reason;
};

struct PushSettingsRead {
    // The usable targets, in the file's order.
    std::vector<PushTargetSettings> targets;
    // One per member that cannot be used; the others run.
    std::vector<PushSettingsProblem> problems;
    // Every member of a known type, usable or not, as far as it could be read: what the
    // settings dialog shows, so a target with a mistake is mended there rather than lost.
    std::vector<PushTargetSettings> entered;
    // Members that are not objects, of no known type or with a member of the wrong JSON type.
    int unreadable = 0;
};

PushSettingsRead push_settings(const SettingsExtras& extras);

// Why a target cannot be used (a missing field, a bad template, a port out of range), or
// nothing.
std::string push_target_error(const PushTargetSettings& target);

// Writes the member, or removes it when there are no targets, so a configuration without one
// saves exactly the bytes it did before. Per target, beyond "type" and "name", a member is
// written only where its type uses it and it differs from its default.
void set_push_settings(SettingsExtras& extras, const std::vector<PushTargetSettings>& targets);
