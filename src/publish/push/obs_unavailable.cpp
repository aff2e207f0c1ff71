// OBS for a build without Qt WebSockets (Windows, when Debian's archive had no sources of it to
// build): a target of type obs is refused with a reason in the log and in "测试连接".
#include <QThread>
#include <stdexcept>

#include "publish/push/obs_push_target.h"
#include "publish/push/push_probe.h"
#include "text/operator_text.h"

namespace {

constexpr const char* kNoObs =
    KORVANE_TEXT_NOOP("ObsUnavailable", "此版本不含OBS支持 (没有 Qt WebSockets)");

}  // namespace

ObsPushTarget::ObsPushTarget(PushTargetSettings settings, LogSink log, std::shared_ptr<WakeBell>)
    : settings_(std::move(settings)),
      report_(settings_.name, push_type_name(settings_.type), std::move(log)) {
    throw std::runtime_error(korvane_text("ObsUnavailable", kNoObs));
}

ObsPushTarget::~ObsPushTarget() = default;

void ObsPushTarget::request_stop() {}

void ObsPushTarget::stop() {}

void ObsPushTarget::keep(const PublishedReading&) {}

void ObsPushTarget::keep_clock(const std::shared_ptr<const ClockUpdate>&) {}

void ObsPushTarget::wake() {}

PushProbeResult probe_obs_target(const PushTargetSettings&, std::chrono::milliseconds) {
    return {false, korvane_text("ObsUnavailable", kNoObs)};
}
