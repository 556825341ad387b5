// The simulated cma10/20, Modularis, MBusW, Maddalena Evo, WZ M-Bus, EHZ and
// SX642 meters: raw master frames in; their answers compared byte by byte
// with the golden telegrams in tests/data and their state after writes.
#include "sim/cma10device.h"
#include "sim/ehzdevice.h"
#include "sim/evodevice.h"
#include "sim/mbuswdevice.h"
#include "sim/modularisdevice.h"
#include "sim/sx642device.h"
#include "sim/wzmdevice.h"
#include "support/simline.h"

#include <QtTest>

namespace {

// Turns a hex literal into raw bytes.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// One simulated meter alone on a bus fed directly with master frames.
// The meter is addressed at 254 and written with CI 0x51 unless a test says otherwise.
class Line : public SimLineOf<sim::Device> {
public:
    using SimLineOf::SimLineOf;
    // These hide the base names of SimLine and add defaults: address 254, and for sndUD CI 0x51
    // with the data given first.
    QByteArray reqUD2(uint8_t a = 254) { return SimLine::reqUD2(a); }
    bool nke(uint8_t a = 254) { return SimLine::nke(a); }
    bool sndUD(const QByteArray &data, uint8_t a = 254, uint8_t ci = 0x51) { return SimLine::sndUD(a, ci, data); }
};

// Returns the L byte, or -1 when the frame is shorter than two bytes, so an empty answer fails the
// comparisons rather than reading out of range.
int L(const QByteArray &f) { return f.size() > 1 ? uint8_t(f[1]) : -1; }
// Returns 0 beyond the end of the frame, so a short answer fails by value instead of asserting.
uint8_t at(const QByteArray &f, int i) { return i < f.size() ? uint8_t(f[i]) : 0; }

} // namespace

// Each slot builds its own Line, so counters such as readouts and the telegram sequences start
// fresh.
class TestTelegramDevices : public QObject {
    Q_OBJECT
private slots:
    void answersAreTheGoldenTelegrams_data();
    void answersAreTheGoldenTelegrams();

    void cma10TemperatureLogAfterNke();
    void cma10LcdCommands();
    void cma10WakeTelegramThenFull();
    void cma10AddressAndId();

    void modularisWrites();
    void modularisWriteProtection();

    void mbuswFullTelegramOnlyAfterSelection();
    void mbuswWrites();

    void evoManufacturerRecordsInOneTelegram();
    void evoResetAlarmsAndBackwardVolume();

    void wzmIdAutomatismAndInterval();
    void wzmReadoutCountRises();

    void ehzSettingsTelegramAndWrites();

    void sx642SecondTelegramAndWrites();
    void sx642FirstTelegramLengths_data();
    void sx642FirstTelegramLengths();
    void sx642RefreshOnNke();
};

// The "empty" value sends an SND_UD with no data, which switches ehz and sx642 to their second
// telegram for one read.
void TestTelegramDevices::answersAreTheGoldenTelegrams_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("before"); // "": nothing; "empty": SND_UD without data; else hex data of an SND_UD
    QTest::addColumn<QString>("file");
    QTest::newRow("cma10 room sensor") << "cma10:time=2026-03-15T13:45,access=0x11" << "" << "cma10/room_1b.hex";
    QTest::newRow("cma10 L 0x4D")
        << "cma10:layout=4d,address=8,id=30020001,fab=87654321,humidity=5203,hmin=4100,hmax=7777,temp=1905,"
           "tmin=5,tmax=3010,avg=1,inputs=0,unread=0,contrast=40,access=0x22"
        << "" << "cma10/sensor_4d.hex";
    QTest::newRow("cma10 L 0x52")
        << "cma10:layout=52,address=9,id=30030002,fab=00ABCDEF,humidity=10000,hmin=999,hmax=65535,temp=2207,"
           "tmin=2100,tmax=2301,avg=12,inputs=0,message=,contrast=63,access=0x33"
        << "" << "cma10/sensor_52.hex";
    QTest::newRow("modularis hot water") << "modularis:protect=1,errors=0x20,access=0x44" << "" << "modularis/hotwater.hex";
    QTest::newRow("modularis cold water")
        << "modularis:address=3,id=17000002,medium=0x16,counter=42,time=2026-01-01T00:00,due=2026-01-01,"
           "duecounter=0,nextdue=2027-01-01,fab=A0001234,multiplier=1,errors=0x58,access=0x01"
        << "" << "modularis/coldwater.hex";
    QTest::newRow("mbusw standard") << "mbusw:access=0x54" << "" << "mbusw/default.hex";
    QTest::newRow("mbusw after 7F") << "mbusw:access=0x55" << "7F" << "mbusw/selected.hex";
    QTest::newRow("evo") << "evo:errors=4,access=0x66" << "" << "evo/coldwater.hex";
    QTest::newRow("wzm") << "wzm:readouts=3,access=0x77" << "" << "wzm/heat.hex";
    QTest::newRow("ehz readings") << "ehz:access=0x21" << "" << "ehz/first.hex";
    QTest::newRow("ehz settings") << "ehz:access=0x22" << "empty" << "ehz/second.hex";
    QTest::newRow("sx642 first") << "sx642:access=0x88" << "" << "sx642/first.hex";
    QTest::newRow("sx642 short first")
        << "sx642:firstl=0x1E,id=64200002,version=0x1C,errors=2,access=0x89" << "" << "sx642/first_short.hex";
    QTest::newRow("sx642 second") << "sx642:access=0x8A" << "empty" << "sx642/second.hex";
    QTest::newRow("sx642 very old second")
        << "sx642:id=64200002,version=0x1C,old=1,counter1=7,counter2=8,vif1=0x16,vif2=0x16,timer=0x123456,access=0x8B"
        << "empty" << "sx642/second_old.hex";
}

void TestTelegramDevices::answersAreTheGoldenTelegrams()
{
    QFETCH(QString, device);
    QFETCH(QString, before);
    QFETCH(QString, file);
    Line line(device);
    if (before == QLatin1String("empty"))
        QVERIFY(line.sndUD({}));
    else if (!before.isEmpty())
        QVERIFY(line.sndUD(QByteArray::fromHex(before.toLatin1())));
    const QByteArray answer = line.reqUD2();
    // Both frames are compared as spaced hex, so a failing QCOMPARE prints them byte by byte.
    QCOMPARE(answer.toHex(' '), SimGolden(file).toHex(' '));
}

void TestTelegramDevices::cma10TemperatureLogAfterNke()
{
    Line line(QStringLiteral("cma10:access=0x12"));
    // After an NKE the cma10 answers its 1 h and then its 24 h temperature log before returning to
    // the data telegram (L 0x53).
    QVERIFY(line.nke());
    QCOMPARE(line.reqUD2().toHex(' '), SimGolden(QStringLiteral("cma10/templog_1h.hex")).toHex(' '));
    QCOMPARE(line.reqUD2().toHex(' '), SimGolden(QStringLiteral("cma10/templog_24h.hex")).toHex(' '));
    QCOMPARE(L(line.reqUD2()), 0x53); // the data telegram again
}

void TestTelegramDevices::cma10LcdCommands()
{
    Line line(QStringLiteral("cma10:message=,inputs=0"));
    auto *d = line.as<sim::Cma10Device>();
    QCOMPARE(at(line.reqUD2(), 22), uint8_t(0x00));

    // 0F 01 sets the contrast, which reappears at byte 81.
    QVERIFY(line.sndUD(hex("0F0120")));
    QCOMPARE(int(d->contrast), 0x20);
    QVERIFY(line.sndUD(hex("0F0140"))); // 64 is out of range: kept
    QCOMPARE(int(d->contrast), 0x20);
    QCOMPARE(at(line.reqUD2(), 81), uint8_t(0x20));

    const QByteArray text = "Line one      Line two";
    // The message is stored byte for byte. Status byte 22 then reports 0xC0, and 0F 03 clears both
    // the message and those bits.
    QVERIFY(line.sndUD(hex("0F02") + text));
    QCOMPARE(d->message, text);
    QCOMPARE(at(line.reqUD2(), 22), uint8_t(0xC0)); // message available, unread

    QVERIFY(line.sndUD(hex("0F03")));
    QVERIFY(d->message.isEmpty());
    QCOMPARE(at(line.reqUD2(), 22), uint8_t(0x00));
}

void TestTelegramDevices::cma10WakeTelegramThenFull()
{
    Line line(QStringLiteral("cma10:wake=1"));
    // With wake=1, only the first read gets the short L 0x13 telegram.
    QCOMPARE(L(line.reqUD2()), 0x13);
    QCOMPARE(L(line.reqUD2()), 0x53);
}

void TestTelegramDevices::cma10AddressAndId()
{
    Line line(QStringLiteral("cma10"));
    // The write goes to address 7. It sets address 9 and the ID, whose BCD bytes 78 56 34 12 read
    // back as 12345678.
    QVERIFY(line.sndUD(hex("017A09") + hex("0C7978563412"), 7));
    QCOMPARE(int(line.dev->address), 9);
    QCOMPARE(line.dev->idText(), QStringLiteral("12345678"));
}

void TestTelegramDevices::modularisWrites()
{
    Line line(QStringLiteral("modularis"));
    auto *d = line.as<sim::ModularisDevice>();
    // Clock trace for 1E 0A 0F 16: 30 minutes, 10 hours, day 15 with year low bits 000, and 0x16 =
    // 0x10 + month 6, so year 0001000 = 8. The next due 3F 3C: day 31 plus 0x20 and 0x30 plus
    // month 12 give year 0011001 = 25.
    QVERIFY(line.sndUD(hex("017A05") + hex("077921436587FFFFFF16") + hex("441300000100") + hex("046D1E0A0F16") +
                       hex("426C1F1C") + hex("42EC7E3F3C")));
    QCOMPARE(int(d->address), 5);
    QCOMPARE(d->idText(), QStringLiteral("87654321"));
    QCOMPARE(int(d->medium), 0x16);
    QCOMPARE(d->counter, 10000u);
    QCOMPARE(d->clock.now(), QDateTime(QDate(2008, 6, 15), QTime(10, 30)));
    QCOMPARE(d->dueDate, QDate(2008, 12, 31));
    QCOMPARE(d->nextDue, QDate(2025, 12, 31));
}

void TestTelegramDevices::modularisWriteProtection()
{
    Line line(QStringLiteral("modularis:counter=5"));
    auto *d = line.as<sim::ModularisDevice>();
    QCOMPARE(at(line.reqUD2(), 16) & 0x02, 0);
    // 0F 55 sets bit 0x02 of status byte 16. After it, address writes still apply but counter
    // writes do not.
    QVERIFY(line.sndUD(hex("0F55")));
    QCOMPARE(at(line.reqUD2(), 16) & 0x02, 0x02);
    QVERIFY(line.sndUD(hex("017A06") + hex("441399000000")));
    QCOMPARE(int(d->address), 6);  // the address still changes
    QCOMPARE(d->counter, 5u);      // the counter no longer
}

void TestTelegramDevices::mbuswFullTelegramOnlyAfterSelection()
{
    Line line(QStringLiteral("mbusw"));
    // The short L 0x1B answer is the default. The selection 7F gives one full L 0xBD answer, after
    // which the short answer returns.
    QCOMPARE(L(line.reqUD2()), 0x1B);
    QVERIFY(line.sndUD(hex("7F")));
    const QByteArray full = line.reqUD2();
    QCOMPARE(L(full), 0xBD);
    // Twelve monthly values, newest first, storage 2..13.
    QCOMPARE(full.mid(49, 12).toHex(' '), QByteArray("82 01 6c 41 33 8c 01 13 00 00 12 00"));
    QCOMPARE(L(line.reqUD2()), 0x1B);
}

void TestTelegramDevices::mbuswWrites()
{
    Line line(QStringLiteral("mbusw"));
    auto *d = line.as<sim::MBusWDevice>();
    // The counter 1234 arrives as BCD 34 12 00 00. The clock 00 0C 0F 16 is 12:00 on 15.06.2008,
    // and the next due date 3F 3C is 31.12.2025.
    QVERIFY(line.sndUD(hex("017A1A") + hex("077901000025FFFFFF16") + hex("0C1334120000") + hex("046D000C0F16") +
                       hex("C20FEC7E3F3C")));
    QCOMPARE(int(d->address), 26);
    QCOMPARE(d->idText(), QStringLiteral("25000001"));
    QCOMPARE(int(d->medium), 0x16);
    QCOMPARE(d->counter, 1234u);
    QCOMPARE(d->clock.now(), QDateTime(QDate(2008, 6, 15), QTime(12, 0)));
    QCOMPARE(d->nextDue, QDate(2025, 12, 31));
}

void TestTelegramDevices::evoManufacturerRecordsInOneTelegram()
{
    Line line(QStringLiteral("evo"));
    auto *d = line.as<sim::EvoDevice>();
    // All three 0F records of one frame are applied and counted in commands. The counter is E8 03
    // 00 00, that is 1000, and the fabrication number is BCD 56 34 12 00 00 00, that is 123456.
    QVERIFY(line.sndUD(hex("017A1D") + hex("077901000028FFFFFF07") + hex("046D000C0F16") + hex("0F06E8030000") +
                       hex("0F052F3100") + hex("0F03563412000000")));
    QCOMPARE(int(d->address), 29);
    QCOMPARE(int(d->medium), 0x07);
    QCOMPARE(d->counter, 1000u);
    QCOMPARE(d->nextDue, QDate(2025, 1, 15));
    QCOMPARE(int(d->period), 0);
    QCOMPARE(d->fabNo, 123456ULL);
    QCOMPARE(d->commands.size(), 3);
    const QByteArray a = line.reqUD2();
    QCOMPARE(a.mid(35, 4).toHex(), QByteArray("e8030000"));
    QCOMPARE(a.mid(21, 6).toHex(), QByteArray("563412000000"));
}

void TestTelegramDevices::evoResetAlarmsAndBackwardVolume()
{
    Line line(QStringLiteral("evo:alarms=0xF8,backflags=0xC0,backward=99"));
    auto *d = line.as<sim::EvoDevice>();
    // 0F 04 clears 0x90 from alarms (0xF8 becomes 0x68) and 0x80 from backFlags (0xC0 becomes
    // 0x40), and leaves backward as it was. 0F 07 then zeroes backward.
    QVERIFY(line.sndUD(hex("0F04")));
    QCOMPARE(int(d->alarms), 0x68);
    QCOMPARE(int(d->backFlags), 0x40);
    QCOMPARE(d->backward, 99u);
    QVERIFY(line.sndUD(hex("0F07")));
    QCOMPARE(d->backward, 0u);
    const QByteArray a = line.reqUD2();
    // The answer carries alarms at byte 212 and backFlags at byte 213.
    QCOMPARE(at(a, 212), uint8_t(0x68));
    QCOMPARE(at(a, 213), uint8_t(0x40));
}

void TestTelegramDevices::wzmIdAutomatismAndInterval()
{
    Line line(QStringLiteral("wzm"));
    auto *d = line.as<sim::WzmDevice>();
    QCOMPARE(at(line.reqUD2(), 16) & 0x40, 0);
    // A hand-written ID sets bit 0x40 of status byte 16, and 0F 02 sets the interval to 0x1E, that
    // is 30. 0F 01 11 then restores the automatic ID 55667788 and clears the bit.
    QVERIFY(line.sndUD(hex("017A0C") + hex("0C7911223344") + hex("0F021E")));
    QCOMPARE(int(d->address), 12);
    QCOMPARE(d->idText(), QStringLiteral("44332211"));
    QCOMPARE(int(d->interval), 30);
    QCOMPARE(at(line.reqUD2(), 16) & 0x40, 0x40); // ID kept by hand
    QVERIFY(line.sndUD(hex("0F0111")));
    QCOMPARE(d->idText(), QStringLiteral("55667788"));
    const QByteArray a = line.reqUD2();
    QCOMPARE(at(a, 16) & 0x40, 0);
    // Byte 65 carries the interval, and byte 66 the readout count.
    QCOMPARE(at(a, 65), uint8_t(30));
}

void TestTelegramDevices::wzmReadoutCountRises()
{
    Line line(QStringLiteral("wzm:readouts=254"));
    // Each answer reports the count before it rises, and the uint8_t value wraps from 255 to 0.
    QCOMPARE(at(line.reqUD2(), 66), uint8_t(254));
    QCOMPARE(at(line.reqUD2(), 66), uint8_t(255));
    QCOMPARE(at(line.reqUD2(), 66), uint8_t(0));
}

void TestTelegramDevices::ehzSettingsTelegramAndWrites()
{
    Line line(QStringLiteral("ehz"));
    auto *d = line.as<sim::EhzDevice>();
    // Readings answer with L 0x36. An SND_UD with no data turns only the next read into the
    // settings telegram (L 0x1F).
    QCOMPARE(L(line.reqUD2()), 0x36);
    QCOMPARE(L(line.reqUD2()), 0x36);
    QVERIFY(line.sndUD({}));
    QCOMPARE(L(line.reqUD2()), 0x1F);
    QCOMPARE(L(line.reqUD2()), 0x36);

    QVERIFY(line.sndUD(hex("017A0C") + hex("0C7999999999") + hex("046D1E0A0F16") + hex("0422E8030000") +
                       hex("040364000000") + hex("02FB760300") + hex("02FD600000") + hex("017F64") + hex("027FC800") +
                       hex("022B1027")));
    QCOMPARE(int(d->address), 12);
    QCOMPARE(d->idText(), QStringLiteral("99999999"));
    QCOMPARE(d->clock.now(), QDateTime(QDate(2008, 6, 15), QTime(10, 30)));
    QCOMPARE(d->hours, 1000u);
    QCOMPARE(d->energy, 100u);
    QCOMPARE(int(d->energyVif), 0x03);
    QCOMPARE(int(d->powerFails), 3);
    QCOMPARE(int(d->transformer), 0);
    QCOMPARE(int(d->divider), 100);
    QCOMPARE(int(d->averaging), 200);
    QCOMPARE(int(d->startPower), 10000);
    QCOMPARE(int(d->startVif), 0x2B);
    // After the move to address 12, the settings telegram echoes the last four written records
    // from byte 19.
    QVERIFY(line.sndUD({}, 12));
    const QByteArray s = line.reqUD2(12);
    QCOMPARE(s.mid(19).left(16).toHex(' '), QByteArray("02 fd 60 00 00 01 7f 64 02 7f c8 00 02 2b 10 27"));
}

void TestTelegramDevices::sx642SecondTelegramAndWrites()
{
    Line line(QStringLiteral("sx642"));
    auto *d = line.as<sim::Sx642Device>();
    // The counters are written with VIF 16, but the answer keeps their units 13 and 14. The timer
    // becomes 3C 00 00 00, that is 60.
    QVERIFY(line.sndUD(hex("017A10") + hex("0C7901000000") + hex("844016D2040000") + hex("84804016E8030000") +
                       hex("047F3C000000")));
    QCOMPARE(int(d->address), 16);
    QCOMPARE(d->counter1, 1234u);
    QCOMPARE(d->counter2, 1000u);
    QCOMPARE(d->timer, 60u);
    QCOMPARE(int(d->vif1), 0x13); // the units stay
    QVERIFY(line.sndUD({}, 16));
    const QByteArray s = line.reqUD2(16);
    QCOMPARE(L(s), 0x24);
    QCOMPARE(s.mid(19, 21).toHex(' '), QByteArray("84 40 13 d2 04 00 00 84 80 40 14 e8 03 00 00 04 7f 3c 00 00 00"));
    // The three-byte 03 7F record writes a 24-bit timer: 56 34 12 becomes 0x123456.
    QVERIFY(line.sndUD(hex("037F563412"), 16));
    QCOMPARE(d->timer, 0x123456u);
}

void TestTelegramDevices::sx642FirstTelegramLengths_data()
{
    QTest::addColumn<int>("firstL");
    // Each firstl value has its own layout. Byte lastRecordEnd starts the manufacturer data with
    // 0F.
    QTest::addColumn<int>("lastRecordEnd"); // index after the last standard record
    QTest::newRow("0x1E") << 0x1E << 31;
    QTest::newRow("0x3B") << 0x3B << 58;
    QTest::newRow("0x4A") << 0x4A << 76;
    QTest::newRow("0x4C") << 0x4C << 76;
    QTest::newRow("0x5B") << 0x5B << 76;
}

void TestTelegramDevices::sx642FirstTelegramLengths()
{
    QFETCH(int, firstL);
    QFETCH(int, lastRecordEnd);
    Line line(QStringLiteral("sx642:errors=0x1F,firstl=%1").arg(firstL));
    const QByteArray a = line.reqUD2();
    QCOMPARE(L(a), firstL);
    QCOMPARE(at(a, lastRecordEnd), uint8_t(0x0F));
    // The user data ends at L+3, so the error byte from errors=0x1F must sit there.
    QCOMPARE(at(a, firstL + 3), uint8_t(0x1F)); // the error byte ends the user data
}

void TestTelegramDevices::sx642RefreshOnNke()
{
    Line line(QStringLiteral("sx642:energy=10"));
    auto *d = line.as<sim::Sx642Device>();
    // An NKE counts one refresh. Bytes 21..24 then read 11 in BCD, one above the configured energy
    // of 10.
    QVERIFY(line.nke());
    QCOMPARE(d->refreshes, 1);
    QCOMPARE(line.reqUD2().mid(21, 4).toHex(), QByteArray("11000000"));
}

QTEST_GUILESS_MAIN(TestTelegramDevices)
#include "tst_telegramdevices.moc"
