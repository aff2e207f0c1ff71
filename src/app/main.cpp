#include <QApplication>
#include <QWidget>

#include "app/korvane_app.h"
#include "log/console.h"

int main(int argc, char* argv[]) {
    attach_to_parent_console();
    ignore_broken_pipe_signal();
    QApplication application(argc, argv);
    QWidget root;
    KorvaneApp app(&root);
    root.show();
    return application.exec();
}
