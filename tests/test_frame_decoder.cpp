/*
 * Pins down how a line of hex text becomes the clock strings of a reading, and how simulated
 * frames are built to suit the same byte order. Text is trimmed, split into groups and decoded for
 * a named device; the outcome is a variant holding either a TimerReading or an error string, and
 * the tests check both sides. The expectations are literal strings, so padding, tenths and message
 * wording all count as behaviour. Qt Test runs each slot ending in _data first and then calls its
 * partner once per row, with columns matched by name. No state is carried from one row to the
 * next.
 */
#include <QtTest>

#include "shared/trim.h"
#include "timer/frame_decoder.h"
#include "timer/simulated_frame.h"

namespace {

// The device name picks the order of the third and fourth groups: kWithPort reads minutes then
// seconds, kNoPort reads seconds then minutes. The text must match what the decoder compares
// against, since a name it does not know is read seconds first.
const QString kNoPort = QStringLiteral("不带网口设备");
const QString kWithPort = QStringLiteral("带网口设备");

// Keeps order and duplicates, and turns an empty vector into an empty list, so QCOMPARE can
// compare whole lists and report the first index that differs.
QStringList to_list(const std::vector<std::string>& groups) {
    QStringList out;
    for (const auto& g : groups)
        out << QString::fromStdString(g);
    return out;
}

// Runs the full text path, trimming before splitting, so rows can be written as text. Both strings
// go over as UTF-8, which matters for the Chinese device names. Bad input comes back as the error
// alternative of the result.
DecodeResult decode_text(const QString& text, const QString& device) {
    const std::string utf8 = text.toStdString();
    return decode_groups(split_frame_groups(trim_whitespace(utf8)), device.toStdString());
}

}  // namespace

class TestFrameDecoder : public QObject {
    Q_OBJECT

private slots:
    void groups_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("blank separated") << "21 00 3B" << QStringList{"21", "00", "3B"};
        QTest::newRow("no blanks") << "213B0917" << QStringList{"21", "3B", "09", "17"};
        // Pairs are taken from left to right: AB is used, and C has no partner left.
        QTest::newRow("odd digit dropped") << "ABC" << QStringList{"AB"};
        // A blank breaks a pair, so A does not join with B. One pair found is enough to rule out
        // the fallback, and A is lost.
        QTest::newRow("lone digit skipped") << "A BC" << QStringList{"BC"};
        // Without two adjacent hex digits anywhere, the text is split at blanks instead and each
        // piece becomes a group, even a single digit.
        QTest::newRow("fallback to pieces")
            << "1 2 3 4 5 6" << QStringList{"1", "2", "3", "4", "5", "6"};
        // The 2 stands alone, 100 gives 10 and loses its last 0, then 3B, 09, 00 and 17 follow.
        // Six pieces in the text thus become five groups, which is too few to decode; the failures
        // rows use the same text for that.
        QTest::newRow("pairs found anywhere")
            << "2 100 3B 09 00 17" << QStringList{"10", "3B", "09", "00", "17"};
        QTest::newRow("lower case") << "ab cd" << QStringList{"ab", "cd"};
        // The fallback does not check that pieces are hex; x and y pass here and such pieces are
        // refused later, when decoding.
        QTest::newRow("fallback skips empty pieces") << "x  y" << QStringList{"x", "y"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void groups() {
        QFETCH(QString, text);
        QFETCH(QStringList, groups);
        QCOMPARE(to_list(split_frame_groups(text.toStdString())), groups);
    }

    void group_list_text_data() {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringList{"21", "00", "3B"} << "['21', '00', '3B']";
        QTest::newRow("empty") << QStringList{} << "[]";
        // The quoting follows Python's list printing: a group with a single quote and no double
        // quote is wrapped in double quotes. With both kinds, as in the next row, single quotes
        // stay outside and the inner one gets a backslash.
        QTest::newRow("single quote") << QStringList{"a'b"} << "[\"a'b\"]";
        QTest::newRow("both quotes") << QStringList{"a'\"b"} << "['a\\'\"b']";
    }
    void group_list_text() {
        QFETCH(QStringList, groups);
        QFETCH(QString, text);
        std::vector<std::string> v;
        for (const auto& g : groups)
            v.push_back(g.toStdString());
        QCOMPARE(QString::fromStdString(format_group_list(v)), text);
    }

    void decode_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QString>("quarter");
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("interval");
        // Every column is text, so leading zeros and an empty shot clock are compared exactly.
        QTest::addColumn<QString>("running");
        // The worked examples, device without a network port.
        QTest::newRow("sample") << "21 00 3B 09 00 17 04 AB CD" << kNoPort << "09:59.0"
                                << "23.0"
                                << "09:59"
                                << "24"
                                << "33"
                                << "0"
                                << "00";
        // 2D is 45 seconds and 35 is 53. The last digit of 53 is the game clock's tenth (45.3),
        // the first digit the shot clock's (04.5). Under a minute the quarter output drops the
        // minutes and shows tenths.
        QTest::newRow("under a minute") << "21 00 2D 00 35 04" << kNoPort << "00:45.3"
                                        << "04.5"
                                        << "45.3"
                                        << "04.5"
                                        << "33"
                                        << "0"
                                        << "53";
        // 10 is status 16. Only the attack output goes empty; the formatted shot time still reads
        // 04.5.
        QTest::newRow("status 16 hides shot clock") << "10 00 2D 00 35 04" << kNoPort << "00:45.3"
                                                    << "04.5"
                                                    << "45.3"
                                                    << ""
                                                    << "16"
                                                    << "0"
                                                    << "53";
        QTest::newRow("status 17 hides shot clock") << "11 00 2D 00 35 04" << kNoPort << "00:45.3"
                                                    << "04.5"
                                                    << "45.3"
                                                    << ""
                                                    << "17"
                                                    << "0"
                                                    << "53";
        // The status is the ordinary 33 here, so the interval of 1 alone empties the attack
        // output.
        QTest::newRow("interval 1 hides shot clock") << "21 01 00 00 47 06" << kNoPort << "00:00.1"
                                                     << "06.7"
                                                     << "00.1"
                                                     << ""
                                                     << "33"
                                                     << "1"
                                                     << "71";
        // A shot clock of zero is still shown, as 00.7, unlike a hidden one, which is empty.
        QTest::newRow("both clocks at zero") << "21 00 00 00 47 00" << kNoPort << "00:00.1"
                                             << "00.7"
                                             << "00.1"
                                             << "00.7"
                                             << "33"
                                             << "0"
                                             << "71";
        // 64 is 100, which has three digits: the game clock takes the last one (59.0) and the shot
        // clock the first (05.1). The middle digit is not used.
        QTest::newRow("fifty-nine seconds") << "21 00 3B 00 64 05" << kNoPort << "00:59.0"
                                            << "05.1"
                                            << "59.0"
                                            << "05.1"
                                            << "33"
                                            << "0"
                                            << "100";
        // 3 is the seconds and 4 the minutes, giving 04:03. The 5 is padded to 05 before its
        // digits are split, so the shot tenth is 0 and the game tenth 5.
        QTest::newRow("fallback pieces") << "1 2 3 4 5 6" << kNoPort << "04:03.5"
                                         << "06.0"
                                         << "04:03"
                                         << "07"
                                         << "1"
                                         << "2"
                                         << "05";
        // The networked console sends minutes first.
        QTest::newRow("sample, minutes first")
            << "21 00 3B 09 00 17 04 AB CD" << kWithPort << "59:09.0"
            << "23.0"
            << "59:09"
            << "24"
            << "33"
            << "0"
            << "00";
        QTest::newRow("unknown device reads seconds first") << "21 00 3B 09 00 17"
                                                            << "其他"
                                                            << "09:59.0"
                                                            << "23.0"
                                                            << "09:59"
                                                            << "24"
                                                            << "33"
                                                            << "0"
                                                            << "00";
        // The lower edge of the minutes format: 60 seconds reads 01:00, while 59 reads 59.0.
        QTest::newRow("exactly one minute") << "21 00 01 00 00 10" << kWithPort << "01:00.0"
                                            << "16.0"
                                            << "01:00"
                                            << "17"
                                            << "33"
                                            << "0"
                                            << "00";
        // From 6 seconds up the attack output is a whole number one higher than the byte, so 6
        // shows 07; at 5 and below it shows tenths instead.
        QTest::newRow("shot clock 6 shows 07") << "21 00 00 05 00 06" << kWithPort << "00:05.0"
                                               << "06.0"
                                               << "05.0"
                                               << "07"
                                               << "33"
                                               << "0"
                                               << "00";
        QTest::newRow("shot clock 24 stays 24") << "21 00 00 05 00 18" << kWithPort << "00:05.0"
                                                << "24.0"
                                                << "05.0"
                                                << "24"
                                                << "33"
                                                << "0"
                                                << "00";
        // 1E is 30. The added second is capped at 24 in the attack output, while the formatted
        // shot time keeps 30.0.
        QTest::newRow("shot clock above 24 shows 24")
            << "21 00 00 05 00 1E" << kWithPort << "00:05.0"
            << "30.0"
            << "05.0"
            << "24"
            << "33"
            << "0"
            << "00";
        QTest::newRow("three-digit running time") << "21 00 00 05 FF 03" << kWithPort << "00:05.5"
                                                  << "03.2"
                                                  << "05.5"
                                                  << "03.2"
                                                  << "33"
                                                  << "0"
                                                  << "255";
        QTest::newRow("single-digit running time") << "21 00 00 05 05 03" << kWithPort << "00:05.5"
                                                   << "03.0"
                                                   << "05.5"
                                                   << "03.0"
                                                   << "33"
                                                   << "0"
                                                   << "05";
        // 4B is 75 seconds. It is not turned into 01:15, yet the total is over a minute, so the
        // output takes the minutes format and reads 00:75.
        QTest::newRow("seconds not carried") << "21 00 00 4B 00 10" << kWithPort << "00:75.0"
                                             << "16.0"
                                             << "00:75"
                                             << "17"
                                             << "33"
                                             << "0"
                                             << "00";
        QTest::newRow("lower case without blanks") << "2100003b0010" << kWithPort << "00:59.0"
                                                   << "16.0"
                                                   << "59.0"
                                                   << "17"
                                                   << "33"
                                                   << "0"
                                                   << "00";
        QTest::newRow("bytes after the sixth ignored")
            << "21 00 00 05 00 06 FF FF 10 01" << kWithPort << "00:05.0"
            << "06.0"
            << "05.0"
            << "07"
            << "33"
            << "0"
            << "00";
        // Only the fallback can bring in a sign. The tenths are cut from the text -3, so the shot
        // clock's is the minus sign and the game clock's is 3. The shot value of -1 shows as 00 in
        // the attack output.
        QTest::newRow("negative fallback value") << "1 0 0 0 -3 -1" << kWithPort << "00:00.3"
                                                 << "-1.-"
                                                 << "00.3"
                                                 << "00.-"
                                                 << "1"
                                                 << "0"
                                                 << "-3";
        // No two hex digits touch in this text because x separates them, so whole pieces survive
        // and the prefix is accepted: 0xA is 10 seconds, and 0x9 is 9, shown as 10.
        QTest::newRow("0x prefix in fallback") << "0x1 0 0 0xA 0 0x9" << kWithPort << "00:10.0"
                                               << "09.0"
                                               << "10.0"
                                               << "10"
                                               << "1"
                                               << "0"
                                               << "00";
    }
    void decode() {
        QFETCH(QString, frame);
        QFETCH(QString, device);
        const DecodeResult result = decode_text(frame, device);
        const auto* r = std::get_if<TimerReading>(&result);
        // A failed check leaves the function here, so r is not null below. The decoder's own error
        // text is used as the failure message.
        QVERIFY2(r, std::get_if<std::string>(&result) ? std::get<std::string>(result).c_str() : "");
        QTEST(QString::fromStdString(r->formatted_time), "game");
        QTEST(QString::fromStdString(r->formatted_attack_time), "shot");
        QTEST(QString::fromStdString(r->output_quarter_time), "quarter");
        QTEST(QString::fromStdString(r->output_attack_time), "attack");
        QTEST(QString::fromStdString(r->status_code), "status");
        QTEST(QString::fromStdString(r->interval_code), "interval");
        QTEST(QString::fromStdString(r->padded_running_time), "running");
    }

    void failures_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("error");
        // The count in the message is of groups found, not of pieces in the text.
        QTest::newRow("five pairs") << "2 100 3B 09 00 17"
                                    << "数据格式不正确，至少需要6组数据，当前只有5组";
        QTest::newRow("nothing") << ""
                                 << "数据格式不正确，至少需要6组数据，当前只有0组";
        // The other pieces are single digits, so the fallback keeps G as a group and the decoder
        // names it in the error.
        QTest::newRow("non-hex piece") << "1 2 G 4 5 6"
                                       << "不是十六进制数: 'G'";
        QTest::newRow("bare sign") << "1 2 - 4 5 6"
                                   << "不是十六进制数: '-'";
        QTest::newRow("bare prefix") << "1 2 0x 4 5 6"
                                     << "不是十六进制数: '0x'";
    }
    void failures() {
        QFETCH(QString, frame);
        const DecodeResult result = decode_text(frame, kWithPort);
        const auto* error = std::get_if<std::string>(&result);
        QVERIFY(error);
        QTEST(QString::fromStdString(*error), "error");
    }

    // Calls decode_groups directly, because splitting text would cut this long number into pairs
    // and no oversized group would reach the decoder.
    void rejects_values_beyond_clock_range() {
        const DecodeResult result =
            decode_groups({"1", "2", "3", "4", "5", "1234567890ABCDEF"}, kWithPort.toStdString());
        // std::get throws if decoding gave a reading, which also fails the test.
        QCOMPARE(QString::fromStdString(std::get<std::string>(result)),
                 QString("十六进制数过大: '1234567890ABCDEF'"));
    }

    // U+3000 takes three bytes in UTF-8 and U+00A0 two, so trimming has to recognise whole
    // characters. The blank inside stays, and text made only of such spaces becomes empty.
    void trims_unicode_spaces() {
        const std::string text = "\u3000 21 00\t\n\u00a0";
        QCOMPARE(QString::fromStdString(std::string(trim_whitespace(text))), QString("21 00"));
        QCOMPARE(QString::fromStdString(std::string(trim_whitespace("\u3000"))), QString());
    }

    void simulated_frame_follows_device_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("frame");
        QTest::newRow("minutes first") << kWithPort << "21 00 0B 3B 63 18 FF";
        QTest::newRow("seconds first") << kNoPort << "21 00 3B 0B 63 18 FF";
    }
    void simulated_frame_follows_device() {
        QFETCH(QString, device);
        // The values are in the order minutes, seconds, running time, attack time, check byte. All
        // five differ, so a swapped pair would show in the frame: 11 is 0B, 59 is 3B, 99 is 63, 24
        // is 18 and 255 is FF.
        const SimulatedValues v{11, 59, 99, 24, 255};
        QTEST(QString::fromStdString(build_simulated_frame(v, device.toStdString())), "frame");
    }

    void simulated_values_stay_in_bounds() {
        // Many draws make a value outside its range likely to turn up, though they cannot prove
        // the bounds. The first bad draw ends the test.
        for (int i = 0; i < 2000; ++i) {
            const SimulatedValues v = draw_simulated_values();
            QVERIFY(v.minutes >= 0 && v.minutes <= 11);
            QVERIFY(v.seconds >= 0 && v.seconds <= 59);
            QVERIFY(v.running_time >= 0 && v.running_time <= 99);
            QVERIFY(v.attack_time >= 0 && v.attack_time <= 24);
            QVERIFY(v.check_byte >= 0 && v.check_byte <= 255);
        }
    }
};

// The tests need no window system, so this main sets up a core application only. The moc file
// included after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFrameDecoder)
#include "test_frame_decoder.moc"
