// The simulated Falcon family: raw master frames in, answers compared byte by
// byte with the golden telegrams of tests/data/falcon (laid out separately from
// the meters' telegram layouts), and the writes and commands applied.
#include "sim/falcondevice.h"
#include "support/simline.h"

#include <QtTest>
#include <functional>

using sim::FalconDevice;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Reads a golden telegram from the falcon subfolder of the shared golden data through SimGolden.
QByteArray golden(const QString &name) { return SimGolden(QStringLiteral("falcon/") + name); }

// Requests and writes go to the device's own address.
class Line : public SimLineOf<FalconDevice> {
public:
    // The clock is fixed at 15.03.2026 13:45, so the clock and freeze dates in answers are the
    // same on every run and match the golden files.
    explicit Line(const QString &desc) : SimLineOf(desc) { dev->fixClock(QDateTime(QDate(2026, 3, 15), QTime(13, 45))); }
    // Reads dev->address at each call, so after a write of a new address (017A) the next request
    // reaches the device at that address.
    QByteArray reqUD2() { return SimLine::reqUD2(dev->address); }
    bool sndUD(uint8_t ci, const QByteArray &data) { return SimLine::sndUD(dev->address, ci, data); }
};

using Setup = std::function<void(FalconDevice &)>;

} // namespace

// Each test builds its own Line, talks to the Falcon through SND_UD and REQ_UD2 frames, and checks
// either raw answer bytes or fields of the FalconDevice that the line owns.
class TestFalconDevice : public QObject {
    Q_OBJECT
private slots:
    void answersAsGolden_data();
    void answersAsGolden();
    void telegramSwitchAndErase_data();
    void telegramSwitchAndErase();
    void falconWriteRecords();
    void falconConfigurationBlock_data();
    void falconConfigurationBlock();
    void falconWriteProtectToggles();
    void tmpaFreezeAndFlags();
    void tmpfUserTelegram();
    void tmpfWriteSequence();
    void mjPasswordProtection();
    void mjSettingsAndResets();
    void modelKeyKeepsExplicitIdentity();
    void badKeysRefused_data();
    void badKeysRefused();
};

// Each row gives a device description, a setup run on the parsed device for fields no key sets,
// and the golden file the answer must equal.
void TestFalconDevice::answersAsGolden_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("file");
    const Setup none = [](FalconDevice &) {};
    QTest::newRow("falcon short") << "falcon" << none << "falcon_short.hex";
    QTest::newRow("falcon long") << "falcon:long=1" << none << "falcon_long.hex";
    // The setup sets the leakage word to 0x1003 on top of the warnings and protection keys.
    QTest::newRow("falcon long, both stamps, protected")
        << "falcon:long=1,warnings=0x22,protect=1" << Setup([](FalconDevice &d) { d.leakage = 0x1003; })
        << "falcon_long_stamps.hex";
    QTest::newRow("falcon short, backward-flow stamp")
        << "falcon:warnings=0x02" << Setup([](FalconDevice &d) {
               d.pulseCode = d.volumeUnitCode = d.flowUnitCode = 2;
               d.multiplier = 10;
               d.period = 60;
               d.limit = 65535;
               d.firmware = 0x10;
           })
        << "falcon_short_backflow.hex";
    // version=1 must give the short answer even though long=1 is asked for.
    QTest::newRow("falcon version 1 stays short")
        << "falcon:version=1,long=1" << none << "falcon_v1.hex";
    QTest::newRow("tmp-a short") << "falcon:model=tmpa,volume=1234567,eeprom=1"
                                 << Setup([](FalconDevice &d) { d.eightDigits = false; }) << "tmpa_short.hex";
    QTest::newRow("tmp-a long") << "falcon:model=tmpa,volume=1234567,long=1" << none << "tmpa_long.hex";
    QTest::newRow("er500") << "falcon:model=er500,volume=1234567890"
                           << Setup([](FalconDevice &d) { d.dueVolume = 98765432; }) << "er500.hex";
    QTest::newRow("tmp-f standard") << "falcon:model=tmpf,errors=0x41" << Setup([](FalconDevice &d) {
        d.pulseMode = 2;
        d.pulseValue = 0x0025;
    }) << "tmpf_standard.hex";
    QTest::newRow("falcon mj d4") << "falcon:model=mj,long=1" << Setup([](FalconDevice &d) {
        d.removalAlarm = true;
        d.lowBattery = d.manipulationAlarm = true;
    }) << "mj_d4.hex";
    QTest::newRow("falcon mj d8") << "falcon:model=mj,long=1,length=d8,password=x" << Setup([](FalconDevice &d) {
        d.backflowAlarm = true;
    }) << "mj_d8.hex";
}

void TestFalconDevice::answersAsGolden()
{
    QFETCH(QString, desc);
    QFETCH(Setup, setup);
    QFETCH(QString, file);
    Line line(desc);
    setup(*line.dev);
    // Comparing spaced hex text makes a failing byte easy to locate in the test output.
    QCOMPARE(line.reqUD2().toHex(' '), golden(file).toHex(' '));
}

// shortL and longL are the L fields (frame byte 1) of each model's short and long answers.
void TestFalconDevice::telegramSwitchAndErase_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("shortL");
    QTest::addColumn<int>("longL");
    QTest::newRow("falcon") << "falcon" << 0x4B << 0xDD;
    QTest::newRow("tmp-a") << "tmpa" << 0x2C << 0xE0;
}

void TestFalconDevice::telegramSwitchAndErase()
{
    QFETCH(QString, model);
    QFETCH(int, shortL);
    QFETCH(int, longL);
    Line line(QStringLiteral("falcon:model=") + model);
    QCOMPARE(int(uint8_t(line.reqUD2()[1])), shortL);
    // CI 0x50 with 03 switches to the long telegram; 02, further down, switches back to the short
    // one.
    QVERIFY(line.sndUD(0x50, hex("03")));
    QByteArray a = line.reqUD2();
    QCOMPARE(int(uint8_t(a[1])), longL);
    // a[size-3] is the last user data byte, just before the checksum and stop byte; bit 7 set
    // there goes with the long telegram.
    QCOMPARE(uint8_t(a[a.size() - 3]) & 0x80, 0x80);
    // Erase: the monthly values and the leakage word become 0.
    QVERIFY(line.sndUD(0x50, hex("08AA55")));
    a = line.reqUD2();
    // The four bytes at offset 73, written as 54 + 12 + 7, must read 0 after the erase.
    QCOMPARE(a.mid(54 + 12 + 7, 4), hex("00000000"));
    QCOMPARE(line.dev->leakage, uint16_t(0));
    QVERIFY(line.sndUD(0x50, hex("02")));
    QCOMPARE(int(uint8_t(line.reqUD2()[1])), shortL);
}

// 017A05 sets address 5. 0779 carries ID 12345678 low byte first, then 93 15 0A and medium 16.
// 0C13 99887766 is BCD 66778899, and 0C933C 11000000 is BCD 11. The type F clock 1E 0A 5F 3C gives
// minute 30, hour 10, day 0x5F & 0x1F = 31 and month 12, with year 3 * 8 + 2 = 26. The type G date
// 3F 3C gives 31.12 with year 3 * 8 + 1 = 25.
void TestFalconDevice::falconWriteRecords()
{
    Line line(QStringLiteral("falcon"));
    // 01 7A, 07 79 with the Falcon's manufacturer and version, volumes,
    // clock and next due date, in one telegram.
    QVERIFY(line.sndUD(0x51, hex("017A05" "077978563412" "93150A16" "0C1399887766" "0C933C11000000"
                                 "046D1E0A5F3C" "42EC7E3F3C")));
    QCOMPARE(line.dev->address, uint8_t(5));
    QCOMPARE(line.dev->id, uint32_t(0x12345678));
    QCOMPARE(line.dev->medium, uint8_t(0x16));
    QCOMPARE(line.dev->volume, uint64_t(66778899));
    QCOMPARE(line.dev->backVolume, uint64_t(11));
    QCOMPARE(line.dev->clock(), QDateTime(QDate(2026, 12, 31), QTime(10, 30)));
    QCOMPARE(line.dev->nextDue, (FalconDevice::Date{31, 12, 25}));
    const QByteArray a = line.reqUD2();
    // Byte 5 of the answer is the A field, which now holds the written address.
    QCOMPARE(uint8_t(a[5]), uint8_t(5));
    QCOMPARE(a.mid(21, 4), hex("99887766"));
}

// Both blocks write the same fields, with the limit 3C 00 read low byte first as 0x003C. The final
// byte sets the telegram length afterwards: 80 for long and 00 for short. The second block has two
// extra 00 bytes after the limit.
void TestFalconDevice::falconConfigurationBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("longAfter");
    QTest::newRow("after a short telegram") << hex("0F0A02402204020004053C0023" "80") << true;
    QTest::newRow("after a long telegram, two 00 bytes") << hex("0F0A0240220402000405" "3C00" "0000" "23" "00") << false;
}

void TestFalconDevice::falconConfigurationBlock()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, longAfter);
    Line line(QStringLiteral("falcon"));
    QVERIFY(line.sndUD(0x51, block));
    FalconDevice &d = *line.dev;
    QCOMPARE(d.function1, uint8_t(0x0A));
    QCOMPARE(d.function2, uint8_t(0x02));
    QCOMPARE(d.warnings, uint8_t(0x40));
    QCOMPARE(d.pulseCode, uint8_t(0x22));
    QCOMPARE(d.volumeUnitCode, uint8_t(0x04));
    QCOMPARE(d.flowUnitCode, uint8_t(0x02));
    QCOMPARE(d.multiplier, uint8_t(0x04));
    QCOMPARE(d.period, uint8_t(0x05));
    QCOMPARE(d.limit, uint16_t(0x003C));
    QCOMPARE(d.longTelegram, longAfter);
    // The volume unit code 4 gives the VIF 0x15 in the answer.
    QCOMPARE(uint8_t(line.reqUD2()[20]), uint8_t(0x15));
}

// CI 0x54 with AA55 toggles write protection each time; bit 0 of the last user byte shows its
// state.
void TestFalconDevice::falconWriteProtectToggles()
{
    Line line(QStringLiteral("falcon"));
    QVERIFY(line.sndUD(0x54, hex("AA55")));
    QByteArray a = line.reqUD2();
    QCOMPARE(uint8_t(a[a.size() - 3]) & 1, 1);
    // Protected: volumes and the configuration are kept.
    QVERIFY(line.sndUD(0x51, hex("0C1311111111")));
    // The volume keeps the value the device started with, so the 0C13 record was accepted but not
    // applied.
    QCOMPARE(line.dev->volume, uint64_t(123456));
    QVERIFY(line.sndUD(0x54, hex("AA55")));
    a = line.reqUD2();
    QCOMPARE(uint8_t(a[a.size() - 3]) & 1, 0);
}

// Writes address 0x1F, ID 31123456 with medium 07, volume 1 and next due 31.12.26 (5F 3C: day 31,
// month 12, year 3 * 8 + 2); after the 0F40 byte, eightDigits is set.
void TestFalconDevice::tmpaFreezeAndFlags()
{
    Line line(QStringLiteral("falcon:model=tmpa"));
    QVERIFY(line.sndUD(0x51, hex("017A1F" "077956341231FFFFFF07" "0C1301000000" "426C5F3C" "0F40")));
    QCOMPARE(line.dev->nextDue, (FalconDevice::Date{31, 12, 26}));
    QVERIFY(line.dev->eightDigits);
    // CI 0x54 with no data freezes: the due volume takes the volume 1, and the due date takes the
    // fixed clock date 15.03.26.
    QVERIFY(line.sndUD(0x54, QByteArray()));
    QCOMPARE(line.dev->dueVolume, uint64_t(1));
    QCOMPARE(line.dev->due, (FalconDevice::Date{15, 3, 26}));
    // After 0FC0 the answer is long (L = E0) and holds C0 at byte 227.
    QVERIFY(line.sndUD(0x51, hex("0FC0")));
    const QByteArray a = line.reqUD2();
    QCOMPARE(uint8_t(a[1]), uint8_t(0xE0));
    QCOMPARE(uint8_t(a[227]), uint8_t(0xC0));
}

void TestFalconDevice::tmpfUserTelegram()
{
    Line line(QStringLiteral("falcon:model=tmpf"));
    QCOMPARE(uint8_t(line.reqUD2()[1]), uint8_t(0xF2));
    // The standard telegram has L = F2; CI 0x50 with no data, then the 0x51 records 486C, 880F13,
    // 086D and 7F, lead to the user telegram of tmpf_user.hex.
    QVERIFY(line.sndUD(0x50, QByteArray()));
    QVERIFY(line.sndUD(0x51, hex("486C")));
    QVERIFY(line.sndUD(0x51, hex("880F13")));
    QVERIFY(line.sndUD(0x51, hex("086D")));
    // Sets the fifteenth middle-of-month value before the 7F write, so the answer carries 105000
    // there.
    line.dev->middleOfMonth[14].value = 105000;
    QVERIFY(line.sndUD(0x51, hex("7F")));
    // The access number is zeroed so its byte matches the golden file, however many requests came
    // before.
    line.dev->accessNo = 0;
    QCOMPARE(line.reqUD2().toHex(' '), golden(QStringLiteral("tmpf_user.hex")).toHex(' '));
    // Record 6 and the pulse value (with its empty unit text) have data too.
    QVERIFY(line.sndUD(0x51, hex("C80FEC7E")));
    QVERIFY(line.sndUD(0x51, hex("C883017C")));
    const QByteArray a = line.reqUD2();
    QVERIFY(a.contains(hex("C20FEC7E5F3C")));
    QVERIFY(a.contains(hex("CA83017C001000")));
    // The application reset returns to the standard telegram.
    QVERIFY(line.sndUD(0x50, QByteArray()));
    QCOMPARE(uint8_t(line.reqUD2()[1]), uint8_t(0xF2));
}

void TestFalconDevice::tmpfWriteSequence()
{
    Line line(QStringLiteral("falcon:model=tmpf,errors=0x69"));
    // Each record goes in its own SND_UD: address 0x29, ID 31121111 with medium 06, BCD volume
    // 00001000, yearly due 31.12.25 (3F 3C), pulse mode 1, pulse value 0x1000 read low byte first
    // from 00 10, then 00FF0D and 00FF0B.
    QVERIFY(line.sndUD(0x51, hex("017A29")));
    QVERIFY(line.sndUD(0x51, hex("077911111111FFFFFF06")));
    QVERIFY(line.sndUD(0x51, hex("0C1300100000")));
    QVERIFY(line.sndUD(0x51, hex("C20FEC7E3F3C")));
    QVERIFY(line.sndUD(0x51, hex("09FF0601")));
    QVERIFY(line.sndUD(0x51, hex("0AFF070010")));
    QVERIFY(line.sndUD(0x51, hex("00FF0D")));
    QVERIFY(line.sndUD(0x51, hex("00FF0B")));
    FalconDevice &d = *line.dev;
    QCOMPARE(d.address, uint8_t(0x29));
    QCOMPARE(d.medium, uint8_t(0x06));
    QCOMPARE(d.volume, uint64_t(1000));
    QCOMPARE(d.nextYearlyDue, (FalconDevice::Date{31, 12, 25}));
    QCOMPARE(d.pulseMode, uint8_t(1));
    QCOMPARE(d.pulseValue, uint16_t(0x1000));
    QVERIFY(!d.monitoring);
    const QByteArray a = line.reqUD2();
    // Byte 16, the status byte after the access number, reads 0 even though the device started
    // with errors=0x69.
    QCOMPARE(uint8_t(a[16]), uint8_t(0));
    // The pulse value 0x1000 appears low byte first at offset 48.
    QCOMPARE(a.mid(48, 2), hex("0010"));
    QCOMPARE(uint8_t(a[54]), uint8_t(0));
}

void TestFalconDevice::mjPasswordProtection()
{
    Line line(QStringLiteral("falcon:model=mj"));
    // Write protection on with a password.
    QVERIFY(line.sndUD(0x51, hex("0DFD1603") + QByteArray("abc")));
    QVERIFY(line.dev->writeProtected);
    QVERIFY(line.sndUD(0x51, hex("0A932A0500")));
    QCOMPARE(line.dev->pulseIncrement, uint16_t(0x0010));
    // A wrong password leaves it on; the right one takes it off.
    QVERIFY(line.sndUD(0x51, hex("0DFD960703") + QByteArray("abd")));
    QVERIFY(line.dev->writeProtected);
    QVERIFY(line.sndUD(0x51, hex("0DFD960703") + QByteArray("abc")));
    QVERIFY(!line.dev->writeProtected);
    // An empty password.
    QVERIFY(line.sndUD(0x51, hex("0DFD1600")));
    QVERIFY(line.dev->writeProtected);
    // Reset sub-code 00 asks for the full telegram (L = D4), whose last user byte has bit 7 set
    // while the device is protected.
    QVERIFY(line.sndUD(0x50, hex("00")));
    QByteArray a = line.reqUD2();
    QCOMPARE(uint8_t(a[1]), uint8_t(0xD4));
    QCOMPARE(uint8_t(a[a.size() - 3]) & 0x80, 0x80);
    QVERIFY(line.sndUD(0x51, hex("0DFD960700")));
    QVERIFY(!line.dev->writeProtected);
}

void TestFalconDevice::mjSettingsAndResets()
{
    Line line(QStringLiteral("falcon:model=mj"));
    // Short telegram until a reset with sub-code 00 asks for the full one.
    QCOMPARE(uint8_t(line.reqUD2()[1]), uint8_t(0x4D));
    // 50 00 gives a single D4 answer, after which the short 4D telegram returns; 50 30 switches to
    // the long one until 50 20.
    QVERIFY(line.sndUD(0x50, hex("00")));
    QCOMPARE(uint8_t(line.reqUD2()[1]), uint8_t(0xD4));
    QCOMPARE(uint8_t(line.reqUD2()[1]), uint8_t(0x4D));
    QVERIFY(line.sndUD(0x50, hex("30")));
    QVERIFY(line.dev->longTelegram);
    QVERIFY(line.sndUD(0x51, hex("01FD1884")));
    QVERIFY(line.sndUD(0x51, hex("0A932A9999")));
    QVERIFY(line.sndUD(0x51, hex("0AFD9AB6735000")));
    QVERIFY(line.sndUD(0x51, hex("077956341233" "EE21" "2A" "16")));
    QByteArray a = line.reqUD2();
    const int n = int(a.size());
    // Offsets are counted from the end: n - 5 holds the 01FD18 value 84, n - 30 the 0A932A value
    // 99 99, and n - 23 the 50 00 that ended the 0AFD9A record.
    QCOMPARE(uint8_t(a[n - 5]), uint8_t(0x84));
    QCOMPARE(a.mid(n - 30, 2), hex("9999"));
    QCOMPARE(a.mid(n - 23, 2), hex("5000"));
    QCOMPARE(a.mid(11, 4), hex("EE212A16")); // HON, generation 2A, medium 16
    // Erase history, reset alarms.
    line.dev->removalAlarm = line.dev->lowBattery = true;
    // 50 80 clears the monthly history, and 50 81 clears the removal and low-battery alarms.
    QVERIFY(line.sndUD(0x50, hex("80")));
    QCOMPARE(line.dev->months[0].value, uint64_t(0));
    QVERIFY(line.sndUD(0x50, hex("81")));
    QVERIFY(!line.dev->removalAlarm && !line.dev->lowBattery);
    QVERIFY(line.sndUD(0x50, hex("20")));
    QVERIFY(!line.dev->longTelegram);
}

void TestFalconDevice::modelKeyKeepsExplicitIdentity()
{
    // The address and ID given before model stay as given, while model=tmpf still sets version
    // 0x04 and manufacturer ELS.
    Line line(QStringLiteral("falcon:address=7,id=1234,model=tmpf"));
    QCOMPARE(line.dev->address, uint8_t(7));
    QCOMPARE(line.dev->idText(), QStringLiteral("00001234"));
    QCOMPARE(line.dev->version, uint8_t(0x04));
    QCOMPARE(line.dev->manufacturerText(), QStringLiteral("ELS"));
}

void TestFalconDevice::badKeysRefused_data()
{
    QTest::addColumn<QString>("desc");
    // Each description must be refused by addDevice with a message: an unknown model, an
    // unreadable time, long=2, length d6 for mj, a 33-character password and an unknown key.
    QTest::newRow("model") << "falcon:model=falcon2";
    QTest::newRow("time") << "falcon:time=yesterday";
    QTest::newRow("long") << "falcon:long=2";
    QTest::newRow("length") << "falcon:model=mj,length=d6";
    QTest::newRow("password") << "falcon:password=123456789012345678901234567890123";
    QTest::newRow("unknown") << "falcon:colour=red";
}

void TestFalconDevice::badKeysRefused()
{
    QFETCH(QString, desc);
    // A bus on the stack is enough, since no frames are sent.
    sim::Bus bus;
    QString error;
    QVERIFY(!bus.addDevice(desc, &error));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestFalconDevice)
#include "tst_falcondevice.moc"
