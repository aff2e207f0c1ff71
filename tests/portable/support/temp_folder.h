#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path below the folder, as UTF-8 text with '/' separators ("" gives the folder itself).
    std::string file(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

// Makes relative paths land in the folder for the object's lifetime.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// A file's whole content, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes the bytes as the file's whole content; false if that failed.
bool write_file(const std::filesystem::path& path, const std::string& bytes);

// Every file and folder below root with its content ("<dir>" for a folder), hidden ones
// included, so a test sees both changed files and leftovers such as temporary files. Keys are
// relative paths with '/' separators.
std::map<std::string, std::string> tree_of(const std::filesystem::path& root);

// The names of the files directly in the folder (no folders), sorted.
std::vector<std::string> files_in(const std::filesystem::path& folder);
