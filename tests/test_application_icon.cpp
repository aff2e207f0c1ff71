/*
 * Checks the built-in application icon without starting the application. One test compares the
 * list of sizes it offers, and the other renders each size and samples two pixels of the result.
 */
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QtTest>

#include "app/application_icon.h"

class TestApplicationIcon : public QObject {
    Q_OBJECT

private slots:
    void holds_every_desktop_size() {
        const QIcon icon = korvane_application_icon();
        QVERIFY(!icon.isNull());
        const QList<QSize> expected{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
        // List comparison also checks order, so the sizes must come smallest first.
        QCOMPARE(icon.availableSizes(), expected);
    }

    void each_size_is_drawn_data() {
        QTest::addColumn<int>("size");
        for (const int size : {16, 32, 48, 64, 128, 256})
            QTest::addRow("%d px", size) << size;
    }

    // The rounded corner is clear and the face is opaque: a real drawing at every size, not an
    // empty or placeholder image.
    void each_size_is_drawn() {
        QFETCH(int, size);
        const QImage image = korvane_application_icon()
                                 .pixmap(QSize(size, size))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        // An icon may return a smaller pixmap than asked for, so the size is checked before the
        // pixels.
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // The centre of the 16 px drawing, for example, is pixel (8, 8).
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
};

QTEST_MAIN(TestApplicationIcon)
#include "test_application_icon.moc"
