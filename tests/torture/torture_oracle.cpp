#include <algorithm>
#include <bit>
#include <optional>
#include <string_view>

#include "console_torture.h"
#include "timer/clock_continuity.h"
#include "timer/frame_assembler.h"
#include "timer/hex_text.h"

namespace torture {
namespace {

// The clocks are all in a frame's first six bytes.
constexpr std::size_t kClockBytes = 6;
constexpr std::size_t kCheckLearnedAfter = 16;
// The most frames a burst of faults spoils in a row.
constexpr std::size_t kBurstFrames = 4;

// A frame on air is right when its clock is one the console sent, in the order sent: the clocks,
// status and interval are all in a frame's first six bytes, and nothing after them is decoded or
// published. Whatever the line did to that frame (a spoilt tail, a doubled first byte, a console
// that lengthened or shortened its frame), the console's own clock is then on air.
bool sent_as(const SentFrame& sent, const std::string& on_air) {
    return on_air.size() >= kClockBytes && sent.bytes.size() >= kClockBytes &&
           sent.bytes.compare(0, kClockBytes, on_air, 0, kClockBytes) == 0;
}

enum class Match { none, sent, flipped };

// The clock of `on_air` continues the one of a frame just before frame i, as the line carried it
// (two spoilt frames in a row may agree with each other): the one before, or one of the few
// before it (a burst of faults: a reader's last good clock is the one before them).
bool continues_clock_before(const std::vector<SentFrame>& frames, std::size_t i,
                            const std::string& on_air) {
    if (on_air.size() < kClockBytes)
        return false;
    for (std::size_t back = 1; back <= kBurstFrames && back <= i; ++back) {
        const SentFrame& before = frames[i - back];
        const std::string& seen =
            before.flipped.size() >= kClockBytes ? before.flipped : before.bytes;
        const auto status_bits = static_cast<unsigned char>(seen[0] ^ on_air[0]);
        if (continues(std::string_view(seen).substr(0, kClockBytes),
                      std::string_view(on_air).substr(0, kClockBytes),
                      frames[i].delivered_at - before.delivered_at,
                      std::popcount(status_bits) == 1 ? status_bits : 0))
            return true;
    }
    return false;
}

// The first frame from `from` on that `on_air` is, and how.
std::pair<Match, std::size_t> match(const std::vector<SentFrame>& frames, std::size_t from,
                                    const std::string& on_air) {
    // The earliest frame it can be, as sent or as the line spoilt it: a spoilt clock may equal
    // one the console sends much later, and matching that would skip the frames between.
    for (std::size_t i = from; i < frames.size(); ++i) {
        if (sent_as(frames[i], on_air))
            return {Match::sent, i};
        if (frames[i].flipped.size() >= kClockBytes && on_air.size() >= kClockBytes &&
            frames[i].flipped.compare(0, kClockBytes, on_air, 0, kClockBytes) == 0)
            return {Match::flipped, i};
    }
    return {Match::none, frames.size()};
}

// Reads in a row, each exactly the frame on air, that make a line indistinguishable from a
// console sending that frame: as many as a phase needs to be taken.
constexpr std::size_t kAlikeReads = 4;

// The frame whose last byte came with the read at `at`, the newest such (frames.size(): none).
std::size_t delivered_by(const std::vector<SentFrame>& frames, Clock::time_point at) {
    std::size_t newest = frames.size();
    for (std::size_t i = 0; i < frames.size() && frames[i].delivered_at <= at; ++i)
        newest = i;
    return newest;
}

// The console's clock ran on from one frame to the next: a step the frames in phase show and
// the turned windows do not.
bool moved_on(const SentFrame& before, const SentFrame& after) {
    const auto status_bits = static_cast<unsigned char>(before.bytes[0] ^ after.bytes[0]);
    return clock_moved(before.bytes, after.bytes) &&
           continues(before.bytes, after.bytes, after.delivered_at - before.delivered_at,
                     std::popcount(status_bits) == 1 ? status_bits : 0);
}

// Before anything right was on air, the last reads each ended `turn` bytes into a frame, and
// brought whole the frame's worth of bytes before that, the newest of them `on_air`; and the
// console's clock did not run on meanwhile (it stood, or jumped: a reset shot clock reads as a
// changed head in the turn). Read for read, that line is a console sending those windows, read
// frame by frame, and its frames say no more for their phase than the windows do for theirs.
bool turned_at_reads(const Schedule& schedule, std::size_t read_index, const std::string& on_air) {
    const std::size_t length = on_air.size();
    if (read_index + 1 < kAlikeReads || length < kClockBytes)
        return false;
    for (std::size_t turn = 1; turn < length; ++turn) {
        bool all = true;
        for (std::size_t k = read_index + 1 - kAlikeReads; all && k <= read_index; ++k) {
            const std::string& read = schedule.reads[k].bytes;
            const std::size_t d = delivered_by(schedule.frames, schedule.reads[k].at);
            if (d + 1 >= schedule.frames.size() || read.size() < length) {
                all = false;
                break;
            }
            const SentFrame& done = schedule.frames[d];
            const SentFrame& next = schedule.frames[d + 1];
            if (done.bytes.size() != length || next.bytes.size() != length) {
                all = false;
                break;
            }
            const std::string window = done.bytes.substr(turn) + next.bytes.substr(0, turn);
            if (read.compare(read.size() - length, length, window) != 0)
                all = false;
            all = all && !moved_on(done, next);
            if (k == read_index)
                all = all && window == on_air;
        }
        if (all)
            return true;
    }
    return false;
}

bool is_turn_of(const std::string& frame, const std::string& turned) {
    return frame.size() == turned.size() && frame != turned &&
           (frame + frame).find(turned) != std::string::npos;
}

// The same, where the console sent one frame over and over: the last reads each brought a turn
// of it whole at their end (a noise byte the line added may come before it), the newest
// `on_air`.
bool turned_alike(const Schedule& schedule, std::size_t read_index, const std::string& on_air) {
    if (read_index + 1 < kAlikeReads)
        return false;
    for (std::size_t k = read_index + 1 - kAlikeReads; k <= read_index; ++k) {
        const std::string& read = schedule.reads[k].bytes;
        if (read.size() < on_air.size() ||
            read.compare(read.size() - on_air.size(), on_air.size(), on_air) != 0)
            return false;
    }
    const std::size_t newest = delivered_by(schedule.frames, schedule.reads[read_index].at);
    if (newest == schedule.frames.size() || newest + 1 < kAlikeReads)
        return false;
    for (std::size_t back = 0; back < kAlikeReads; ++back) {
        if (schedule.frames[newest - back].bytes != schedule.frames[newest].bytes)
            return false;
    }
    return is_turn_of(schedule.frames[newest].bytes, on_air);
}

bool turned_standing(const Schedule& schedule, std::size_t read_index, const std::string& on_air) {
    return turned_at_reads(schedule, read_index, on_air) ||
           turned_alike(schedule, read_index, on_air);
}

// From frame `from` to `now` the console's clock never ran on, and `on_air` lies in the bytes of
// the frames around `now`.
bool still_turned(const std::vector<SentFrame>& frames, std::size_t from, std::size_t now,
                  const std::string& on_air) {
    if (now >= frames.size() || from > now)
        return false;
    for (std::size_t i = from; i < now; ++i) {
        if (moved_on(frames[i], frames[i + 1]))
            return false;
    }
    std::string around;
    for (std::size_t i = now > 0 ? now - 1 : 0; i <= now + 1 && i < frames.size(); ++i)
        around += frames[i].bytes;
    return around.find(on_air) != std::string::npos;
}

}  // namespace

Outcome run_assembler(const Schedule& schedule) {
    Outcome outcome;
    for (const SentFrame& f : schedule.frames)
        outcome.sent += f.intact ? 1 : 0;
    // Whether a reader could know the console's check byte by each frame: an unbroken run of
    // intact frames of one length that carry it came before, enough of them different from the
    // one before (frames that are all alike agree with a rule by chance as often as one does):
    // twice what the frame lock needs.
    std::vector<bool> check_known(schedule.frames.size(), false);
    std::size_t run = 0, distinct = 0;
    for (std::size_t i = 0; i < schedule.frames.size(); ++i) {
        const std::string& bytes = schedule.frames[i].bytes;
        const bool checked = schedule.check_rule != CheckRule::none && bytes.size() >= 7;
        if (i > 0 && schedule.frames[i - 1].bytes.size() != bytes.size())
            run = distinct = 0;
        check_known[i] = checked && run >= kCheckLearnedAfter && distinct >= kCheckLearnedAfter / 2;
        if (checked && schedule.frames[i].intact) {
            ++run;
            distinct += i == 0 || schedule.frames[i - 1].bytes != bytes ? 1 : 0;
        } else {
            // A spoilt frame breaks the run a reader learns the rule from.
            run = distinct = 0;
        }
    }
    FrameAssembler assembler;
    std::size_t next_match = 0;  // frames before this one can no longer be matched
    std::vector<Clock::time_point> published_at;
    auto note_wrong = [&](const std::string& bytes, Clock::time_point now, const char* why) {
        ++outcome.wrong;
        if (!outcome.first_wrong.empty())
            return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        outcome.first_wrong = "at " + std::to_string(ms) + " ms: " + hex_text(bytes) + why;
    };
    bool right_on_air = false;
    std::optional<std::size_t> turned_from;  // the frame delivered when a turn first went on air
    std::string last_turned;
    auto take = [&](const FrameAssembler::Events& events, Clock::time_point now,
                    std::optional<std::size_t> read_index) {
        for (const AssemblyEvent& e : events) {
            if (e.kind == AssemblyEvent::Kind::chunk)
                outcome.bytes_read += e.bytes.size();
            else
                outcome.bytes_accounted += e.bytes.size();
            if (e.kind == AssemblyEvent::Kind::held_back)
                ++outcome.held_back[e.reason];
            if (e.kind != AssemblyEvent::Kind::frame)
                continue;
            ++outcome.published;
            ++(e.at_last_byte ? outcome.at_last_byte : outcome.after_quiet);
            published_at.push_back(now);
            auto [how, i] = match(schedule.frames, next_match, e.bytes);
            if (how == Match::none) {
                const std::size_t delivered = delivered_by(schedule.frames, now);
                if (!right_on_air && read_index && turned_standing(schedule, *read_index, e.bytes))
                    turned_from = delivered;
                // Once a turn was all a reader could take, the frames at that turn go on being as
                // good as the console's own while its clock never runs on (only stands or jumps):
                // a line that adds or loses a byte turns both alike.
                // And the clock last on air at the turn again, under a tail that changed, shows
                // nothing new.
                const bool same_clock =
                    !last_turned.empty() &&
                    last_turned.compare(0, kClockBytes, e.bytes, 0, kClockBytes) == 0;
                if (!right_on_air && turned_from &&
                    (same_clock ||
                     still_turned(schedule.frames, *turned_from, delivered, e.bytes))) {
                    ++outcome.turned_standing;
                    last_turned = e.bytes;
                } else
                    note_wrong(e.bytes, now, "");
                continue;
            }
            right_on_air = true;
            if (how == Match::flipped) {
                // The line spoilt this frame's clock (a flipped bit, an added or lost byte) and it
                // went on air as the line carried it. Without a check byte, and when the spoilt
                // clock still continues the one before it, no reader could have known at its
                // last byte; otherwise the bytes said so.
                // The line may spoil frames alike more than once (the same bit of a standing
                // clock, or a spoilt frame and the next one spoilt the same way, which confirms
                // it as the next frame confirms a clock the operator set): of those already
                // delivered, the one whose spoilt clock continues the frames before it is the
                // one a reader saw.
                for (std::size_t j = i + 1;
                     j < schedule.frames.size() && schedule.frames[j].delivered_at <= now; ++j) {
                    if (schedule.frames[j].flipped == schedule.frames[i].flipped &&
                        !check_known[j] && !continues_clock_before(schedule.frames, i, e.bytes) &&
                        continues_clock_before(schedule.frames, j, e.bytes)) {
                        i = j;
                        break;
                    }
                }
                if (check_known[i])
                    note_wrong(e.bytes, now, " (a spoilt clock its check byte shows)");
                else if (!continues_clock_before(schedule.frames, i, e.bytes))
                    note_wrong(e.bytes, now, " (a spoilt clock that does not continue the last)");
                else
                    ++outcome.unknowable;
            }
            next_match = i + 1;
        }
    };
    for (std::size_t k = 0; k < schedule.reads.size(); ++k)
        take(assembler.add(schedule.reads[k].bytes, schedule.reads[k].at), schedule.reads[k].at, k);
    if (!schedule.reads.empty())
        take(assembler.flush(), schedule.reads.back().at + std::chrono::seconds(10), std::nullopt);

    const Clock::time_point end =
        schedule.reads.empty() ? Clock::time_point{} : schedule.reads.back().at;
    if (!published_at.empty()) {
        outcome.learned_in = published_at.front() - schedule.reads.front().at;
        for (const SentFrame& f : schedule.frames)
            outcome.sent_once_learned += f.intact && f.delivered_at >= published_at.front();
    }
    for (const FaultAt& fault : schedule.faults) {
        // Faults while the console is still being learned, and those at the very end, say
        // nothing about recovering.
        if (published_at.empty() || fault.clean_from < published_at.front() ||
            fault.clean_from + std::chrono::seconds(1) > end)
            continue;
        const auto next =
            std::lower_bound(published_at.begin(), published_at.end(), fault.clean_from);
        const Clock::duration took =
            next == published_at.end() ? end - fault.clean_from : *next - fault.clean_from;
        outcome.worst_recovery = std::max(outcome.worst_recovery, took);
    }
    return outcome;
}

}  // namespace torture
