/*
 * Checks how a stream of serial bytes is cut into chunks: by a quiet gap of 5 ms after the last
 * arrival, or by a cap of 4096 bytes. Bytes go in through add, which hands back the chunks that
 * reached the cap, while the remainder waits for take_if_quiet or take. Time is passed in as an
 * argument, so the tests run on invented moments without sleeping and can probe the exact
 * microsecond at which a gap counts.
 */
#include <QtTest>
#include <string>
#include <vector>

#include "timer/serial_chunker.h"

namespace {

using Clock = SerialChunker::Clock;
using std::chrono::microseconds;

Clock::time_point at_us(qint64 us) {
    return Clock::time_point{} + microseconds(us);
}

// One arrival on the line: some bytes, seen at a moment given in microseconds.
struct Arrival {
    QByteArray bytes;
    qint64 at_us;
};

}  // namespace

// Lets a list of arrivals be stored in a test data column and fetched again by type.
Q_DECLARE_METATYPE(QList<Arrival>)

class TestSerialChunker : public QObject {
    Q_OBJECT

private slots:
    // Feeds the arrivals in order, asking for a quiet chunk just before each one, then once more
    // long after the last; this is what the reader does while it waits.
    void chunks_end_after_quiet_gap_data() {
        QTest::addColumn<QList<Arrival>>("arrivals");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::newRow("one burst") << QList<Arrival>{{"abcdef", 0}} << QByteArrayList{"abcdef"};
        QTest::newRow("two pieces 1 ms apart")
            << QList<Arrival>{{"abcd", 0}, {"efghi", 1000}} << QByteArrayList{"abcdefghi"};
        // The burst spans 12 ms, longer than the quiet gap, yet stays whole because each 4 ms gap
        // is measured from the latest arrival and not from the first.
        QTest::newRow("pieces keep the chunk open, each gap short")
            << QList<Arrival>{{"ab", 0}, {"cd", 4000}, {"ef", 8000}, {"gh", 12000}}
            << QByteArrayList{"abcdefgh"};
        QTest::newRow("gap just under the quiet gap")
            << QList<Arrival>{{"abc", 0}, {"def", 4999}} << QByteArrayList{"abcdef"};
        // The limit is inclusive: 4999 µs keeps the chunk open, 5000 µs closes it.
        QTest::newRow("gap of exactly the quiet gap")
            << QList<Arrival>{{"abc", 0}, {"def", 5000}} << QByteArrayList{"abc", "def"};
        QTest::newRow("two frames 50 ms apart") << QList<Arrival>{{"frame1", 0}, {"frame2", 50000}}
                                                << QByteArrayList{"frame1", "frame2"};
    }
    void chunks_end_after_quiet_gap() {
        QFETCH(QList<Arrival>, arrivals);
        QFETCH(QByteArrayList, chunks);
        SerialChunker chunker;
        QByteArrayList seen;
        for (const Arrival& a : arrivals) {
            // Asked before the new bytes are added; afterwards they would already have joined the
            // old chunk and restarted its gap.
            if (auto chunk = chunker.take_if_quiet(at_us(a.at_us)))
                seen << QByteArray::fromStdString(*chunk);
            for (const std::string& full :
                 chunker.add(std::string_view(a.bytes.constData(), a.bytes.size()), at_us(a.at_us)))
                seen << QByteArray::fromStdString(full);
        }
        // One second after the last arrival is far beyond the gap, so whatever is still pending
        // comes out here.
        if (auto chunk = chunker.take_if_quiet(at_us(arrivals.last().at_us + 1'000'000)))
            seen << QByteArray::fromStdString(*chunk);
        QCOMPARE(seen, chunks);
        QVERIFY(!chunker.has_pending());
    }

    void cap_splits_a_flood_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("full_sizes");
        QTest::addColumn<int>("left");
        QTest::newRow("under the cap") << 4095 << QList<int>{} << 4095;
        QTest::newRow("exactly the cap") << 4096 << QList<int>{4096} << 0;
        QTest::newRow("just over") << 4097 << QList<int>{4096} << 1;
        // 10000 = 2 × 4096 + 1808, so one add can return several full chunks.
        QTest::newRow("flood") << 10000 << QList<int>{4096, 4096} << 1808;
    }
    void cap_splits_a_flood() {
        QFETCH(int, size);
        QFETCH(QList<int>, full_sizes);
        QFETCH(int, left);
        std::string flood;
        // The pattern repeats every 251 bytes, which does not divide 4096: the second chunk starts
        // with value 80, not 0, so swapped or lost pieces show up in the comparison.
        for (int i = 0; i < size; ++i)
            flood.push_back(static_cast<char>(i % 251));
        SerialChunker chunker;
        const std::vector<std::string> full = chunker.add(flood, at_us(0));
        QList<int> sizes;
        std::string joined;
        for (const std::string& chunk : full) {
            sizes << static_cast<int>(chunk.size());
            joined += chunk;
        }
        QCOMPARE(sizes, full_sizes);
        // Takes the remainder at once, without waiting for a quiet gap.
        const std::string rest = chunker.take();
        QCOMPARE(static_cast<int>(rest.size()), left);
        QVERIFY(joined + rest == flood);
    }

    void cap_counts_bytes_gathered_before() {
        SerialChunker chunker;
        QVERIFY(chunker.add(std::string(4000, 'a'), at_us(0)).empty());
        // 4000 bytes are waiting, so 96 of these 200 fill the chunk to 4096 and 104 are left over.
        const auto full = chunker.add(std::string(200, 'b'), at_us(1000));
        QCOMPARE(full.size(), std::size_t{1});
        QCOMPARE(full.front(), std::string(4000, 'a') + std::string(96, 'b'));
        // The rest starts a new chunk, which waits for its own quiet gap from its arrival.
        QVERIFY(!chunker.take_if_quiet(at_us(5999)));
        // The remainder arrived at 1000 µs, so its gap ends at 6000 µs.
        QCOMPARE(chunker.take_if_quiet(at_us(6000)).value_or(""), std::string(104, 'b'));
    }

    void time_until_quiet_counts_from_last_arrival() {
        SerialChunker chunker;
        // With nothing pending there is no gap to wait for, and the answer is zero.
        QCOMPARE(chunker.time_until_quiet(at_us(0)), Clock::duration::zero());
        chunker.add("ab", at_us(0));
        chunker.add("cd", at_us(3000));
        // The last arrival at 3000 µs sets the deadline to 8000 µs, which leaves 4000 µs at this
        // moment.
        QCOMPARE(chunker.time_until_quiet(at_us(4000)), Clock::duration(microseconds(4000)));
        // Past the deadline the answer stays at zero and does not go negative.
        QCOMPARE(chunker.time_until_quiet(at_us(9000)), Clock::duration::zero());
    }
};

QTEST_GUILESS_MAIN(TestSerialChunker)
#include "test_serial_chunker.moc"
