#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// A pseudo-terminal standing in for the timing console: the application opens the slave side by
// its path, as it would a serial port, and the test writes the console's bytes to the master.
// Raw mode, so every byte value passes unchanged.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool is_open() const { return master_fd_ >= 0; }
    QString slave_path() const { return slave_path_; }

    // Writes all the bytes to the master side; false if that failed.
    bool write(const QByteArray& bytes);

    // Writes the pieces with a pause of `gap` between them, as a console whose frame leaves in
    // bursts. Returns the widest pause actually made: on a loaded machine the writing thread may
    // be held up well past `gap`, and a test must not judge chunking on a pause it did not make.
    // Nothing if a write failed.
    std::optional<std::chrono::microseconds> write_pieces(const QList<QByteArray>& pieces,
                                                          std::chrono::milliseconds gap);

    // True once nothing holds the slave side open any more: the application has let go of it.
    bool slave_released() const;

    // Closes the master side: the slave side then hangs up, as a pulled-out adapter does.
    void close_master();

private:
    int master_fd_ = -1;
    QString slave_path_;
};
