// The token a button panel sends to change the bridge over HTTP: the settings member, the
// header check and the file's rules.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "publish/http/control_token.h"

namespace {

// Puts the bytes at path in place of what was there (WriteOnly truncates), then sets the mode.
// False means the open, the write or the permission change failed, so callers wrap it in QVERIFY.
// A short write counts as a failure too.
bool write_file(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closed first so that buffered bytes reach the disk before a check reads the file by its
    // path.
    file.close();
    return QFile::setPermissions(path, permissions);
}

// Mode 600. The write bit matters here as well: file_rules() rewrites the same file several times
// and has to be able to open it again.
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

}  // namespace

class TestControlToken : public QObject {
    Q_OBJECT

private slots:
    void member() {
        SettingsExtras extras = SettingsExtras::object();
        QVERIFY(!control_token_file(extras));
        set_control_token_file(extras, "/etc/korvane/control-token");
        QCOMPARE(extras.dump(),
                 std::string(R"({"control_token_file":"/etc/korvane/control-token"})"));
        QCOMPARE(*control_token_file(extras), std::string("/etc/korvane/control-token"));
        // Setting an empty name takes the member out, so the dump is {} and not a member holding
        // "".
        set_control_token_file(extras, "");
        QCOMPARE(extras.dump(), std::string("{}"));
        // A member that is not a file name opens no control path.
        QVERIFY(!control_token_file(SettingsExtras::parse(R"({"control_token_file": 7})")));
        QVERIFY(!control_token_file(SettingsExtras::parse(R"({"control_token_file": ""})")));
    }

    // Each row gives the header value, the token it is held against and the expected verdict.
    // header() runs once per row and fetches the columns by these names and types.
    void header_data() {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("matches");
        QTest::newRow("right") << "Bearer s3cret-token"
                               << "s3cret-token" << true;
        QTest::newRow("scheme in any case") << "bEARER s3cret-token"
                                            << "s3cret-token" << true;
        QTest::newRow("two blanks") << "Bearer  s3cret-token"
                                    << "s3cret-token" << true;
        // Same length as the token, with only the last byte different; the next row differs only
        // in the first. A comparison that leaves out either end would fail one of them.
        QTest::newRow("wrong") << "Bearer s3cret-tokem"
                               << "s3cret-token" << false;
        QTest::newRow("first byte wrong") << "Bearer t3cret-token"
                                          << "s3cret-token" << false;
        QTest::newRow("token as a prefix") << "Bearer s3cret"
                                           << "s3cret-token" << false;
        QTest::newRow("token and more") << "Bearer s3cret-token-x"
                                        << "s3cret-token" << false;
        // 24 bytes against a token of 12: catches a comparison that wraps round the token and
        // leaves out the length.
        QTest::newRow("token twice") << "Bearer s3cret-tokens3cret-token"
                                     << "s3cret-token" << false;
        QTest::newRow("no scheme") << "s3cret-token"
                                   << "s3cret-token" << false;
        QTest::newRow("another scheme") << "Basic s3cret-token"
                                        << "s3cret-token" << false;
        QTest::newRow("scheme alone") << "Bearer "
                                      << "s3cret-token" << false;
        QTest::newRow("no header") << ""
                                   << "s3cret-token" << false;
        QTest::newRow("scheme without blank") << "Bearers3cret-token"
                                              << "s3cret-token" << false;
        // Both sides are empty and so equal, yet the answer must be no; otherwise a blank token
        // would open the path to a bare scheme.
        QTest::newRow("empty token matches nothing") << "Bearer "
                                                     << "" << false;
        QTest::newRow("empty token, something sent") << "Bearer x"
                                                     << "" << false;
        QTest::newRow("case of the token counts") << "Bearer S3CRET-TOKEN"
                                                  << "s3cret-token" << false;
    }
    void header() {
        QFETCH(QString, authorization);
        QFETCH(QString, token);
        QFETCH(bool, matches);
        QCOMPARE(bearer_token_matches(authorization.toStdString(), token.toStdString()), matches);
    }

    // One ControlToken is kept through all the steps while the file beneath it changes, so each
    // check has to go by the file as it is at that moment. The steps build on each other and their
    // order counts.
    void file_rules() {
        QTemporaryDir dir;
        const QString path = dir.filePath("control-token");
        const ControlToken control(path.toStdString());

        // Missing file: nothing allowed, and the log is told.
        ControlTokenCheck check = control.check("Bearer abc");
        QVERIFY(!check.allowed);
        QVERIFY(check.warning && check.warning->find(path.toStdString()) != std::string::npos);

        // The line break an editor leaves is not part of the token.
        QVERIFY(write_file(path, "abc\n", kOwnerOnly));
        check = control.check("Bearer abc");
        QVERIFY(check.allowed);
        QVERIFY(!check.warning);
        // Only the file's line break is dropped. One sent in the header stays part of what is
        // compared, so "abc\n" does not match "abc".
        QVERIFY(!control.check("Bearer abc\n").allowed);
        QVERIFY(!control.check("Bearer abd").allowed);

        // A changed file needs no restart.
        QVERIFY(write_file(path, "def", kOwnerOnly));
        // The old token must stop working as soon as the file holds another. "def" also has no
        // line break, which shows that the ending is optional.
        QVERIFY(!control.check("Bearer abc").allowed);
        QVERIFY(control.check("Bearer def").allowed);

        // Readable by others: still used, with the warning to tighten it.
        QVERIFY(write_file(path, "def", kOwnerOnly | QFile::ReadOther));
        check = control.check("Bearer def");
        QVERIFY(check.allowed);
        QVERIFY(check.warning && check.warning->find("chmod 600") != std::string::npos);

        // An empty file lets nobody in.
        QVERIFY(write_file(path, "\n", kOwnerOnly));
        // "\n" leaves an empty token once the line break is gone, and this header sends an empty
        // one too: the file's counterpart of the empty token rows in header_data().
        QVERIFY(!control.check("Bearer ").allowed);
        QVERIFY(!control.check("Bearer x").allowed);
    }
};

QTEST_GUILESS_MAIN(TestControlToken)
#include "test_control_token.moc"
