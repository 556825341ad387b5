// Site lists: CSV round trip, bad files, and the comparison with a rescan.
#include "shell/core/sitelist.h"

#include <QtTest>

namespace {

// Builds a found device with every field the CSV writes filled in; type is always "EN1434", and
// collision is left as default-constructed, so rows marked as collisions come from Collision()
// instead.
TFoundDevice Dev(int address, const QString &id, const QString &man = QStringLiteral("ABC"), uint8_t version = 1,
                 uint8_t medium = 4, bool bySelection = false)
{
    TFoundDevice d;
    d.address = address;
    d.id = id;
    d.manufacturer = man;
    d.version = version;
    d.medium = medium;
    d.type = QStringLiteral("EN1434");
    d.bySelection = bySelection;
    return d;
}

// A collision entry carries only its address and the flag; every other field stays
// default-constructed, which csvLayout expects to be written as empty fields.
TFoundDevice Collision(int address)
{
    TFoundDevice d;
    d.address = address;
    d.collision = true;
    return d;
}

// Turns compared rows into "id:mark" strings so that a whole comparison fits in one QCOMPARE;
// collisions have no id and are written as "@address", e.g. Collision(9) marked found again gives
// "@9:found again".
QStringList Marks(const QList<TSiteRow> &rows)
{
    QStringList out;
    for (const TSiteRow &r : rows)
        out << QStringLiteral("%1:%2").arg(r.device.collision ? QStringLiteral("@%1").arg(r.device.address) : r.device.id,
                                          SiteMarkText(r.mark));
    return out;
}

} // namespace

class TstSiteList : public QObject {
    Q_OBJECT

private slots:
    // Pins the exact text: the fixed header, CRLF after every row including the last, version and
    // medium as two zero-padded hex digits (0x12 gives "12", 4 gives "04"), found_by as "address",
    // "id" or "collision" from bySelection and collision, and port and baud repeated on every row.
    void csvLayout()
    {
        TSiteList list;
        list.port = QStringLiteral("COM3");
        list.baud = 9600;
        list.devices = {Dev(5, QStringLiteral("12345678")), Collision(7),
                        Dev(0, QStringLiteral("1A2B3C4D"), QStringLiteral("XYZ"), 0x12, 0x07, true)};
        QCOMPARE(SiteListToCsv(list),
                 QStringLiteral("address,id,manufacturer,version,medium,medium_name,type,found_by,port,baud\r\n"
                                "5,12345678,ABC,01,04,Heat (outlet),EN1434,address,COM3,9600\r\n"
                                "7,,,,,,,collision,COM3,9600\r\n"
                                "0,1A2B3C4D,XYZ,12,07,Water,EN1434,id,COM3,9600\r\n"));
    }

    // The third port contains a comma and double quotes, so it only comes back intact if the
    // writer escapes the field and the reader undoes the escaping.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("plain") << "COM1";
        QTest::newRow("device path") << "/dev/ttyUSB0";
        QTest::newRow("comma and quote") << "tcp://gw,\"a\":10001";
    }
    // Besides sameDevice, the fields address, bySelection, collision and type are checked one by
    // one, a zero medium is included, and writing the result again must give text identical to the
    // first write.
    void roundTrip()
    {
        QFETCH(QString, port);
        TSiteList list;
        list.port = port;
        list.baud = 2400;
        list.devices = {Dev(5, QStringLiteral("12345678")), Collision(250),
                        Dev(17, QStringLiteral("ABCDEF01"), QStringLiteral("KBR"), 0x12, 0x00, true)};
        TSiteList back;
        QString error;
        QVERIFY2(SiteListFromCsv(SiteListToCsv(list), &back, &error), qPrintable(error));
        QCOMPARE(back.port, port);
        QCOMPARE(back.baud, 2400);
        QCOMPARE(back.devices.size(), 3);
        QVERIFY(back.devices.at(0).sameDevice(list.devices.at(0)));
        QCOMPARE(back.devices.at(0).address, 5);
        QVERIFY(!back.devices.at(0).bySelection);
        QVERIFY(back.devices.at(1).collision);
        QCOMPARE(back.devices.at(1).address, 250);
        QVERIFY(back.devices.at(2).sameDevice(list.devices.at(2)));
        QVERIFY(back.devices.at(2).bySelection);
        QCOMPARE(back.devices.at(2).type, QStringLiteral("EN1434"));
        QCOMPARE(SiteListToCsv(back), SiteListToCsv(list));
    }

    // The reader accepts LF-only line ends, a trailing blank line and an arbitrary medium_name
    // ("x"), and takes port and baud from the row.
    void emptyListAndLfLines()
    {
        TSiteList back;
        QString error;
        QVERIFY(SiteListFromCsv(QStringLiteral("address,id,manufacturer,version,medium,medium_name,type,found_by,port,baud\n"
                                               "3,00000003,ABC,01,04,x,EN1434,address,COM2,300\n\n"),
                                &back, &error));
        QCOMPARE(back.devices.size(), 1);
        QCOMPARE(back.port, QStringLiteral("COM2"));
        QCOMPARE(back.baud, 300);
        // back still holds the device from the first read, so isEmpty also shows that a successful
        // read replaces the device list instead of appending to it.
        QVERIFY(SiteListFromCsv(SiteListToCsv(TSiteList{}), &back, &error));
        QVERIFY(back.devices.isEmpty());
    }

    // Each row holds an input and a substring the error must contain; the header counts as row 1,
    // so the first data row is "Row 2". Address 251 is refused while 250 passes in roundTrip, "G"
    // is not a hex digit, "1FF" has three digits, and a quote opened but never closed runs to the
    // end of the text.
    void badFiles_data()
    {
        const QString h = QStringLiteral("address,id,manufacturer,version,medium,medium_name,type,found_by,port,baud\n");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "Line 1";
        QTest::newRow("other header") << "a,b,c\n1,2,3\n" << "not a Tessam site list";
        QTest::newRow("address") << h + "251,12345678,ABC,01,04,,x,address,COM1,2400\n" << "Row 2: address";
        QTest::newRow("id") << h + "1,1234567G,ABC,01,04,,x,address,COM1,2400\n" << "Row 2: id";
        QTest::newRow("version") << h + "1,12345678,ABC,1FF,04,,x,address,COM1,2400\n" << "Row 2: version";
        QTest::newRow("found_by") << h + "1,12345678,ABC,01,04,,x,radio,COM1,2400\n" << "found_by";
        QTest::newRow("short row") << h + "1,12345678\n" << "Row 2: 2 fields";
        QTest::newRow("open quote") << h + "1,\"12345678,ABC\n" << "not closed";
        QTest::newRow("baud") << h + "1,12345678,ABC,01,04,,x,address,COM1,fast\n" << "baud";
    }
    // A failed read must leave the output untouched; the port preset to "untouched" would reveal a
    // partial write.
    void badFiles()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        TSiteList back;
        back.port = QStringLiteral("untouched");
        QString error;
        QVERIFY(!SiteListFromCsv(text, &back, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(back.port, QStringLiteral("untouched"));
    }

    // Saved devices found again (also at another address), missing, and new ones after them.
    void compare()
    {
        // Expected order: saved entries first in saved order, each marked found again or missing,
        // then unmatched found devices in found order, marked new. 22222222 matches at another
        // address, collisions match by address (@9 again, @10 missing), but 11111111 found with
        // version 2 does not match the saved version 1, so it shows as missing and as new.
        const QList<TFoundDevice> saved = {Dev(1, QStringLiteral("11111111")), Dev(2, QStringLiteral("22222222")),
                                           Collision(9), Collision(10)};
        const QList<TFoundDevice> found = {Dev(3, QStringLiteral("33333333")), Dev(5, QStringLiteral("22222222")),
                                           Collision(9),
                                           Dev(1, QStringLiteral("11111111"), QStringLiteral("ABC"), 2)};
        const QList<TSiteRow> rows = CompareSite(saved, found);
        QCOMPARE(Marks(rows), (QStringList{"11111111:missing", "22222222:found again", "@9:found again",
                                           "@10:missing", "33333333:new", "11111111:new"}));
        // A found-again row carries the device as found now, at address 5 rather than the saved 2.
        QCOMPARE(rows.at(1).device.address, 5); // as found now
    }
};

QTEST_MAIN(TstSiteList)
#include "tst_sitelist.moc"
