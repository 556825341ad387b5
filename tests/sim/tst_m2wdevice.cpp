// The simulated Tallux M2W: answer layout byte by byte, radio and port writes
// with the long header, selection, commands, and the radio key that is taken
// but never answered.
#include "sim/m2wdevice.h"
#include "support/simline.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

class Line : public SimLineOf<sim::M2WDevice> {
public:
    explicit Line(const QString &desc) : SimLineOf(desc, 1000) {}
};

// Reads a frame byte as unsigned so it compares correctly with integer literals.
uint8_t at(const QByteArray &f, int i) { return uint8_t(f.at(i)); }

// Port 1 answers at 60 and port 2 at 61 (address - 60 gives the port index); the radio ID is
// 52000001, the port ID is 52100001, and the clock is fixed.
const char *kDevice = "m2w:address=60,id=52000001,portid=52100001,time=2026-03-15T13:45";

} // namespace

class TestM2WDevice : public QObject {
    Q_OBJECT
private slots:
    void shortTelegram_data();
    void shortTelegram();
    void longTelegram();
    void portSelection();
    void radioWrite();
    void keyNeverAnswered();
    void portWrite_data();
    void portWrite();
    void writeProtectionAndFreeze();
    void telegramLengthAndErase();
};

void TestM2WDevice::shortTelegram_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<int>("address");
    // Only A[32], A[36..37] and A[41] come from this column; A[18] is checked against the
    // encryption number taken from desc.
    QTest::addColumn<QByteArray>("radio");  // A[18], A[32], A[36..37], A[41]
    QTest::newRow("port 1 defaults") << QString(kDevice) << 60 << hex("01 0009 03");
    QTest::newRow("port 2, C1, Mode 7, 10 s, input 2")
        << QString(kDevice) + ",mode=2,encryption=7,interval=10,inputs=2" << 61 << hex("02 1000 02");
    QTest::newRow("S1, Mode 5, 9999 s") << QString(kDevice) + ",mode=0,encryption=5,interval=9999" << 60
                                       << hex("00 9999 03");
}

void TestM2WDevice::shortTelegram()
{
    QFETCH(QString, desc);
    QFETCH(int, address);
    QFETCH(QByteArray, radio);
    Line line(desc);
    // The expected encryption byte is 7 or 5 from the description, otherwise 0.
    const QByteArray enc = QByteArray(1, char(desc.contains("encryption=7") ? 7 : desc.contains("encryption=5") ? 5 : 0));
    const int port = address - 60;
    const QByteArray f = line.reqUD2(uint8_t(address));
    const int L = tg::CheckFrame(f);
    QCOMPARE(L, 0x53);
    QCOMPARE(at(f, 4), 0x08);
    QCOMPARE(at(f, 5), address);
    QCOMPARE(at(f, 6), 0x72);
    QCOMPARE(f.mid(7, 4), hex("01000052"));           // the radio device's ID
    QCOMPARE(f.mid(11, 2), hex("522c"));              // "KBR"
    QCOMPARE(at(f, 13), 0x50);
    QCOMPARE(at(f, 14), 0x37);
    QCOMPARE(f.mid(17, 2), QByteArray(1, '\0') + enc);
    QCOMPARE(f.mid(19, 13), QByteArray::fromHex("017c0a") + "edoM-suBMw");
    QCOMPARE(at(f, 32), at(radio, 0));
    QCOMPARE(f.mid(33, 3), hex("0afd3c"));
    QCOMPARE(f.mid(36, 2), radio.mid(1, 2));
    QCOMPARE(f.mid(38, 3), hex("01fd1b"));
    QCOMPARE(at(f, 41), at(radio, 3));
    QCOMPARE(f.mid(42, 3), QByteArray::fromHex("017a") + char(address));
    QCOMPARE(f.mid(45, 2), hex("0c79"));
    // Port 2's ID ends in 02 where port 1's ends in 01, both written low byte first.
    QCOMPARE(f.mid(47, 4), port ? hex("02001052") : hex("01001052"));
    QCOMPARE(f.mid(51, 4), hex("01fd0907"));
    QCOMPARE(f.mid(55, 2), hex("0c13"));
    // Each port starts with its own BCD counter: 00023456 for port 1 and 00024567 for port 2.
    QCOMPARE(f.mid(57, 4), port ? hex("67450200") : hex("56340200"));
    // clock 15.03.26 13:45: minute, hour, day | year bits 0-2, month | year bits 3-6
    QCOMPARE(f.mid(61, 6), hex("046d2d0d4f33"));
    QCOMPARE(f.mid(67, 4), hex("426c" "3f3c"));        // 31.12.25
    QCOMPARE(f.mid(71, 2), hex("4c13"));
    QCOMPARE(f.mid(77, 5), hex("82016c" "5f3c"));      // 31.12.26
    QCOMPARE(at(f, 82), 0x0F);
    // The last four user bytes, starting at index L, begin with the port index, followed by 01 01
    // 00.
    QCOMPARE(f.mid(L, 4), QByteArray(1, char(port)) + hex("010100"));
}

// The long answer (L = E0) carries the fab number, the monthly reference date and 15 monthly
// values of port 1.
void TestM2WDevice::longTelegram()
{
    Line line(QString(kDevice) + ",long=1,errors=0x21,sw=W2.00");
    sim::M2WDevice::Port &p = line.dev->ports[0];
    p.fabNo = 0x87654321;
    p.monthlyRef = {1, 2, 9};
    for (int k = 0; k < 15; ++k)
        p.monthly[size_t(k)] = uint32_t(0x100 + k);
    const QByteArray f = line.reqUD2(60);
    const int L = tg::CheckFrame(f);
    QCOMPARE(L, 0xE0);
    QCOMPARE(f.mid(82, 6), hex("0c78" "21436587"));
    // Type G date {1, 2, 9}: day 1 | (9 & 7) << 5 = 0x21 and month 2 | (9 >> 3) << 4 = 0x12.
    QCOMPARE(f.mid(98, 5), hex("c2016c" "2112"));
    for (int k = 0; k < 15; ++k) {
        // Record k starts at 105 + 7k with 0x13, then 0x100 + k low byte first: k, 01, 00, 00.
        QCOMPARE(at(f, 105 + 7 * k), 0x13);
        QCOMPARE(f.mid(106 + 7 * k, 4), QByteArray(1, char(k)) + hex("010000"));
    }
    // errors sits at L - 2, and the software text W2.00 is stored reversed, with its first
    // character at L - 6.
    QCOMPARE(at(f, L - 2), 0x21);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(char(f[L - 6 - i]), QByteArray("W2.00")[i]);
    QCOMPARE(f.mid(L, 4), hex("00010100"));

    // Dropping the version block shortens the answer to L = D1, 15 bytes less; version 0x60 falls
    // back to the short 0x53 even though long=1.
    line.dev->versionBlock = false;
    QCOMPARE(tg::CheckFrame(line.reqUD2(60)), 0xD1);
    line.dev->version = 0x60;                          // no telegram-length switching
    QCOMPARE(tg::CheckFrame(line.reqUD2(60)), 0x53);
}

void TestM2WDevice::portSelection()
{
    Line line(kDevice);
    // At 254 the selected port answers, which is port 1 at first.
    QCOMPARE(at(line.reqUD2(254), 5), 60);
    QVERIFY(line.sndUD(254, 0x51, hex("017f01")));
    const QByteArray f = line.reqUD2(254);
    // With port 2 selected, the answer shows address 61 and has bit 0 set in byte L, the first of
    // the last four user bytes.
    QCOMPARE(at(f, 5), 61);
    QCOMPARE(at(f, f[1]) & 1, 1);
    QVERIFY(line.sndUD(254, 0x51, hex("017f00")));
    QCOMPARE(at(line.reqUD2(254), 5), 60);
    // Selection by the radio device's ID reaches the selected port at 253.
    QVERIFY(line.sndUD(253, 0x52, hex("01000052ffffffff")));
    QCOMPARE(at(line.reqUD2(253), 5), 60);
}

void TestM2WDevice::radioWrite()
{
    Line line(QString(kDevice) + ",mode=0,interval=60,inputs=0");
    // "Mode 7", T1, 900 s, both inputs, new radio ID, clock 01.07.26 08:30, tariff and long pulse
    const QByteArray data = hex("01000052 522c 50 37 00 00 00 07"
                                "0cf800 99887766"
                                "01fd1b03"
                                "017c0a") + QByteArray("edoM-suBMw") + hex("01"
                                "0afd3c0009"
                                "046d1e084137"
                                "0f50 0101");
    // CI 0x5B starts with a long header: radio ID, 522c, 50, 37, three 00 bytes and a
    // configuration word whose high byte 07 sets the encryption. The records that follow set radio
    // ID 66778899, the mode, interval 900 (BCD 00 09), inputs 3, the clock and the port flags.
    QVERIFY(line.sndUD(254, 0x5B, data));
    // radioWrites counts the accepted radio writes.
    QCOMPARE(line.dev->radioWrites, 1);
    const QByteArray f = line.reqUD2(254);
    QCOMPARE(tg::CheckFrame(f), 0x53);
    QCOMPARE(f.mid(7, 4), hex("99887766"));
    QCOMPARE(at(f, 18), 0x07);
    QCOMPARE(at(f, 32), 0x01);
    QCOMPARE(f.mid(36, 2), hex("0009"));
    QCOMPARE(at(f, 41), 0x03);
    QCOMPARE(f.mid(63, 4), hex("1e084137"));
    // Byte L = 0x53 holds 0x50: the tariff and long-pulse flags of port 1, combined with port
    // index 0.
    QCOMPARE(at(f, 0x53), 0x50);                       // tariff + long pulse on port 1
    // Encryption off again with a configuration word high byte of 0.
    QVERIFY(line.sndUD(254, 0x5B, hex("99887766 522c 50 37 00 00 00 00 01fd1b01")));
    QCOMPARE(at(line.reqUD2(254), 18), 0x00);
}

void TestM2WDevice::keyNeverAnswered()
{
    Line line(QString(kDevice) + ",long=1");
    const QByteArray key = hex("00112233445566778899aabbccddeeff");
    // The 16-byte 0DFD19 record stores the key, which no answer from either port may contain.
    QVERIFY(line.sndUD(254, 0x5B, hex("01000052 522c 50 37 00 00 00 05 0dfd1910") + key + hex("0f000101")));
    QCOMPARE(line.dev->key, key);
    QCOMPARE(at(line.reqUD2(254), 18), 0x05);
    for (uint8_t a : {uint8_t(60), uint8_t(61)}) {
        const QByteArray f = line.reqUD2(a);
        QVERIFY(tg::CheckFrame(f) > 0);
        QVERIFY(!f.contains(key.left(4)));
        QVERIFY(!f.contains(key.mid(12)));
    }
    // A record of another length is not a key.
    QVERIFY(line.sndUD(254, 0x5B, hex("01000052 522c 50 37 00 00 00 05 0dfd1908 0011223344556677")));
    QCOMPARE(line.dev->key, key);
}

void TestM2WDevice::portWrite_data()
{
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArray>("select");
    QTest::addColumn<int>("port");
    QTest::newRow("port 2 at 254") << 254 << hex("017f01") << 1;
    QTest::newRow("port 1 at its address") << 60 << hex("017f00") << 0;
}

void TestM2WDevice::portWrite()
{
    QFETCH(int, to);
    QFETCH(QByteArray, select);
    QFETCH(int, port);
    Line line(QString(kDevice) + ",encryption=7");
    // Long header with the port's ID, then port selection, address 33, ID 12345678
    // with medium 6, counter 00004711 in 10 l, next due 31.12.27, tariff + long pulse, 5 / 256.
    const QByteArray data = hex("78563412 522c 50 06 00 00 00 00") + select
                            + hex("017a21" "07797856341252 2c5006" "0c1411470000" "426c7f3c" "0f500500");
    QVERIFY(line.sndUD(uint8_t(to), 0x5B, data));
    QCOMPARE(line.dev->selectedPort, port);
    const QByteArray f = line.reqUD2(33);
    const int L = tg::CheckFrame(f);
    QCOMPARE(L, 0x53);
    QCOMPARE(at(f, 18), 0x07);                         // a port write leaves the encryption
    // Address 33 is at A[44], ID 12345678 at 47, medium 6 at 54, counter 4711 at 55 and the next
    // due date at 80.
    QCOMPARE(at(f, 44), 33);
    QCOMPARE(f.mid(47, 4), hex("78563412"));
    QCOMPARE(at(f, 54), 6);
    QCOMPARE(f.mid(55, 6), hex("0c1411470000"));
    QCOMPARE(f.mid(80, 2), hex("7f3c"));
    // Byte L is 0x50 combined with the port index, followed by 05 00.
    QCOMPARE(f.mid(L, 3), QByteArray(1, char(0x50 | port)) + hex("0500"));
    // The other port keeps its values.
    const QByteArray g = line.reqUD2(uint8_t(port ? 60 : 61));
    // The other port, still at 60 or 61, must not show the written counter.
    QVERIFY(g.mid(55, 6) != hex("0c1411470000"));
}

void TestM2WDevice::writeProtectionAndFreeze()
{
    Line line(kDevice);
    // Freezes port 2 with CI 0x54 and no data.
    QVERIFY(line.sndUD(61, 0x54, {}));
    QByteArray f = line.reqUD2(61);
    QCOMPARE(f.mid(73, 4), f.mid(57, 4));              // due-date counter = counter
    QCOMPARE(f.mid(69, 2), f.mid(65, 2));              // due date = date of the clock
    // 0F55 turns on write protection for port 1, shown as bit 7 of status byte 16.
    QVERIFY(line.sndUD(60, 0x51, hex("0f55")));
    f = line.reqUD2(60);
    QCOMPARE(at(f, 16) & 0x80, 0x80);
    // A port write under protection, with counter 9999 and multiplier 09, keeps the counter and
    // leaves the multiplier 01 at L + 1.
    QVERIFY(line.sndUD(60, 0x5B, hex("01001052 522c 50 07 00 00 00 00 017f00 017a3c 0779010010 52522c5007 0c1399990000 0f000909")));
    f = line.reqUD2(60);
    QCOMPARE(f.mid(55, 6), hex("0c1356340200"));       // counter kept
    QCOMPARE(at(f, f[1] + 1), 0x01);                   // multiplier kept
}

void TestM2WDevice::telegramLengthAndErase()
{
    Line line(kDevice);
    // Selects port 2; then 50 30 makes its answer long (L = E0), with non-zero monthly values.
    QVERIFY(line.sndUD(254, 0x51, hex("017f01")));
    QVERIFY(line.sndUD(254, 0x50, hex("30")));
    QByteArray f = line.reqUD2(254);
    QCOMPARE(tg::CheckFrame(f), 0xE0);
    QCOMPARE(at(f, 5), 61);
    QVERIFY(f.mid(106, 4) != hex("00000000"));
    // 50 80 clears port 2's monthly values, while port 1 keeps its short telegram.
    QVERIFY(line.sndUD(254, 0x50, hex("80")));
    f = line.reqUD2(254);
    for (int k = 0; k < 15; ++k)
        QCOMPARE(f.mid(106 + 7 * k, 4), hex("00000000"));
    QCOMPARE(tg::CheckFrame(line.reqUD2(60)), 0x53);      // port 1 untouched
    // 50 20 sent to 61 returns port 2 to the short telegram.
    QVERIFY(line.sndUD(61, 0x50, hex("20")));
    QCOMPARE(tg::CheckFrame(line.reqUD2(61)), 0x53);
}

QTEST_GUILESS_MAIN(TestM2WDevice)
#include "tst_m2wdevice.moc"
