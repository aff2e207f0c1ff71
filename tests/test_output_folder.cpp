/*
 * Runs a table of operator folder entries through output_folder_in_use together with a home
 * directory and compares the resulting path as an exact string. The rows fix the rule that a
 * leading "~", alone or before a slash, stands for the home passed in, while other entries come
 * back unchanged. The home is an argument, so the outcome does not depend on the account running
 * the test.
 */
#include <QtTest>

#include "publish/file/output_folder.h"

class TestOutputFolder : public QObject {
    Q_OBJECT

private slots:
    void folder_in_use_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("folder");
        QTest::newRow("relative") << "./output"
                                  << "/home/op"
                                  << "./output";
        QTest::newRow("absolute") << "/srv/gfx"
                                  << "/home/op"
                                  << "/srv/gfx";
        QTest::newRow("home folder's child") << "~/gfx/out"
                                             << "/home/op"
                                             << "/home/op/gfx/out";
        QTest::newRow("home folder alone") << "~"
                                           << "/home/op"
                                           << "/home/op";
        // The slash after the tilde survives, so this result differs from the row above by its
        // last character.
        QTest::newRow("home folder with a slash") << "~/"
                                                  << "/home/op"
                                                  << "/home/op/";
        // Plain joining of "/" and "/gfx" would give "//gfx"; a single slash is expected.
        QTest::newRow("home is the root") << "~/gfx"
                                          << "/"
                                          << "/gfx";
        QTest::newRow("another user's home is not looked up") << "~op/gfx"
                                                              << "/home/op"
                                                              << "~op/gfx";
        QTest::newRow("tilde further on") << "./~/gfx"
                                          << "/home/op"
                                          << "./~/gfx";
        QTest::newRow("empty stays empty") << ""
                                           << "/home/op"
                                           << "";
        // Both strings cross std::string as UTF-8, so non-ASCII home and folder names must come
        // through byte for byte.
        QTest::newRow("Chinese path") << "~/广播/输出"
                                      << "/home/操作员"
                                      << "/home/操作员/广播/输出";
    }
    void folder_in_use() {
        QFETCH(QString, entry);
        QFETCH(QString, home);
        QFETCH(QString, folder);
        QCOMPARE(
            QString::fromStdString(output_folder_in_use(entry.toStdString(), home.toStdString())),
            folder);
    }
};

QTEST_GUILESS_MAIN(TestOutputFolder)
#include "test_output_folder.moc"
