#include "support/console_player.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

#include "support/pseudo_terminal.h"

namespace console_player {
namespace {

// Learning takes a handful of frames that agree, then one frame's place, then one more.
constexpr int kWarmUpFrames = 10;

// Lets the event loop run until the next frame is due.
void wait_for(QElapsedTimer& clock, qint64 due_ms) {
    while (clock.elapsed() < due_ms)
        QTest::qWait(static_cast<int>(std::max<qint64>(1, due_ms - clock.elapsed())));
}

}  // namespace

bool play_until(PseudoTerminal& console, const FrameAt& frame_at, const std::function<bool()>& done,
                std::chrono::milliseconds period, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; clock.elapsed() < limit.count(); ++n) {
        wait_for(clock, (n + 1) * period.count());
        if (!console.write(frame_at(n)))
            return false;
        // The frame goes on air with its last byte: give the reader and the event loop a moment.
        QTest::qWait(5);
        if (done())
            return true;
    }
    return done();
}

bool play_until(PseudoTerminal& console, const QByteArray& frame, const std::function<bool()>& done,
                std::chrono::milliseconds period, std::chrono::milliseconds limit) {
    return play_until(
        console, [&frame](int) { return frame; }, done, period, limit);
}

bool play(PseudoTerminal& console, const FrameAt& frame_at, int count,
          std::chrono::milliseconds period) {
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < count; ++n) {
        wait_for(clock, (n + 1) * period.count());
        if (!console.write(frame_at(n)))
            return false;
    }
    QTest::qWait(5);
    return true;
}

QByteArray frame_at_minutes(int minutes) {
    QByteArray frame = QByteArray::fromHex("2100");
    frame.append(static_cast<char>(minutes));
    frame.append(QByteArray::fromHex("000010"));
    return frame;
}

QByteArray running_frame(int n) {
    const int game = std::max(0, 6000 - n);
    const int shot = std::max(0, 240 - n % 240);
    QByteArray frame = QByteArray::fromHex("2100");
    frame.append(static_cast<char>(game / 600));
    frame.append(static_cast<char>(game / 10 % 60));
    frame.append(static_cast<char>(shot % 10 * 10 + game % 10));
    frame.append(static_cast<char>(shot / 10));
    return frame;
}

QByteArray running_frame_quarter_time(int n) {
    const int game = std::max(0, 6000 - n);
    const int seconds = game / 10;
    if (seconds >= 60)
        return QByteArray::number(seconds / 60).rightJustified(2, '0') + ':' +
               QByteArray::number(seconds % 60).rightJustified(2, '0');
    if (game > 0)
        return QByteArray::number(seconds).rightJustified(2, '0') + '.' +
               QByteArray::number(game % 10);
    return "00." + QByteArray::number(game % 10);
}

bool warm_up(PseudoTerminal& console, const QByteArray& frame, std::chrono::milliseconds period) {
    return play(
        console, [&frame](int) { return frame; }, kWarmUpFrames, period);
}

}  // namespace console_player
