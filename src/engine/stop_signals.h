#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

// Turns SIGINT and SIGTERM (Ctrl+C and the console closing on Windows) into one call of
// stop_requested() on the thread that created this object, through its event loop, so the
// close sequence runs where the engine lives. A second signal while that runs ends the process
// at once with 128 + the signal's number. One instance per process.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stop_requested();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};
