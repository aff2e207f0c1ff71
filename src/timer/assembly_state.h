#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "timer/frame_assembler.h"

// What the operator is told of frame assembly: the frame length learned, whether frames are in
// phase (on air) or held back, and the console's check byte once it is known. Said once per change,
// never per frame.
class AssemblyState {
public:
    explicit AssemblyState(const FrameAssembler& assembler) : assembler_(assembler) {}

    // The log lines for what changed since the last call.
    std::vector<std::string> changes();

private:
    const FrameAssembler& assembler_;
    std::optional<std::size_t> length_;
    bool in_step_ = false;
    std::optional<CheckRule> check_;
};
