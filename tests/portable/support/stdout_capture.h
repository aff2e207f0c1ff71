#pragma once

#include <filesystem>
#include <string>

// Sends standard output into a file for the lifetime of the object, so a test can read the
// console lines that worker threads write. A file rather than a pipe: nothing to drain, so the
// console writer never blocks on the test. Output goes back to the real stdout afterwards, with
// what was captured replayed, so a failing test's console output is still visible.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written so far (UTF-8), once the console writer has caught up.
    std::string text();

private:
    std::filesystem::path file_;
    int saved_stdout_ = -1;
};
