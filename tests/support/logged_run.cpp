#include "support/logged_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "support/file_tree.h"

namespace {

constexpr int kNameWaitMs = 15000;

int open_output(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  0600);
}

}  // namespace

LoggedRun::LoggedRun(const QString& folder, const QString& name, const QString& program,
                     const QStringList& arguments, const QStringList& environment)
    : folder_(folder), name_(name) {
    const int out = open_output(folder_ + "/" + name_ + ".out");
    const int err = open_output(folder_ + "/" + name_ + ".err");
    process_ = std::make_unique<ChildProcess>(program, arguments,
                                              ChildProcess::Streams{-1, out, err}, environment);
    ::close(out);
    ::close(err);
}

QString LoggedRun::out() const {
    return QString::fromUtf8(read_all(folder_ + "/" + name_ + ".out"));
}

QString LoggedRun::err() const {
    return QString::fromUtf8(read_all(folder_ + "/" + name_ + ".err"));
}

std::unique_ptr<LoggedRun> start_console_simulator(const QString& folder, const QString& program,
                                                   const QStringList& arguments, QString& device) {
    auto run = std::make_unique<LoggedRun>(folder, QStringLiteral("sim"), program, arguments);
    static const QRegularExpression named(QStringLiteral("^device: (\\S+)$"),
                                          QRegularExpression::MultilineOption);
    device.clear();
    [[maybe_unused]] const bool seen = QTest::qWaitFor(
        [&] {
            const auto match = named.match(run->out());
            if (match.hasMatch())
                device = match.captured(1);
            return !device.isEmpty();
        },
        kNameWaitMs);
    return run;
}
