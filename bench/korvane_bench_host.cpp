// Runs the whole application for the end-to-end and soak benchmarks: the real window (offscreen)
// with its application object, driven through its own controls as an operator would, so the
// serial reader, decoder, output file and HTTP service are the ones that go on air. The program
// itself has no command line; this bench tool has one, and takes commands on standard input:
//
//   korvane_bench_host [--connect PATH] [--device-type TEXT] [--format FMT] [--folder DIR]
//                      [--web-port N] [--max-seconds S]
//
//   commands, one per line:  connect PATH | disconnect | web on | web off | status | quit
//                            | frame HEX (a frame typed into the test row, e.g. frame 21 00 3B 09)
//
// The application's console log goes to standard output as usual; the host's own notes
// ("host: ...") go to standard error. The host closes the window (saving the settings, stopping
// the service, closing the port) on "quit", at the end of standard input, on SIGTERM/SIGINT, or
// after --max-seconds (default 900), so every run ends by itself.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <string>

#include "app/korvane_app.h"
#include "log/console.h"

namespace {

constexpr int kDefaultMaxSeconds = 900;
constexpr int kWebStartWaitMs = 10000;

// A signal is turned into a byte on a pipe that the event loop watches, so the host adds no
// timer of its own to the process whose idle cost is being measured.
int signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

struct Options {
    QString connect_path;
    QString device_type = QStringLiteral("带网口设备");
    QString format = QStringLiteral("JSON");
    QString folder = QStringLiteral("./output");
    QString web_port;
    int max_seconds = kDefaultMaxSeconds;
};

bool parse(int argc, char* argv[], Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (arg == "--connect")
            o.connect_path = value;
        else if (arg == "--device-type")
            o.device_type = value == QLatin1String("serial") ? QStringLiteral("不带网口设备")
                            : value == QLatin1String("net")  ? QStringLiteral("带网口设备")
                                                             : value;
        else if (arg == "--format")
            o.format = value;
        else if (arg == "--folder")
            o.folder = value;
        else if (arg == "--web-port")
            o.web_port = value;
        else if (arg == "--max-seconds")
            o.max_seconds = value.toInt();
        else
            return false;
    }
    return o.max_seconds > 0;
}

void note(const QString& text) {
    std::fprintf(stderr, "host: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Presses the controls as the operator would.
class Operator {
public:
    explicit Operator(KorvaneApp& app) : app_(app) {}

    const MainWindow& window() const { return app_.window(); }

    void connect_port(const QString& path) {
        window().port_combobox->setEditText(path);
        window().connect_button->click();
        note(QStringLiteral("status %1").arg(window().status_label->text()));
    }

    void disconnect_port() {
        window().disconnect_button->click();
        note(QStringLiteral("status %1").arg(window().status_label->text()));
    }

    void set_web(bool on, const QString& port) {
        if (!port.isEmpty())
            window().web_port_entry->setText(port);
        // A click, as from the mouse: it ticks or clears the box and runs the toggle. A start
        // reports its outcome after its settling second; the window goes on meanwhile.
        if (window().web_service_checkbox->isChecked() != on) {
            QEventLoop outcome;
            Engine& engine = app_.engine();
            QObject::connect(&engine, &Engine::web_started, &outcome, &QEventLoop::quit);
            QObject::connect(&engine, &Engine::web_start_refused, &outcome, &QEventLoop::quit);
            QObject::connect(&engine, &Engine::web_start_abandoned, &outcome, &QEventLoop::quit);
            QTimer::singleShot(kWebStartWaitMs, &outcome, &QEventLoop::quit);
            window().web_service_checkbox->click();
            if (on)
                outcome.exec();
        }
        note(QStringLiteral("web %1").arg(window().web_status_label->text()));
    }

    void report_status() {
        note(QStringLiteral("status %1 | %2 | %3 %4")
                 .arg(window().status_label->text(), window().web_status_label->text(),
                      window().output_quarter_time_value->text(),
                      window().output_attack_time_value->text()));
    }

    void close_window() {
        if (closed_)
            return;
        closed_ = true;
        note(QStringLiteral("closing"));
        app_.on_closing();
    }

    // One command line from standard input.
    void run(const QString& line) {
        const QString command = line.trimmed();
        if (command.startsWith(QLatin1String("connect ")))
            connect_port(command.mid(8).trimmed());
        else if (command == QLatin1String("disconnect"))
            disconnect_port();
        else if (command == QLatin1String("web on"))
            set_web(true, {});
        else if (command == QLatin1String("web off"))
            set_web(false, {});
        else if (command == QLatin1String("status"))
            report_status();
        else if (command == QLatin1String("quit"))
            close_window();
        else if (command.startsWith(QLatin1String("frame ")))
            app_.handle_data(command.mid(6).toStdString());
        else if (!command.isEmpty())
            note(QStringLiteral("unknown command: %1").arg(command));
    }

private:
    KorvaneApp& app_;
    bool closed_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: see the head of korvane_bench_host.cpp\n");
        return 2;
    }
    ignore_broken_pipe_signal();
    QApplication application(argc, argv);
    QWidget root;
    KorvaneApp app(&root);
    root.show();
    Operator op(app);

    // The settings the program would have restored or the operator picked.
    const MainWindow& window = app.window();
    window.device_combobox->setCurrentText(options.device_type);
    window.format_combobox->setCurrentText(options.format);
    window.path_entry->setText(options.folder);
    // Port first: once the service answers, frames are already being read.
    if (!options.connect_path.isEmpty())
        op.connect_port(options.connect_path);
    if (!options.web_port.isEmpty())
        op.set_web(true, options.web_port);

    QByteArray pending;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            commands.setEnabled(false);
            op.close_window();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            op.run(QString::fromLocal8Bit(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });

    if (::pipe(signal_pipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    QSocketNotifier stop_requests(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&stop_requests, &QSocketNotifier::activated, [&] {
        stop_requests.setEnabled(false);
        op.close_window();
    });
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);
    QTimer::singleShot(options.max_seconds * 1000, &root, [&] {
        note(QStringLiteral("--max-seconds reached"));
        op.close_window();
    });

    note(QStringLiteral("ready pid %1").arg(::getpid()));
    const int code = application.exec();
    note(QStringLiteral("closed"));
    return code;
}
