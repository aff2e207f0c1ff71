#include "timer/assembly_state.h"
#include "text/operator_text.h"

std::vector<std::string> AssemblyState::changes() {
    std::vector<std::string> lines;
    const std::optional<std::size_t> length = assembler_.frame_length();
    if (length && length != length_)
        lines.push_back(korvane_text("AssemblyState", "已识别控制台帧长: ") +
                        std::to_string(*length) + korvane_text("AssemblyState", " 字节"));
    length_ = length;
    const bool in_step = assembler_.in_step();
    if (in_step != in_step_) {
        lines.push_back(in_step ? korvane_text("AssemblyState", "已与控制台帧同步")
                                : korvane_text("AssemblyState",
                                               "与控制台帧失去同步，暂停发布，保持上一个时钟"));
    }
    in_step_ = in_step;
    const std::optional<CheckRule> check = assembler_.check_rule();
    if (check != check_) {
        if (check_)
            lines.push_back(korvane_text("AssemblyState", "控制台校验字节不再成立: ") +
                            std::string(check_rule_text(*check_)));
        if (check)
            lines.push_back(korvane_text("AssemblyState", "已识别控制台校验字节: ") +
                            std::string(check_rule_text(*check)));
    }
    check_ = check;
    return lines;
}
