// Cost of one automatic write of the output data file, per format: render, write a temporary
// file beside the target, rename it over the target. Usage: bench_output_write [folder] [writes]
// (default: a fresh folder below the working directory, 5000 writes per format).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "publish/file/file_renderers.h"
#include "publish/file/output_file_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultWrites = 5000;
// Written before the timing of each format and left out of the figures, so that first-call costs
// do not count as samples.
constexpr int kWarmUpWrites = 200;

struct Figures {
    double median_us;
    double p99_us;
    double max_us;
};

// Takes its own copy because it sorts, which leaves the caller's samples in measured order. There
// must be at least one sample: with none, the size minus one would wrap around and back() would
// have nothing to return.
Figures figures_of(std::vector<double> samples_us) {
    std::sort(samples_us.begin(), samples_us.end());
    const auto at = [&](double quantile) {
        // The index is rounded down, without interpolation: of 5000 samples the median is sorted
        // element 2499 (0.5 * 4999 = 2499.5) and p99 is element 4949.
        return samples_us[static_cast<std::size_t>(quantile * (samples_us.size() - 1))];
    };
    return {at(0.5), at(0.99), samples_us.back()};
}

// Each write carries a different game clock, as on air.
OutputRecord record_for(int i) {
    // For i = 57 the clocks are "17.7" and "7". The pattern repeats every 50 writes, but
    // neighbouring writes always differ.
    return {"2024-03-05 19:07:08", std::to_string(10 + i % 50) + "." + std::to_string(i % 10),
            std::to_string(i % 25), "33", "0"};
}

double elapsed_us(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// For comparison: truncating the file and writing it where it stands, which readers can catch
// empty or half-written.
void rewrite_in_place(const QString& path, const std::string& bytes) {
    // The file object closes the file when it goes out of scope, so the caller's timing includes
    // the close as well as the write.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Made even when a folder is given; it is removed with its contents when main returns, while
    // files in a given folder stay.
    QTemporaryDir own_folder(QDir::current().filePath("bench_output_XXXXXX"));
    const std::string folder = argc > 1 ? argv[1] : own_folder.path().toStdString();
    // Zero, negative or non-numeric counts become 1, which keeps figures_of from getting an empty
    // list.
    const int writes = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultWrites;

    std::printf("folder %s, %d writes per format (after %d warm-up writes)\n", folder.c_str(),
                writes, kWarmUpWrites);
    std::printf("%-6s %6s %12s %12s %12s %18s\n", "format", "bytes", "median us", "p99 us",
                "max us", "render median us");
    OutputFileWriter writer;
    for (const std::string format : {"XML", "CSV", "TXT", "JSON"}) {
        for (int i = 0; i < kWarmUpWrites; ++i)
            writer.write(folder, format, record_for(i));
        std::vector<double> write_us;
        write_us.reserve(writes);
        for (int i = 0; i < writes; ++i) {
            // Built before the clock starts, so that composing the strings is not measured.
            const OutputRecord record = record_for(i);
            const auto start = Clock::now();
            writer.write(folder, format, record);
            write_us.push_back(elapsed_us(start));
        }
        const auto render = format == "XML"   ? render_xml
                            : format == "CSV" ? render_csv
                            : format == "TXT" ? render_txt
                                              : render_json;
        std::vector<double> render_us;
        render_us.reserve(writes);
        // Volatile, so that the compiler has to keep the result of each render and cannot drop the
        // call being timed.
        volatile std::size_t sink = 0;
        for (int i = 0; i < writes; ++i) {
            const OutputRecord record = record_for(i);
            const auto start = Clock::now();
            sink = sink + render(record).size();
            render_us.push_back(elapsed_us(start));
        }
        const Figures w = figures_of(write_us);
        const Figures r = figures_of(render_us);
        std::printf("%-6s %6zu %12.1f %12.1f %12.1f %18.2f\n", format.c_str(),
                    render(record_for(0)).size(), w.median_us, w.p99_us, w.max_us, r.median_us);
    }

    const QString in_place_path = QDir(QString::fromStdString(folder)).filePath("in_place.xml");
    std::vector<double> in_place_us;
    in_place_us.reserve(writes);
    for (int i = 0; i < writes; ++i) {
        const OutputRecord record = record_for(i);
        const auto start = Clock::now();
        // The render is inside the timed span here too, to compare with the whole write above.
        rewrite_in_place(in_place_path, render_xml(record));
        in_place_us.push_back(elapsed_us(start));
    }
    const Figures b = figures_of(in_place_us);
    std::printf("%-6s %6s %12.1f %12.1f %12.1f   (XML rewritten in place, for comparison)\n", "XML",
                "", b.median_us, b.p99_us, b.max_us);
    return 0;
}
