// The simulated CS/M-Bus converter: answers compared byte for byte with the
// golden telegrams of tests/data/csmbus; writes and the two CS commands.
#include "sim/csmbusdevice.h"
#include "support/simline.h"

#include <QtTest>

namespace {

// Tests the simulated CS/M-Bus converter by sending frames through a simulated line and comparing
// the answers with stored golden telegrams, or with single bytes of them. A Line owns one
// simulated device whose clock is pinned to kNow, so the readout age and time stamps come out the
// same on every run. Each test either changes fields of the device directly or sends SND_UD frames
// with CI 0x51, 0xB6 or 0xB1, then reads back with REQ_UD2. A last set of cases checks that
// malformed device descriptions are refused by sim::Bus::addDevice with an error message.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

QByteArray golden(const QString &name) { return SimGolden(QStringLiteral("csmbus/") + name); }

// The fixed clock used for every device, so answers do not depend on when the test runs.
const QDateTime kNow(QDate(2026, 3, 15), QTime(13, 45));

class Line : public SimLineOf<sim::CsMbusDevice> {
public:
    explicit Line(const QString &desc = QStringLiteral("csmbus")) : SimLineOf(desc, 200)
    {
        // Pinning now and putting the last readout seven minutes earlier makes the
        // minutes-since-readout byte read 7 unless a test changes either value.
        dev->fixedNow = kNow;
        dev->lastReadout = kNow.addSecs(-7 * 60);
    }
};

// Positions counted back from the frame's end (n = frame size).
int at(const QByteArray &f, int fromEnd) { return uint8_t(f[f.size() - fromEnd]); }

} // namespace

class TestCsMbusDevice : public QObject {
    Q_OBJECT
private slots:
    // Each row names a golden file, the device description, the address to read, and the readout
    // age in minutes.
    void answersAsTheGoldenTelegrams_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<uint8_t>("address");
        QTest::addColumn<int>("age");
        QTest::newRow("automatic") << "automatic.hex" << "csmbus" << uint8_t(60) << 7;
        QTest::newRow("forced") << "forced.hex"
                                << "csmbus:address=250,id=12345678,medium=27,access=0x44,protect=1,eeprom=1,loop=1,"
                                   "busy=1,meterid=,reading=99999999,baudidx=7,timeout=255,"
                                   "interval=0,unit=0x97"
                                << uint8_t(250) << 300;
        QTest::newRow("unit 0x98") << "unit98.hex"
                                   << "csmbus:address=1,id=0,medium=25,access=1,meterid=,reading=0,fab=0,"
                                      "baudidx=6,timeout=1,interval=1,unit=0x98"
                                   << uint8_t(1) << 0;
    }
    void answersAsTheGoldenTelegrams()
    {
        QFETCH(QString, file);
        QFETCH(QString, desc);
        QFETCH(uint8_t, address);
        QFETCH(int, age);
        Line line(desc);
        // Age is given in minutes. The rows for forced.hex and unit98.hex then overwrite this
        // value below.
        line.dev->lastReadout = kNow.addSecs(-60 * age);
        if (file == QLatin1String("forced.hex")) {
            line.dev->fabNo = 0x1234ABCDu;             // hex digits as some devices carry them
            line.dev->readError = true;
            line.dev->lastReadout = QDateTime(QDate(2001, 1, 1), QTime(0, 0));
        }
        if (file == QLatin1String("unit98.hex")) {
            line.dev->readError = true;
            line.dev->lastReadout = QDateTime(QDate(2001, 1, 1), QTime(0, 0));
            // With now equal to the last readout, the age is zero for the unit 0x98 telegram.
            line.dev->fixedNow = line.dev->lastReadout;
        }
        QCOMPARE(line.reqUD2(address).toHex(' '), golden(file).toHex(' '));
    }

    // The payload the page sends with both numbers disabled.
    void writeWithoutNumbers()
    {
        Line line;
        // The frame goes to address 60, but the read below goes to address 5. This works only if
        // the write moved the device there.
        QVERIFY(line.sndUD(60, 0x51, hex("017A05" "01FD0907" "047F03140F00")));
        const QByteArray f = line.reqUD2(5);
        QCOMPARE(f.size(), 47);
        QCOMPARE(f.mid(7, 4), hex("01000046"));
        QCOMPARE(uint8_t(f[14]), uint8_t(7));
        // Because at counts back from the end, at(f, 8) in this 47-byte frame reads f[39].
        QCOMPARE(at(f, 8), 3);
        QCOMPARE(at(f, 7), 0x14);
        QCOMPARE(at(f, 6), 0x0F);
        QCOMPARE(at(f, 3), 0x00);
        QCOMPARE(uint8_t(f[20]), sim::CsMbusDevice::kAutomaticVif);
        QCOMPARE(f.mid(33, 4), hex("15080721"));
    }

    void writeWithNumbersAndForcedUnit()
    {
        Line line;
        // Sent to 254 rather than 60. The device still answers the following read at 60.
        QVERIFY(line.sndUD(254, 0x51, hex("017A3C" "0C7934120000" "01FD0904" "0C7899887766" "047F0532078A")));
        const QByteArray f = line.reqUD2(60);
        QCOMPARE(f.mid(7, 4), hex("34120000"));
        QCOMPARE(f.mid(33, 4), hex("99887766"));
        QCOMPARE(at(f, 8), 5);
        QCOMPARE(at(f, 7), 0x32);
        QCOMPARE(at(f, 6), 7);
        QCOMPARE(at(f, 3), 0x8A);
        QCOMPARE(uint8_t(f[20]), uint8_t(0x0A));   // the forced unit labels the reading
    }

    void writeProtectedChangesNothing()
    {
        // protect=1 makes the write below be acknowledged but ignored.
        Line line(QStringLiteral("csmbus:protect=1"));
        QVERIFY(line.sndUD(60, 0x51, hex("017A05" "01FD0907" "047F03140F00")));
        // The read still succeeds at 60 even though the payload was the one that moved the device
        // to 5 in writeWithoutNumbers.
        const QByteArray f = line.reqUD2(60);
        QCOMPARE(f.size(), 47);
        // Bit 0x80 of byte 16 is set when the device is write-protected.
        QCOMPARE(uint8_t(f[16]) & 0x80, 0x80);
        QCOMPARE(at(f, 7), 20);
    }

    void learnIdTakesTheMetersNumber()
    {
        Line line;
        // CI 0xB6 with no data is the learn-ID command, counted in learnCount.
        QVERIFY(line.sndUD(60, 0xB6, {}));
        QCOMPARE(line.dev->learnCount, 1);
        const QByteArray f = line.reqUD2(60);
        QCOMPARE(f.mid(7, 4), hex("21436587"));
        // Learning also counts as a readout, so the minutes-since-readout byte drops from 7 to 0.
        QCOMPARE(at(f, 5), 0);
        QCOMPARE(uint8_t(f[16]) & 0x10, 0);
    }

    void readNowCopiesTheRegister()
    {
        Line line;
        QCOMPARE(line.reqUD2(60).mid(21, 4), hex("45230100"));
        // CI 0xB1 with this full payload triggers a read of the meter. The register changes from
        // its earlier value, and the time stamp takes the pinned clock.
        QVERIFY(line.sndUD(60, 0xB1, hex("0F002F3F210D0A")));
        QCOMPARE(line.dev->readNowCount, 1);
        const QByteArray f = line.reqUD2(60);
        QCOMPARE(f.mid(21, 4), hex("50230100"));
        QCOMPARE(at(f, 5), 0);
        QCOMPARE(f.mid(27, 4), hex("2D0D4F33"));   // 15.03.26 13:45
    }

    void otherDataWithCiB1IsNoReadout()
    {
        Line line;
        // The same CI with a shorter payload is acknowledged but not counted as a readout, so the
        // age stays at 7 minutes.
        QVERIFY(line.sndUD(60, 0xB1, hex("0F00")));
        QCOMPARE(line.dev->readNowCount, 0);
        QCOMPARE(at(line.reqUD2(60), 5), 7);
    }

    void withoutMeterBothCommandsSetTheReadError()
    {
        Line line(QStringLiteral("csmbus:meterid="));
        // With no meter attached (meterid empty), neither command takes an ID or resets the age.
        // Both set bit 0x10 of byte 16 instead.
        QVERIFY(line.sndUD(60, 0xB6, {}));
        QVERIFY(line.sndUD(60, 0xB1, hex("0F002F3F210D0A")));
        const QByteArray f = line.reqUD2(60);
        QCOMPARE(uint8_t(f[16]) & 0x10, 0x10);
        QCOMPARE(f.mid(7, 4), hex("01000046"));
        QCOMPARE(at(f, 5), 7);
    }

    void minutesStopAt255()
    {
        Line line(QStringLiteral("csmbus"));
        // Three days is 4320 minutes, which saturates at 255 in the one-byte field.
        line.dev->lastReadout = kNow.addDays(-3);
        QCOMPARE(at(line.reqUD2(60), 5), 255);
    }

    void badParameters_data()
    {
        QTest::addColumn<QString>("desc");
        QTest::newRow("fab letters") << "csmbus:fab=12AB";
        QTest::newRow("fab 9 digits") << "csmbus:fab=123456789";
        QTest::newRow("timeout 256") << "csmbus:timeout=256";
        QTest::newRow("busy 2") << "csmbus:busy=2";
        QTest::newRow("unknown key") << "csmbus:port=1";
    }
    void badParameters()
    {
        QFETCH(QString, desc);
        sim::Bus bus;
        QString error;
        // Each row breaks one rule: fab must be at most 8 decimal digits, timeout must fit in one
        // byte, busy must be 0 or 1, and port is not a known key.
        QVERIFY(!bus.addDevice(desc, &error));
        QVERIFY(!error.isEmpty());
    }
};

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestCsMbusDevice)
#include "tst_csmbusdevice.moc"
