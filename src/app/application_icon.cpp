#include "app/application_icon.h"

#include <QSize>
#include <QString>

// The resource sits in a static library, whose unreferenced objects the linker drops; this call
// is the reference that keeps it. It must stand outside any namespace.
static bool register_icon_resource() {
    Q_INIT_RESOURCE(korvane_icon);
    return true;
}

QIcon korvane_application_icon() {
    static const bool registered = register_icon_resource();
    (void)registered;
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/korvane-%1.png").arg(size), QSize(size, size));
    return icon;
}
