#include "publish/push/push_probe.h"
#include "text/operator_text.h"

PushProbeResult probe_push_target(const PushTargetSettings& target,
                                  std::chrono::milliseconds timeout) {
    if (const std::string error = push_target_error(target); !error.empty())
        return {false, korvane_text("PushTargetProbe", "设置无效: ") + error};
    switch (target.type) {
        case PushType::obs:
            return probe_obs_target(target, timeout);
        case PushType::http:
            return probe_http_target(target, timeout);
        case PushType::vmix:
        case PushType::casparcg:
        case PushType::tcp:
        case PushType::udp:
        case PushType::companion:
        case PushType::osc:
            break;
    }
    return probe_socket_target(target, timeout);
}
