#include <QtTest>

#include "settings/settings_document.h"
#include "shared/shared_state.h"
#include "support/file_tree.h"

// The package's /etc/korvane/config.json must be what the program itself writes for its
// defaults, so that an operator's first edit starts from the same bytes.
class TestPackagedSettings : public QObject {
    Q_OBJECT

private slots:
    void conffile_holds_the_defaults() {
        const SharedSettings defaults;
        const SettingsValues values{"", defaults.device, defaults.format, defaults.folder,
                                    SettingsValues{}.web_port};
        const QByteArray packaged = read_all(QStringLiteral(KORVANE_PACKAGED_SETTINGS));
        QVERIFY(!packaged.isEmpty());
        QCOMPARE(packaged.toStdString(), render_settings(values));
    }
};

QTEST_GUILESS_MAIN(TestPackagedSettings)
#include "test_packaged_settings.moc"
