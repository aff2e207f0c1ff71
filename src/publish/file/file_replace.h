#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// Replaces the file's whole content in one step for its readers: the bytes go to a new
// temporary file beside it, created exclusively (a stale leftover of that name is never written
// into), which is then renamed over the file. A reader sees the old content or the new, whole.
// Nothing is forced to disk. Throws std::runtime_error naming the path and the system's reason;
// no temporary file is left behind.
//
// On Windows a reader that holds the file open without delete sharing (what fopen() and most
// programs do) makes the rename fail; the rename is tried again until `busy_wait` has passed,
// since such a reader lets go within a millisecond or two.
void replace_file_contents(const std::filesystem::path& target, const std::string& bytes,
                           std::chrono::milliseconds busy_wait);

// Paths are UTF-8 texts in the program; the wide form matters on Windows.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);
