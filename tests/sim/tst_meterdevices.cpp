// Simulated NZR NDWH, Kundo G20, GMC-I U118x and U12/13, ENDYS AN and ANI:
// each answers exactly its golden telegrams and applies its writes.
#include "sim/endysdevice.h"
#include "sim/g20device.h"
#include "sim/gmcdevice.h"
#include "sim/nzrdevice.h"
#include "support/simline.h"

#include <QtTest>

namespace {

// Turns a hex literal into raw bytes.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

using Line = SimLineOf<sim::Device>;

} // namespace

// Each slot builds its own Line. Line is the generic sim::Device line, so as<T>() gives access to
// a meter's own fields.
class TestMeterDevices : public QObject {
    Q_OBJECT
private slots:
    void goldenTelegrams_data();
    void goldenTelegrams();
    void ndwhWrites();
    void g20Selection();
    void u118xWritesAndFreeze();
    void u1213TelegramSwitch();
    void endysCommands();
    void aniLoadProfileAndReset();
};

// The prefix of the description before the colon picks the meter type. When "before" is not empty,
// its bytes are sent with CI 0x51 to the meter's own address before the read.
void TestMeterDevices::goldenTelegrams_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QByteArray>("before"); // SND_UD CI 0x51 data sent first (may be empty)
    QTest::addColumn<QString>("file");
    QTest::newRow("ndwh") << "ndwh:status=0xA0" << QByteArray() << "nzr/ndwh.hex";
    QTest::newRow("ndwh units") << "ndwh:address=7,id=60000002,status=0x40,access=3,low=42,high=99999999,vif=0x07,vifhigh=0x17"
                                << QByteArray() << "nzr/ndwh_units.hex";
    QTest::newRow("g20 heat") << "g20" << QByteArray() << "g20/heat.hex";
    QTest::newRow("g20 cooling") << "g20:status=0x22" << hex("0F11") << "g20/cooling.hex";
    QTest::newRow("u118x") << "u118x:time=2026-03-15T13:45,status=0x0A,mode=5" << QByteArray() << "gmc/u118x.hex";
    QTest::newRow("u1213 long") << "u1213:time=2026-03-15T13:45" << QByteArray() << "gmc/u1213_long.hex";
    QTest::newRow("u1213 short") << "u1213" << hex("487E") << "gmc/u1213_short.hex";
    QTest::newRow("an") << "endysan:status=0x60" << QByteArray() << "endys/an.hex";
    QTest::newRow("an old") << "endysan:address=9,id=22000002,version=0x10,status=0x98,value=4321" << QByteArray()
                            << "endys/an_old.hex";
    QTest::newRow("ani") << "endysani" << QByteArray() << "endys/ani.hex";
    QTest::newRow("ani extended") << "endysani:extended=1" << QByteArray() << "endys/ani_extended.hex";
}

void TestMeterDevices::goldenTelegrams()
{
    QFETCH(QString, desc);
    QFETCH(QByteArray, before);
    QFETCH(QString, file);
    Line line(desc);
    // The u118x row expects powerOut at -5, which the test sets on the device object itself rather
    // than through the description.
    if (desc.startsWith("u118x"))
        line.as<sim::U118xDevice>()->powerOut = -5;
    if (!before.isEmpty())
        QVERIFY(line.sndUD(line.dev->address, 0x51, before));
    // SimGolden loads the expected frame from the named file, and the whole frame is compared,
    // including the checksum.
    QCOMPARE(line.reqUD2(line.dev->address), SimGolden(file));
}

void TestMeterDevices::ndwhWrites()
{
    Line line("ndwh");
    // The write goes to address 30. Its 01 7A record moves the meter to address 12, and its 0C 79
    // record sets the ID from the BCD bytes 99 88 77 66, which read back as the text 66778899.
    QVERIFY(line.sndUD(30, 0x51, hex("017A0C0C7999887766")));
    QCOMPARE(line.dev->address, uint8_t(12));
    QCOMPARE(line.dev->idText(), QString("66778899"));
    const QByteArray f = line.reqUD2(12);
    QCOMPARE(f.mid(7, 4), hex("99887766"));
}

void TestMeterDevices::g20Selection()
{
    Line line("g20:address=3");
    // Byte 14 holds the medium: 0x04 by default, 0x0A after the selection 0F 11, and 0x04 again
    // after 0F 10.
    QCOMPARE(uint8_t(line.reqUD2(254)[14]), uint8_t(0x04));
    QVERIFY(line.sndUD(254, 0x51, hex("0F11")));
    const QByteArray cool = line.reqUD2(254);
    QCOMPARE(uint8_t(cool[14]), uint8_t(0x0A));
    // The cooling energy 815 appears in BCD, least significant pair first.
    QCOMPARE(cool.mid(21, 4), hex("15080000")); // cooling energy 815
    QVERIFY(line.sndUD(254, 0x51, hex("0F10")));
    QCOMPARE(uint8_t(line.reqUD2(254)[14]), uint8_t(0x04));
    // A write at the own address 3 still changes the address. selections counts the two 0F 1x
    // writes, so it reaches 2.
    QVERIFY(line.sndUD(3, 0x51, hex("017A2A")));
    QCOMPARE(line.dev->address, uint8_t(42));
    QCOMPARE(line.as<sim::G20Device>()->selections, 2);
}

void TestMeterDevices::u118xWritesAndFreeze()
{
    Line line("u118x:time=2026-03-15T13:45");
    auto *d = line.as<sim::U118xDevice>();
    // 16.04.26_10:20 and next due 30.06.26_00:00
    QVERIFY(line.sndUD(32, 0x51, hex("017A05") + hex("0C7912345678") + hex("046D140A5034") + hex("446D00005E36")));
    QCOMPARE(d->address, uint8_t(5));
    QCOMPARE(d->idText(), QString("78563412"));
    QCOMPARE(d->clock.now(), QDateTime(QDate(2026, 4, 16), QTime(10, 20)));
    QCOMPARE(d->nextDue, QDateTime(QDate(2026, 6, 30), QTime(0, 0)));
    // The freeze with CI 0x54 and no data counts in freezes and copies energyIn to dueEnergyIn.
    // The due-date stamp takes the clock that was just written.
    QVERIFY(line.sndUD(5, 0x54, QByteArray()));
    QCOMPARE(d->freezes, 1);
    QCOMPARE(d->dueEnergyIn, d->energyIn);
    const QByteArray f = line.reqUD2(5);
    QCOMPARE(f.mid(46, 4), hex("140A5034"));   // due-date stamp = clock
    QCOMPARE(f.mid(28, 4), hex("00005E36"));   // next due date
}

void TestMeterDevices::u1213TelegramSwitch()
{
    Line line("u1213:big=1,status=0x58,time=2026-03-15T13:45");
    auto *d = line.as<sim::U1213Device>();
    // The energy, power, dueEnergy and type fields are set on the device itself so that the first
    // golden file matches.
    d->energy = 1234;
    d->power = 25;
    d->dueEnergy = 1000;
    d->type = 0x25;
    QCOMPARE(line.reqUD2(33), SimGolden("gmc/u1213_long_fb.hex"));
    QVERIFY(line.sndUD(33, 0x51, hex("487E")));
    // accessNo and status are zeroed after the switch so that the short golden file matches.
    d->accessNo = 0;
    d->status = 0;
    QCOMPARE(line.reqUD2(33), SimGolden("gmc/u1213_short_fb.hex"));
    // One frame keeps the address at 33 (0x21), writes the next due date, and uses 08 7E to return
    // to the long telegram, whose L at byte 1 is then 0x38.
    QVERIFY(line.sndUD(33, 0x51, hex("017A21") + hex("44ED7E00005E36") + hex("087E")));
    QVERIFY(d->longTelegram);
    QCOMPARE(d->nextDue, QDateTime(QDate(2026, 6, 30), QTime(0, 0)));
    QCOMPARE(uint8_t(line.reqUD2(33)[1]), uint8_t(0x38));
}

void TestMeterDevices::endysCommands()
{
    Line line("endysan:status=0");
    // Status byte 16 follows the commands: 0F 44 sets 0x40, 0F 22 clears it, and 0F 55 sets 0x80.
    QVERIFY(line.sndUD(34, 0x51, hex("0F44")));
    QCOMPARE(uint8_t(line.reqUD2(34)[16]), uint8_t(0x40));
    QVERIFY(line.sndUD(34, 0x51, hex("0F22")));
    QCOMPARE(uint8_t(line.reqUD2(34)[16]), uint8_t(0x00));
    QVERIFY(line.sndUD(34, 0x51, hex("0F55")));
    QCOMPARE(uint8_t(line.reqUD2(34)[16]), uint8_t(0x80));
    // The ID record carries 87 65 43 21, least significant pair first, so idText reads 21436587.
    QVERIFY(line.sndUD(34, 0x51, hex("017A06") + hex("077987654321FFFFFF19")));
    QCOMPARE(line.dev->address, uint8_t(6));
    QCOMPARE(line.dev->idText(), QString("21436587"));
}

void TestMeterDevices::aniLoadProfileAndReset()
{
    Line line("endysani:extended=1");
    auto *d = line.as<sim::EndysDevice>();
    // The extended mode answers with L 0x73.
    QCOMPARE(uint8_t(line.reqUD2(35)[1]), uint8_t(0x73));
    // The five FF bytes after 0F 56 set a 40-bit counter.
    QVERIFY(line.sndUD(35, 0x51, hex("0F56") + hex("FFFFFFFFFF")));
    QCOMPARE(d->counter, 0xFFFFFFFFFFull);
    // CI 0x50 with no data counts a reset. The next answer is L 0x1C, and bytes 21..24 still hold
    // FF FF FF FF, the low 32 bits of the counter.
    QVERIFY(line.sndUD(35, 0x50, QByteArray()));
    QCOMPARE(d->resets, 1);
    const QByteArray f = line.reqUD2(35);
    QCOMPARE(uint8_t(f[1]), uint8_t(0x1C));
    QCOMPARE(f.mid(21, 4), hex("FFFFFFFF"));
}

QTEST_GUILESS_MAIN(TestMeterDevices)
#include "tst_meterdevices.moc"
