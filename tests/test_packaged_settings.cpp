#include <QtTest>

#include "settings/run_settings.h"
#include "settings/settings_document.h"
#include "settings/settings_errors.h"
#include "shared/shared_state.h"
#include "support/file_tree.h"

// The package's /etc/korvane/config.json must be what the program itself writes for its
// defaults, so that an operator's first edit starts from the same bytes; the one member the
// service sets apart is the log's detail, so that the journal keeps the lines that matter.
class TestPackagedSettings : public QObject {
    Q_OBJECT

private slots:
    void conffile_holds_the_defaults() {
        const SharedSettings defaults;
        SettingsValues values{"", defaults.device, defaults.format, defaults.folder,
                              SettingsValues{}.web_port};
        values.extras["log_detail"] = "operator";
        const QByteArray packaged = read_all(QStringLiteral(KORVANE_PACKAGED_SETTINGS));
        QVERIFY(!packaged.isEmpty());
        QCOMPARE(packaged.toStdString(), render_settings(values));
        const LoadedSettings loaded = parse_settings(packaged.toStdString());
        QVERIFY(settings_errors(loaded).empty());
        QVERIFY(run_settings(loaded.extras).log_detail == LogDetail::operator_view);
    }
};

QTEST_GUILESS_MAIN(TestPackagedSettings)
#include "test_packaged_settings.moc"
