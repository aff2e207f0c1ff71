#include "publish/output_file_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <stdexcept>
#include <system_error>

#include "publish/file_renderers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBaseName = "korvane";

// Paths are UTF-8 texts in the program; the wide form matters on Windows.
fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string quoted(const fs::path& path) {
    return "\"" + utf8_of(path) + "\"";
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::string& reason) {
    throw std::runtime_error(what + " " + quoted(path) + ": " + reason);
}

fs::path create_folder(const std::string& folder) {
    if (folder.empty())
        throw std::runtime_error("输出路径为空");
    const fs::path path = path_from_utf8(folder);
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        fail("无法创建输出目录", path, error.message());
    return path;
}

// Unique among every writer of every running process: the process id and a counter that is
// never reused within the process. The create is exclusive all the same, so a stale leftover of
// that name is never written into; the next write then takes the next number.
fs::path temp_path_beside(const fs::path& target) {
    static std::atomic<unsigned long long> next_number{0};
    const std::string name = "." + utf8_of(target.filename()) + "." +
                             std::to_string(QCoreApplication::applicationPid()) + "." +
                             std::to_string(next_number++) + ".tmp";
    return target.parent_path() / path_from_utf8(name);
}

// Writes the whole content into the new file. No sync to disk: the file is rewritten many times
// a second and its readers only need the rename to be atomic.
void write_content(QFile& file, const fs::path& path, const std::string& bytes) {
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    const bool complete = written == static_cast<qint64>(bytes.size());
    const std::string write_error = file.errorString().toStdString();
    file.close();
    if (!complete)
        fail("无法写入临时文件", path, write_error);
    if (file.error() != QFileDevice::NoError) {
        fail("无法写入临时文件", path, file.errorString().toStdString());
    }
}

}  // namespace

void OutputFileWriter::write(const std::string& folder, const std::string& format,
                             const OutputRecord& record) {
    std::lock_guard lock(mutex_);
    write_locked({folder, format, record});
}

OutputJob OutputFileWriter::write_latest(const std::function<OutputJob()>& take_job) {
    std::lock_guard lock(mutex_);
    OutputJob job = take_job();
    write_locked(job);
    return job;
}

void OutputFileWriter::write_locked(const OutputJob& job) {
    const fs::path path = create_folder(job.folder);
    // Each format is one writer: render the record, replace its file.
    if (const OutputFormat* writer = find_output_format(job.format)) {
        replace_file(path, kBaseName, writer->extension, writer->render(job.record));
    }
}

void OutputFileWriter::replace_file(const fs::path& folder, std::string_view base_name,
                                    std::string_view extension, const std::string& bytes) {
    std::string name(base_name);
    name += '.';
    name += extension;
    const fs::path target = folder / path_from_utf8(name);
    const fs::path temp = temp_path_beside(target);
    QFile file(QString::fromStdString(utf8_of(temp)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        fail("无法创建临时文件", temp, file.errorString().toStdString());
    }
    try {
        write_content(file, temp, bytes);
        std::error_code error;
        // Replaces the target in one step on POSIX and Windows. Windows refuses while a reader
        // holds the file open without delete sharing; the next frame tries again.
        fs::rename(temp, target, error);
        if (error)
            fail("无法替换输出文件", target, error.message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}
