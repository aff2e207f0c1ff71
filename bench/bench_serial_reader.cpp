// The serial link as the operator sees it: how long after the console's last byte a frame
// reaches the decoder, what an idle reader costs, and how fast a flood is taken in. A
// pseudo-terminal stands in for the console. Usage: bench_serial_reader [frames]
// (default 300 frames, 20 ms apart, after the frames the reader holds back while it learns the
// console).
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/pseudo_terminal.h"
#include "timer/serial_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultFrames = 300;
constexpr auto kFrameSpacing = std::chrono::milliseconds(20);
// The reader learns a console from a handful of frames; far more means it never does.
constexpr int kMostLearningFrames = 50;
constexpr auto kIdleSpan = std::chrono::seconds(3);
constexpr int kFloodBytes = 1 << 20;

// What the reader hands out: frames to decode, stamped on arrival, and the chunks read.
struct Arrivals {
    std::mutex mutex;
    std::vector<Clock::time_point> at;
    std::size_t chunks = 0;
    std::size_t chunk_bytes = 0;

    void add_frame() {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        at.push_back(now);
    }
    void add_chunk(std::string_view bytes) {
        std::lock_guard lock(mutex);
        ++chunks;
        chunk_bytes += bytes.size();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return at.size();
    }
    std::size_t chunk_count() {
        std::lock_guard lock(mutex);
        return chunks;
    }
    std::size_t bytes() {
        std::lock_guard lock(mutex);
        return chunk_bytes;
    }
};

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool wait_until(const auto& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QThread::msleep(1);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultFrames;

    PseudoTerminal console;
    if (!console.is_open()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    Arrivals arrivals;
    SerialReaderCallbacks callbacks;
    callbacks.log = [](std::string_view) {};
    callbacks.frame = [&](std::string_view, const FrameArrival&) {
        arrivals.add_frame();
        return true;
    };
    callbacks.raw = [&](std::string_view bytes) { arrivals.add_chunk(bytes); };
    callbacks.read_failed = [](const std::string& error) {
        std::fprintf(stderr, "read failure: %s\n", error.c_str());
    };
    SerialReader reader(console.slave_path(), callbacks);
    if (const auto error = reader.open()) {
        std::fprintf(stderr, "open failed: %s\n", error->c_str());
        return 1;
    }
    reader.start_reading();

    // Nothing reaches the decoder until the reader has learned the console's frame length and
    // pace: frames at the measured pace until one does.
    const QByteArray frame = QByteArray::fromHex("21003B0900170417ABCD");
    int learning_frames = 0;
    const auto learning_start = Clock::now();
    while (arrivals.count() == 0) {
        if (learning_frames == kMostLearningFrames) {
            std::fprintf(stderr, "none of the first %d frames reached the decoder\n",
                         kMostLearningFrames);
            return 1;
        }
        console.write(frame);
        ++learning_frames;
        std::this_thread::sleep_until(learning_start + learning_frames * kFrameSpacing);
    }

    // Latency: from the write of a whole frame to its reaching the decoder, with its last byte.
    std::vector<double> latency_ms;
    for (int i = 0; i < frames; ++i) {
        const std::size_t before = arrivals.count();
        const auto sent = Clock::now();
        console.write(frame);
        if (!wait_until([&] { return arrivals.count() > before; }, std::chrono::seconds(2))) {
            std::fprintf(stderr, "frame %d never arrived\n", i);
            return 1;
        }
        {
            std::lock_guard lock(arrivals.mutex);
            latency_ms.push_back(ms_between(sent, arrivals.at.back()));
        }
        QThread::msleep(kFrameSpacing.count());
    }
    std::sort(latency_ms.begin(), latency_ms.end());
    const auto at = [&](double q) {
        return latency_ms[static_cast<std::size_t>(q * (latency_ms.size() - 1))];
    };
    std::printf("frames held back while the console was learned: %d (%d written)\n",
                learning_frames - 1, learning_frames);
    std::printf(
        "frame to decoder, %d frames: min %.2f ms, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
        frames, latency_ms.front(), at(0.5), at(0.99), latency_ms.back());

    // Idle: the reader sleeps until a byte or a stop; this is what it costs meanwhile.
    const double cpu_before = cpu_seconds();
    std::this_thread::sleep_for(kIdleSpan);
    const double idle_cpu = cpu_seconds() - cpu_before;
    std::printf("idle reader: %.3f%% of one core over %lld s\n",
                100.0 * idle_cpu / std::chrono::duration<double>(kIdleSpan).count(),
                static_cast<long long>(kIdleSpan.count()));

    // Flood: far more than the line could ever carry, in one write.
    const std::size_t chunks_before = arrivals.chunk_count();
    const std::size_t bytes_before = arrivals.bytes();
    QByteArray flood(kFloodBytes, '\x21');
    const auto flood_start = Clock::now();
    console.write(flood);
    if (!wait_until(
            [&] {
                return arrivals.bytes() - bytes_before >= static_cast<std::size_t>(flood.size());
            },
            std::chrono::seconds(30))) {
        std::fprintf(stderr, "flood not taken in\n");
        return 1;
    }
    const double flood_ms = ms_between(flood_start, Clock::now());
    std::printf("flood of %d bytes: %zu chunks in %.1f ms (%.1f MB/s; the line carries 1920 B/s)\n",
                kFloodBytes, arrivals.chunk_count() - chunks_before, flood_ms,
                kFloodBytes / 1e3 / flood_ms);
    reader.stop();
    return 0;
}
