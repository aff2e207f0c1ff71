#include "publish/file/output_file_writer.h"
#include "text/operator_text.h"

#include <stdexcept>
#include <system_error>

#include "publish/file/file_renderers.h"
#include "publish/file/file_replace.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBaseName = "korvane";

fs::path create_folder(const std::string& folder) {
    if (folder.empty())
        throw std::runtime_error(korvane_text("OutputFileWriter", "输出路径为空"));
    const fs::path path = path_from_utf8(folder);
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        throw std::runtime_error(
            fill_text(korvane_text("OutputFileWriter", "无法创建输出目录 \"{1}\": "), {folder}) +
            error.message());
    return path;
}

}  // namespace

OutputFileWriter::OutputFileWriter(std::chrono::milliseconds busy_target_wait)
    : busy_target_wait_(busy_target_wait) {}

OutputFileWriter::Outcome OutputFileWriter::write(const std::string& folder,
                                                  const std::string& format,
                                                  const OutputRecord& record, Mode mode) {
    std::lock_guard lock(mutex_);
    try {
        return write_locked({folder, format, record}, mode);
    } catch (...) {
        last_target_.clear();
        last_bytes_.clear();
        throw;
    }
}

OutputFileWriter::Outcome OutputFileWriter::write_locked(const OutputJob& job, Mode mode) {
    const OutputFormat* writer = find_output_format(job.format);
    if (!writer) {
        // No file of its own; the folder is still made, as for any write.
        create_folder(job.folder);
        return Outcome::written;
    }
    std::string name(kBaseName);
    name += '.';
    name += writer->extension;
    fs::path target = path_from_utf8(job.folder) / path_from_utf8(name);
    std::string bytes = writer->render(job.record);
    if (mode == Mode::when_changed && target == last_target_ && bytes == last_bytes_)
        return Outcome::unchanged;
    // Made again for every write: the operator may have removed it meanwhile.
    create_folder(job.folder);
    replace_file_contents(target, bytes, busy_target_wait_);
    last_target_ = std::move(target);
    last_bytes_ = std::move(bytes);
    return Outcome::written;
}
