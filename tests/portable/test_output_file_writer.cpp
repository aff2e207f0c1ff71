#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "publish/file/file_renderers.h"
#include "publish/file/output_file_writer.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {

const OutputRecord kRecord{"2024-03-05 19:07:08", "09:59", "24", "33", "0"};

struct FormatRow {
    const char* format;
    const char* file_name;
};
const std::vector<FormatRow> kFormats{{"XML", "korvane.xml"},
                                      {"CSV", "korvane.csv"},
                                      {"TXT", "korvane.txt"},
                                      {"JSON", "korvane.json"}};

std::string rendered(const std::string& format, const OutputRecord& record) {
    return find_output_format(format)->render(record);
}

// A reader that has the file open, as graphics software has it while it reads: fopen() shares
// reading and writing but not deletion, so on Windows the file cannot be replaced meanwhile.
class OpenReader {
public:
    explicit OpenReader(const fs::path& path) : file_(std::fopen(path.string().c_str(), "rb")) {}
    ~OpenReader() { let_go(); }
    bool is_open() const { return file_ != nullptr; }
    void let_go() {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
    }

private:
    std::FILE* file_;
};

#ifdef _WIN32
// The write's temporary file has appeared beside the target: the writer has come to its rename.
bool temp_file_appears(const fs::path& folder) {
    for (int i = 0; i < 5000; ++i) {
        for (const std::string& name : files_in(folder)) {
            if (name.ends_with(".tmp"))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
#endif

}  // namespace

TEST_CASE("writes the file of the format") {
    for (const FormatRow& row : kFormats) {
        INFO(std::string(row.format));
        TempFolder dir;
        OutputFileWriter writer;
        writer.write(dir.file("output"), row.format, kRecord);
        const Tree expected{
            {"output", "<dir>"},
            {std::string("output/") + row.file_name, rendered(row.format, kRecord)}};
        CHECK(tree_of(dir.path()) == expected);
    }
}

// A shorter record after a longer one leaves no tail of the old content, and the rename
// replaces the existing file (on Windows too, where a plain rename refuses an existing target).
TEST_CASE("rewrite replaces whole content") {
    const OutputRecord longer{"2024-03-05 19:07:08", "long value 12345", "long value 67890", "255",
                              "255"};
    const OutputRecord shorter{"2024-03-05 19:07:09", "1.0", "", "16", "1"};
    for (const FormatRow& row : kFormats) {
        INFO(std::string(row.format));
        TempFolder dir;
        OutputFileWriter writer;
        writer.write(dir.file("output"), row.format, longer);
        writer.write(dir.file("output"), row.format, shorter);
        CHECK(read_file(dir.path() / "output" / row.file_name) == rendered(row.format, shorter));
        CHECK(files_in(dir.path() / "output") == std::vector<std::string>{row.file_name});
    }
}

TEST_CASE("switching format leaves other files untouched") {
    TempFolder dir;
    OutputFileWriter writer;
    const std::string folder = dir.file("output");
    const OutputRecord second{"2024-03-05 19:07:09", "09:58", "23", "33", "0"};
    writer.write(folder, "XML", kRecord);
    writer.write(folder, "CSV", second);
    writer.write(folder, "JSON", second);
    const Tree expected{{"output", "<dir>"},
                        {"output/korvane.xml", render_xml(kRecord)},
                        {"output/korvane.csv", render_csv(second)},
                        {"output/korvane.json", render_json(second)}};
    CHECK(tree_of(dir.path()) == expected);
}

TEST_CASE("creates missing folders with parents") {
    TempFolder dir;
    OutputFileWriter writer;
    writer.write(dir.file("a/b/c/"), "TXT", kRecord);
    CHECK(read_file(dir.path() / "a" / "b" / "c" / "korvane.txt") == render_txt(kRecord));
}

TEST_CASE("unknown format creates folder and writes nothing") {
    TempFolder dir;
    OutputFileWriter writer;
    writer.write(dir.file("x/y"), "PDF", kRecord);
    writer.write(dir.file("x/y"), "xml", kRecord);
    const Tree expected{{"x", "<dir>"}, {"x/y", "<dir>"}};
    CHECK(tree_of(dir.path()) == expected);
}

TEST_CASE("failure changes nothing") {
    struct Case {
        const char* name;
        std::string folder;
        std::string reason;
    };
#ifdef _WIN32
    const std::string blocked_target = "blocked\\korvane.xml";
#else
    const std::string blocked_target = "blocked/korvane.xml";
#endif
    const std::vector<Case> cases{
        {"empty path", "", "输出路径为空"},
        {"path names an existing file", "existing", "existing"},
        {"parent is a file", "existing/sub", "existing/sub"},
        // The rename is refused (here: the target is a folder; on Windows also a reader that
        // holds the file open without delete sharing, see below).
        {"target cannot be replaced", "blocked", blocked_target},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        TempFolder dir;
        const WorkingDirectory cwd(dir.path());
        REQUIRE(write_file("existing", "keep me"));
        fs::create_directories("blocked/korvane.xml/inside");
        const Tree before = tree_of(dir.path());

        OutputFileWriter writer;
        try {
            writer.write(c.folder, "XML", kRecord);
            FAIL("the write succeeded");
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            CAPTURE(what);
            CHECK(what.find(c.reason) != std::string::npos);
        }
        CHECK(tree_of(dir.path()) == before);
    }
}

// A reader that has the file open while it is replaced. On Windows the rename waits for it
// within the writer's bound; one that holds on past the bound fails that write, and the file
// keeps the reading before. Elsewhere a rename never waits for readers.
TEST_CASE("reader holding the file open") {
    const OutputRecord older{"2024-03-05 19:07:08", "09:59", "24", "33", "0"};
    const OutputRecord newer{"2024-03-05 19:07:09", "09:58", "23", "33", "0"};

    SUBCASE("lets go while the write waits: the new record lands") {
        TempFolder dir;
        OutputFileWriter writer(std::chrono::seconds(30));
        const std::string folder = dir.file("output");
        writer.write(folder, "XML", older);
        OpenReader reader(dir.path() / "output" / "korvane.xml");
        REQUIRE(reader.is_open());
        std::string failure;
        std::thread write([&] {
            try {
                writer.write(folder, "XML", newer);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
#ifdef _WIN32
        // The write has come to its rename and keeps trying it while the reader holds on.
        CHECK(temp_file_appears(dir.path() / "output"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
#endif
        reader.let_go();
        write.join();
        CHECK(failure == "");
        CHECK(read_file(dir.path() / "output" / "korvane.xml") == render_xml(newer));
        CHECK(files_in(dir.path() / "output") == std::vector<std::string>{"korvane.xml"});
    }

    SUBCASE("never lets go") {
        TempFolder dir;
        OutputFileWriter writer(std::chrono::milliseconds(50));
        const std::string folder = dir.file("output");
        writer.write(folder, "XML", older);
        OpenReader reader(dir.path() / "output" / "korvane.xml");
        REQUIRE(reader.is_open());
#ifdef _WIN32
        try {
            writer.write(folder, "XML", newer);
            FAIL("the file was replaced under an open reader");
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            CAPTURE(what);
            CHECK(what.starts_with("无法替换输出文件 "));
            CHECK(what.find("korvane.xml") != std::string::npos);
        }
        CHECK(read_file(dir.path() / "output" / "korvane.xml") == render_xml(older));
#else
        writer.write(folder, "XML", newer);
        CHECK(read_file(dir.path() / "output" / "korvane.xml") == render_xml(newer));
#endif
        CHECK(files_in(dir.path() / "output") == std::vector<std::string>{"korvane.xml"});
    }
}

// A reader polling the file while it is rewritten must always find one whole record of one
// write, and never an older one after a newer one. Every format goes through the same replace;
// two of them keep the run short.
TEST_CASE("reader always sees a whole record") {
    for (const FormatRow& row : {kFormats[0], kFormats[3]}) {
        INFO(std::string(row.format));
        constexpr int kWrites = 2500;
        constexpr int kMaxReads = 200000;
        const auto render = find_output_format(row.format)->render;
        std::vector<OutputRecord> records;
        std::unordered_map<std::string, int> index_of_bytes;
        for (int i = 0; i < kWrites; ++i) {
            // Lengths vary, so a torn or mixed read cannot match another record by chance.
            records.push_back({"2024-03-05 19:07:08", std::to_string(i) + std::string(i % 7, '.'),
                               "24", "33", std::to_string(i % 11)});
            index_of_bytes.emplace(render(records.back()), i);
        }

        TempFolder dir;
        const std::string folder = dir.file("output");
        const fs::path path = dir.path() / "output" / row.file_name;
        OutputFileWriter writer;
        writer.write(folder, row.format, records[0]);

        std::atomic<bool> writing{true};
        std::string write_failure;
        int refused_writes = 0;
        std::thread writer_thread([&] {
            for (int i = 1; i < kWrites && write_failure.empty(); ++i) {
                try {
                    writer.write(folder, row.format, records[i]);
                } catch (const std::exception& e) {
#ifdef _WIN32
                    // A reader that holds the file longer than the writer's retries (a busy
                    // machine may park it mid-read) makes that one write fail; the next frame
                    // writes again. What the reader finds is checked below.
                    ++refused_writes;
#else
                    write_failure = e.what();
#endif
                }
            }
            writing = false;
        });
        int reads = 0;
        int unopenable = 0;
        int last_seen = 0;
        std::string failure;
        while (writing && reads < kMaxReads && failure.empty()) {
            std::ifstream in(path, std::ios::binary);
            ++reads;
            if (!in) {
                ++unopenable;
                continue;
            }
            const std::string bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
#ifdef _WIN32
            // A reader on Windows holds the file against the rename while it reads. One reading
            // back to back would hold it nearly all the time, and one pausing as long as the
            // writer's retries would keep in step with them; this one polls every 5 ms, several
            // times as often as graphics software does.
            in.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
#endif
            const auto found = index_of_bytes.find(bytes);
            if (found == index_of_bytes.end()) {
                failure = "read " + std::to_string(reads) + " is no whole record: " + bytes;
            } else if (found->second < last_seen) {
                failure = "record " + std::to_string(found->second) + " after " +
                          std::to_string(last_seen);
            } else {
                last_seen = found->second;
            }
        }
        writer_thread.join();
        CHECK(failure == "");
        CHECK(write_failure == "");
        MESSAGE(reads << " reads, " << unopenable << " found the file being replaced, "
                      << refused_writes << " writes refused while a reader held the file");
#ifdef _WIN32
        // Windows refuses an open for the instant the file is being replaced: the reader tries
        // again, as graphics software does on its next poll. It never sees a part of a file.
        CHECK(unopenable < reads);
        // With nobody reading, the newest record goes in whatever the last write met.
        writer.write(folder, row.format, records.back());
#else
        CHECK(unopenable == 0);
#endif
        CHECK(read_file(path) == render(records.back()));
        CHECK(files_in(dir.path() / "output") == std::vector<std::string>{row.file_name});
    }
}
