#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "publish/file_renderers.h"
#include "publish/output_file_writer.h"
#include "support/file_tree.h"

namespace {

const OutputRecord kRecord{"2024-03-05 19:07:08", "09:59", "24", "33", "0"};

void add_format_rows() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("file_name");
    QTest::newRow("XML") << "XML"
                         << "korvane.xml";
    QTest::newRow("CSV") << "CSV"
                         << "korvane.csv";
    QTest::newRow("TXT") << "TXT"
                         << "korvane.txt";
    QTest::newRow("JSON") << "JSON"
                          << "korvane.json";
}

// Makes relative output paths land in a temporary folder for one test.
struct WorkingDirectory {
    const QString previous = QDir::currentPath();
    explicit WorkingDirectory(const QString& path) { QDir::setCurrent(path); }
    ~WorkingDirectory() { QDir::setCurrent(previous); }
};

std::string folder_in(const QTemporaryDir& dir, const QString& relative) {
    return dir.filePath(relative).toStdString();
}

}  // namespace

class TestOutputFileWriter : public QObject {
    Q_OBJECT

private slots:
    void writes_the_file_of_the_format_data() { add_format_rows(); }
    void writes_the_file_of_the_format() {
        QFETCH(QString, format);
        QFETCH(QString, file_name);
        QTemporaryDir dir;
        OutputFileWriter writer;
        writer.write(folder_in(dir, "output"), format.toStdString(), kRecord);
        const QMap<QString, QByteArray> expected{
            {"output", "<dir>"},
            {"output/" + file_name,
             QByteArray::fromStdString(find_output_format(format.toStdString())->render(kRecord))}};
        QCOMPARE(tree_of(dir.path()), expected);
    }

    // A shorter record after a longer one leaves no tail of the old content.
    void rewrite_replaces_whole_content_data() { add_format_rows(); }
    void rewrite_replaces_whole_content() {
        QFETCH(QString, format);
        QFETCH(QString, file_name);
        QTemporaryDir dir;
        OutputFileWriter writer;
        const OutputRecord longer{"2024-03-05 19:07:08", "long value 12345", "long value 67890",
                                  "255", "255"};
        const OutputRecord shorter{"2024-03-05 19:07:09", "1.0", "", "16", "1"};
        writer.write(folder_in(dir, "output"), format.toStdString(), longer);
        writer.write(folder_in(dir, "output"), format.toStdString(), shorter);
        QCOMPARE(
            read_all(dir.filePath("output/" + file_name)),
            QByteArray::fromStdString(find_output_format(format.toStdString())->render(shorter)));
        QCOMPARE(QDir(dir.filePath("output")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{file_name});
    }

    void switching_format_leaves_other_files_untouched() {
        QTemporaryDir dir;
        OutputFileWriter writer;
        const std::string folder = folder_in(dir, "output");
        const OutputRecord second{"2024-03-05 19:07:09", "09:58", "23", "33", "0"};
        writer.write(folder, "XML", kRecord);
        writer.write(folder, "CSV", second);
        writer.write(folder, "JSON", second);
        const QMap<QString, QByteArray> expected{
            {"output", "<dir>"},
            {"output/korvane.xml", QByteArray::fromStdString(render_xml(kRecord))},
            {"output/korvane.csv", QByteArray::fromStdString(render_csv(second))},
            {"output/korvane.json", QByteArray::fromStdString(render_json(second))}};
        QCOMPARE(tree_of(dir.path()), expected);
    }

    void creates_missing_folders_with_parents() {
        QTemporaryDir dir;
        OutputFileWriter writer;
        writer.write(folder_in(dir, "a/b/c/"), "TXT", kRecord);
        QCOMPARE(read_all(dir.filePath("a/b/c/korvane.txt")),
                 QByteArray::fromStdString(render_txt(kRecord)));
    }

    void unknown_format_creates_folder_and_writes_nothing() {
        QTemporaryDir dir;
        OutputFileWriter writer;
        writer.write(folder_in(dir, "x/y"), "PDF", kRecord);
        writer.write(folder_in(dir, "x/y"), "xml", kRecord);
        const QMap<QString, QByteArray> expected{{"x", "<dir>"}, {"x/y", "<dir>"}};
        QCOMPARE(tree_of(dir.path()), expected);
    }

    void failure_changes_nothing_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty path") << ""
                                    << "输出路径为空";
        QTest::newRow("path names an existing file") << "existing"
                                                     << "existing";
        QTest::newRow("parent is a file") << "existing/sub"
                                          << "existing/sub";
        // The rename is refused (here: the target is a folder; on Windows also a reader that
        // holds the file open without delete sharing).
        QTest::newRow("target cannot be replaced") << "blocked"
                                                   << "blocked/korvane.xml";
    }
    void failure_changes_nothing() {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const WorkingDirectory cwd(dir.path());
        {
            QFile existing("existing");
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("keep me");
        }
        QVERIFY(QDir().mkpath("blocked/korvane.xml/inside"));
        const QMap<QString, QByteArray> before = tree_of(dir.path());

        OutputFileWriter writer;
        try {
            writer.write(folder.toStdString(), "XML", kRecord);
            QFAIL("the write succeeded");
        } catch (const std::runtime_error& e) {
            const QString what = QString::fromUtf8(e.what());
            QVERIFY2(what.contains(reason), qPrintable(what));
        }
        QCOMPARE(tree_of(dir.path()), before);
    }

    // A reader polling the file while it is rewritten must always find one whole record of one
    // write, and never an older one after a newer one.
    // Every format goes through the same replace; two of them keep the run short.
    void reader_always_sees_a_whole_record_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("file_name");
        QTest::newRow("XML") << "XML"
                             << "korvane.xml";
        QTest::newRow("JSON") << "JSON"
                              << "korvane.json";
    }
    void reader_always_sees_a_whole_record() {
        QFETCH(QString, format);
        QFETCH(QString, file_name);
        constexpr int kWrites = 2500;
        constexpr int kMaxReads = 200000;
        const auto render = find_output_format(format.toStdString())->render;
        std::vector<OutputRecord> records;
        std::unordered_map<std::string, int> index_of_bytes;
        for (int i = 0; i < kWrites; ++i) {
            // Lengths vary, so a torn or mixed read cannot match another record by chance.
            records.push_back({"2024-03-05 19:07:08", std::to_string(i) + std::string(i % 7, '.'),
                               "24", "33", std::to_string(i % 11)});
            index_of_bytes.emplace(render(records.back()), i);
        }

        QTemporaryDir dir;
        const std::string folder = folder_in(dir, "output");
        const QString path = dir.filePath("output/" + file_name);
        OutputFileWriter writer;
        writer.write(folder, format.toStdString(), records[0]);

        std::atomic<bool> writing{true};
        std::thread writer_thread([&] {
            for (int i = 1; i < kWrites; ++i)
                writer.write(folder, format.toStdString(), records[i]);
            writing = false;
        });
        int reads = 0;
        int last_seen = 0;
        QString failure;
        while (writing && reads < kMaxReads && failure.isEmpty()) {
            const QByteArray bytes = read_all(path);
            ++reads;
            const auto found = index_of_bytes.find(bytes.toStdString());
            if (found == index_of_bytes.end()) {
                failure = "read " + QString::number(reads) + " is no whole record: " + bytes;
            } else if (found->second < last_seen) {
                failure = "record " + QString::number(found->second) + " after " +
                          QString::number(last_seen);
            } else {
                last_seen = found->second;
            }
        }
        writer_thread.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(read_all(path), QByteArray::fromStdString(render(records.back())));
        QCOMPARE(QDir(dir.filePath("output")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{file_name});
    }
};

QTEST_GUILESS_MAIN(TestOutputFileWriter)
#include "test_output_file_writer.moc"
