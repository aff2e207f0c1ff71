/*
 * Gives tests folders of their own and helpers to read, write and list files in them. Names cross
 * the interface as UTF-8 text with '/' separators, whatever the system's path encoding, and
 * contents are handled as raw bytes.
 */
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

TempFolder::TempFolder() {
    static std::atomic<unsigned> next{0};
    // The salt keeps processes apart, the counter keeps folders within one process apart.
    const unsigned salt = std::random_device{}();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() /
            ("korvane-test-" + std::to_string(salt) + "-" + std::to_string(next++));
        std::error_code error;
        // Returns false for a folder that already exists, so one is not adopted and later deleted;
        // the next attempt uses the next number.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Going through u8string makes the path read the bytes as UTF-8 and not in the Windows code page.
std::string TempFolder::file(const std::string& relative) const {
    return utf8_text(relative.empty()
                         ? path_
                         : path_ / fs::path(std::u8string(relative.begin(), relative.end())));
}

// The current folder belongs to the whole process, so other threads see the change too.
WorkingDirectory::WorkingDirectory(const fs::path& path) : previous_(fs::current_path()) {
    fs::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, so a write that fails only then still shows in the stream's state below.
    out.close();
    return static_cast<bool>(out);
}

std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        tree[utf8_text(fs::relative(entry.path(), root))] =
            entry.is_directory() ? "<dir>" : read_file(entry.path());
    }
    return tree;
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_directory())
            files.push_back(utf8_text(entry.path().filename()));
    }
    // Directory iteration has no defined order; sorting makes lists comparable.
    std::sort(files.begin(), files.end());
    return files;
}
