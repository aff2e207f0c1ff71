#pragma once

#include <QByteArray>
#include <QString>

// Redirects standard output into a pipe for the lifetime of the object, so a test can read the
// console lines that worker threads write. Output goes back to the real stdout afterwards.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything written so far (UTF-8), without blocking.
    QString text();

private:
    void drain();

    int saved_stdout_ = -1;
    int read_end_ = -1;
    QByteArray collected_;
};
