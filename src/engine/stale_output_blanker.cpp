#include "engine/stale_output_blanker.h"

#include <algorithm>

void StaleOutputBlanker::publish_clock(const std::shared_ptr<const ClockUpdate>& update) {
    if (!enabled_.load(std::memory_order_relaxed))
        return;
    if (std::find(update->events.begin(), update->events.end(), GameEvent::stale) ==
        update->events.end())
        return;
    state_.blank_output();
    output_file_.output_data(true);
}
