#include "publish/file/output_file_writer.h"

#include <stdexcept>
#include <system_error>

#include "publish/file/file_renderers.h"
#include "publish/file/file_replace.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBaseName = "korvane";

fs::path create_folder(const std::string& folder) {
    if (folder.empty())
        throw std::runtime_error("输出路径为空");
    const fs::path path = path_from_utf8(folder);
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        throw std::runtime_error("无法创建输出目录 \"" + folder + "\": " + error.message());
    return path;
}

}  // namespace

OutputFileWriter::OutputFileWriter(std::chrono::milliseconds busy_target_wait)
    : busy_target_wait_(busy_target_wait) {}

void OutputFileWriter::write(const std::string& folder, const std::string& format,
                             const OutputRecord& record) {
    std::lock_guard lock(mutex_);
    write_locked({folder, format, record});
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
    replace_file_contents(folder / path_from_utf8(name), bytes, busy_target_wait_);
}
