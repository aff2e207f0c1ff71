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
        case HoldReason::hunting:
            return "hunting";
        case HoldReason::check_failed:
            return "check_failed";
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
            return "时钟或帧头跳变，待确认";
        case HoldReason::hunting:
            return "正在重新寻找帧边界";
        case HoldReason::check_failed:
            return "校验字节不符";
    }
    return "帧边界无法确认";
}
