// Which port a lost connection is opened again on: the same name, the same USB adapter under
// another name, or the lost name tried again.
#include <QtTest>

#include "timer/port_identity.h"

namespace {

// "0403:6001:A1B2" (vendor:product:serial, hexadecimal ids); an empty id part is missing.
PortIdentity identity_of(const QString& text) {
    // Empty parts are kept by split, so "1a86:7523:" still gives three parts and "::A1B2" keeps
    // its serial number in the third place.
    const QStringList parts = text.split(QLatin1Char(':'));
    PortIdentity identity;
    bool ok = false;
    // An empty part skips the assignment and leaves the id as a new PortIdentity has it, which is
    // how a row describes a port without ids.
    if (parts.size() > 0 && !parts[0].isEmpty())
        identity.vendor_id = static_cast<std::uint16_t>(parts[0].toUShort(&ok, 16));
    if (parts.size() > 1 && !parts[1].isEmpty())
        identity.product_id = static_cast<std::uint16_t>(parts[1].toUShort(&ok, 16));
    if (parts.size() > 2)
        identity.serial_number = parts[2].toStdString();
    return identity;
}

// Each entry "name|system location|identity".
std::vector<ListedPort> listed_of(const QStringList& entries) {
    std::vector<ListedPort> listed;
    for (const QString& entry : entries) {
        // An entry needs both bars, because three parts are indexed without a size check. The
        // identity uses colons, so it stays whole in the third part.
        const QStringList parts = entry.split(QLatin1Char('|'));
        listed.push_back({parts[0].toStdString(), parts[1].toStdString(), identity_of(parts[2])});
    }
    return listed;
}

const QString kFtdi = QStringLiteral("0403:6001:A1B2");

}  // namespace

class TestPortIdentity : public QObject {
    Q_OBJECT

private slots:
    // lost_present is given to the function separately from the list, so a row can have a name
    // that exists without being listed, or one that is listed while the flag is false.
    void reconnect_target_data() {
        QTest::addColumn<QString>("lost_name");
        QTest::addColumn<bool>("lost_present");
        QTest::addColumn<QString>("lost_identity");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("target");

        QTest::newRow("the same name comes back")
            << "/dev/ttyUSB0" << true << kFtdi << QStringList{"ttyUSB0|/dev/ttyUSB0|" + kFtdi}
            << "/dev/ttyUSB0";
        // The flag is false, but the list holds the short name, so it is kept as written and not
        // turned into its path.
        QTest::newRow("a short name comes back, listed")
            << "ttyUSB0" << false << kFtdi << QStringList{"ttyUSB0|/dev/ttyUSB0|" + kFtdi}
            << "ttyUSB0";
        // The listed serial port without ids is passed over, and the matching adapter is returned
        // by its system location.
        QTest::newRow("the same adapter under another path")
            << "/dev/ttyUSB0" << false << kFtdi
            << QStringList{"ttyS0|/dev/ttyS0|::", "ttyUSB1|/dev/ttyUSB1|" + kFtdi}
            << "/dev/ttyUSB1";
        // Here the expected result is the port name, not the system location with its device
        // prefix.
        QTest::newRow("COM3 comes back as COM5")
            << "COM3" << false << kFtdi << QStringList{"COM5|\\\\.\\COM5|" + kFtdi} << "COM5";
        QTest::newRow("the same name wins over the adapter elsewhere")
            << "/dev/ttyUSB0" << true << kFtdi
            << QStringList{"ttyUSB0|/dev/ttyUSB0|0403:6001:OTHER", "ttyUSB1|/dev/ttyUSB1|" + kFtdi}
            << "/dev/ttyUSB0";
        // The link appears under neither name in the list, so its presence alone keeps it, even
        // with the adapter listed as ttyUSB1.
        QTest::newRow("a stable link that exists again is kept")
            << "/dev/serial/by-id/usb-FTDI_A1B2-if00-port0" << true << kFtdi
            << QStringList{"ttyUSB1|/dev/ttyUSB1|" + kFtdi}
            << "/dev/serial/by-id/usb-FTDI_A1B2-if00-port0";
        QTest::newRow("another adapter of the same model is not taken")
            << "/dev/ttyUSB0" << false << kFtdi
            << QStringList{"ttyUSB1|/dev/ttyUSB1|0403:6001:C3D4"} << "/dev/ttyUSB0";
        QTest::newRow("the same serial number of another vendor is not taken")
            << "/dev/ttyUSB0" << false << kFtdi
            << QStringList{"ttyUSB1|/dev/ttyUSB1|1a86:6001:A1B2"} << "/dev/ttyUSB0";
        // Vendor and product ids agree, but they cannot tell two adapters of one model apart, so
        // no move to ttyUSB1 is made.
        QTest::newRow("without a serial number, the name only")
            << "/dev/ttyUSB0" << false
            << "1a86:7523:" << QStringList{"ttyUSB1|/dev/ttyUSB1|1a86:7523:"} << "/dev/ttyUSB0";
        QTest::newRow("without ids, the name only")
            << "/dev/ttyUSB0" << false << "::A1B2" << QStringList{"ttyUSB1|/dev/ttyUSB1|::A1B2"}
            << "/dev/ttyUSB0";
        QTest::newRow("nothing listed: the lost name is tried again")
            << "/dev/ttyUSB0" << false << kFtdi << QStringList{} << "/dev/ttyUSB0";
    }
    void reconnect_target() {
        QFETCH(QString, lost_name);
        QFETCH(bool, lost_present);
        QFETCH(QString, lost_identity);
        QFETCH(QStringList, listed);
        QFETCH(QString, target);
        // The leading :: is needed: inside the class the slot of the same name hides the free
        // function.
        QCOMPARE(QString::fromStdString(::reconnect_target(lost_name.toStdString(), lost_present,
                                                           identity_of(lost_identity),
                                                           listed_of(listed))),
                 target);
    }

    void find_listed_port_by_either_name() {
        const std::vector<ListedPort> listed =
            listed_of({"ttyS0|/dev/ttyS0|::", "ttyUSB0|/dev/ttyUSB0|" + kFtdi});
        // Pointers are compared, so the result must point into the vector passed in, not to a
        // copy, and is usable while that vector lives unchanged.
        QCOMPARE(find_listed_port(listed, "ttyUSB0"), &listed[1]);
        QCOMPARE(find_listed_port(listed, "/dev/ttyUSB0"), &listed[1]);
        // A name must match in full: this one is a prefix of a listed path.
        QCOMPARE(find_listed_port(listed, "/dev/ttyUSB"), nullptr);
        QCOMPARE(find_listed_port(listed, ""), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestPortIdentity)
#include "test_port_identity.moc"
