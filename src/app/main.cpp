#include <QApplication>
#include <QWidget>

#include "app/korvane_app.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget root;
    KorvaneApp app(&root);
    root.show();
    return application.exec();
}
