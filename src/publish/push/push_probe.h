#pragma once

#include <chrono>
#include <string>

#include "settings/push_settings.h"

// "测试连接" for one target: connects and sends one harmless request (vMix's XML, CasparCG's
// VERSION, OBS's GetVersion; a TCP line receiver and an HTTP server only connected, since any
// line or body would be shown), within `timeout`. Blocks: call it off the window's thread.
struct PushProbeResult {
    bool ok = false;
    std::string text;
};

PushProbeResult probe_push_target(const PushTargetSettings& target,
                                  std::chrono::milliseconds timeout);

// The parts of it for each kind of target.
PushProbeResult probe_socket_target(const PushTargetSettings& target,
                                    std::chrono::milliseconds timeout);
PushProbeResult probe_obs_target(const PushTargetSettings& target,
                                 std::chrono::milliseconds timeout);
PushProbeResult probe_http_target(const PushTargetSettings& target,
                                  std::chrono::milliseconds timeout);
