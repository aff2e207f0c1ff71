#include "timer/hold_reason.h"

#include "text/operator_text.h"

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

std::string hold_reason_text(HoldReason reason) {
    switch (reason) {
        case HoldReason::learning:
            return korvane_text("HoldReason", "帧长尚未确定");
        case HoldReason::incomplete:
            return korvane_text("HoldReason", "不完整");
        case HoldReason::out_of_step:
            return korvane_text("HoldReason", "帧边界无法确认");
        case HoldReason::superseded:
            return korvane_text("HoldReason", "积压的旧帧");
        case HoldReason::unconfirmed:
            return korvane_text("HoldReason", "时钟或帧头跳变，待确认");
        case HoldReason::hunting:
            return korvane_text("HoldReason", "正在重新寻找帧边界");
        case HoldReason::check_failed:
            return korvane_text("HoldReason", "校验字节不符");
    }
    return korvane_text("HoldReason", "帧边界无法确认");
}
