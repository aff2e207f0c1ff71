/*
 * Checks the text form of a serial port choice in both directions: building an entry from device
 * and description, and getting the device name back out of an entry or typed text. Qt Test runs
 * each test slot once per row of the slot with the same name plus `_data`. Text crosses into the
 * tested functions as UTF-8 `std::string`.
 */
#include <QtTest>

#include "timer/serial_port_text.h"

class TestSerialPortText : public QObject {
    Q_OBJECT

private slots:
    void entry_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("entry");
        QTest::newRow("linux") << "/dev/ttyUSB0"
                               << "CP2102 USB to UART Bridge Controller"
                               << "/dev/ttyUSB0 - CP2102 USB to UART Bridge Controller";
        QTest::newRow("windows") << "COM3"
                                 << "USB-SERIAL CH340"
                                 << "COM3 - USB-SERIAL CH340";
        // The separator stays, trailing blank included, even with nothing after it.
        QTest::newRow("no description") << "/dev/ttyS0"
                                        << ""
                                        << "/dev/ttyS0 - ";
    }
    // Also a round trip: the name taken from the built entry must equal the device.
    void entry() {
        QFETCH(QString, device);
        QFETCH(QString, description);
        QFETCH(QString, entry);
        const std::string made = serial_port_entry(device.toStdString(), description.toStdString());
        QCOMPARE(QString::fromStdString(made), entry);
        QCOMPARE(QString::fromStdString(serial_port_name(made)), device);
    }

    void name_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("typed by hand, used whole") << "/dev/ttyUSB0"
                                                   << "/dev/ttyUSB0";
        QTest::newRow("entry") << "COM3 - USB-SERIAL CH340"
                               << "COM3";
        // Cutting at the last separator would give "COM4 - Adapter".
        QTest::newRow("first separator only") << "COM4 - Adapter - rev 2"
                                              << "COM4";
        // Cutting at " - " leaves "  COM5 ", so blanks must go from both ends after the cut.
        QTest::newRow("blanks around") << "  COM5  - x"
                                       << "COM5";
        // U+3000 takes three bytes in UTF-8, so trimming ASCII blanks alone would leave it.
        QTest::newRow("ideographic space typed by an input method")
            << QString::fromUtf8("\u3000COM6\u3000") << "COM6";
        QTest::newRow("hyphen without blanks is part of the name") << "tty-usb0"
                                                                   << "tty-usb0";
        // Trimming before the search would destroy the separator and return "- description".
        QTest::newRow("separator first") << " - description"
                                         << "";
    }
    void name() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(serial_port_name(text.toStdString())), name);
    }
};

// Needs no display: the macro creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestSerialPortText)
#include "test_serial_port_text.moc"
