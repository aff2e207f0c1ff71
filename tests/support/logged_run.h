#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "support/child_process.h"

// A program under test in a process of its own whose standard output and error go to files in
// the test's folder ("{name}.out", "{name}.err"), read back whenever the test wants.
class LoggedRun {
public:
    LoggedRun(const QString& folder, const QString& name, const QString& program,
              const QStringList& arguments, const QStringList& environment = {});

    ChildProcess& process() { return *process_; }
    QString out() const;
    QString err() const;

private:
    QString folder_;
    QString name_;
    std::unique_ptr<ChildProcess> process_;
};

// The console simulator on a pseudo-terminal of its own; `device` receives the path its first
// line names (empty if it named none in time).
std::unique_ptr<LoggedRun> start_console_simulator(const QString& folder, const QString& program,
                                                   const QStringList& arguments, QString& device);
