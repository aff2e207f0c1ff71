#include "timer/hold_reason.h"

std::string_view hold_reason_name(HoldReason reason) {
    switch (reason) {
        case HoldReason::learning:
            return "learning";
        case HoldReason::incomplete:
            return "incomplete";
        case HoldReason::out_of_step:
            return "out_of_step";
        case HoldReason::superseded:
            return "superseded";
        case HoldReason::unconfirmed:
            return "unconfirmed";
    }
    return "out_of_step";
}

std::string_view hold_reason_text(HoldReason reason) {
    switch (reason) {
        case HoldReason::learning:
            return "帧长尚未确定";
        case HoldReason::incomplete:
            return "不完整";
        case HoldReason::out_of_step:
            return "帧边界无法确认";
        case HoldReason::superseded:
            return "积压的旧帧";
        case HoldReason::unconfirmed:
            return "帧头有变，待确认";
    }
    return "帧边界无法确认";
}
