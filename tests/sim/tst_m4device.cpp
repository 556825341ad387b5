// The simulated Tallux M4/M2: raw master frames in, answer layout checked
// byte by byte against the adapter's telegram layout.
#include "sim/m4device.h"
#include "support/simline.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// One simulated adapter alone on a bus fed directly with master frames.
class Line : public SimLineOf<sim::M4Device> {
public:
    explicit Line(const QString &desc) : SimLineOf(desc)
    {
        // Freezing the model clock at 15.03.2026 13:45 fixes every clock and date record in the
        // answers, so the tests can compare them as literal bytes.
        dev->model().freezeClock(QDateTime(QDate(2026, 3, 15), QTime(13, 45)));
    }
};

// Eight decimal digits as four BCD bytes, least significant pair first.
QByteArray bcdLE(uint32_t v)
{
    // Example: 13456 becomes the text "00013456", fromHex gives 00 01 34 56, and the reversal
    // yields 56 34 01 00, the byte order the counter record carries.
    QByteArray b = QByteArray::fromHex(QByteArray::number(v).rightJustified(8, '0'));
    std::reverse(b.begin(), b.end());
    return b;
}

// Reads frame byte i as unsigned, so bytes above 0x7F compare equal to their hex literals instead
// of as negative chars.
uint8_t at(const QByteArray &f, int i) { return uint8_t(f.at(i)); }

} // namespace

// Each slot builds its own Line, so no device state carries over from one test to the next.
class TestM4Device : public QObject {
    Q_OBJECT
private slots:
    void shortTelegram_data();
    void shortTelegram();
    void longTelegram_data();
    void longTelegram();
    void portSelection_data();
    void portSelection();
    void writeThenRead();
    void oldLayoutWrite();
    void sharedDueDates_data();
    void sharedDueDates();
    void writeProtection();
    void freeze();
    void telegramLengthAndErase();
    void adapterCommands();
    void secondarySelection();
};

// Each row pairs a description with the primary address to read and the five bytes expected at
// 46..50. The address minus the base 10 or 20 is the zero-based port index, so address 11 is index
// 1, the row named "port 2".
void TestM4Device::shortTelegram_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("tail"); // A[46..50]
    // new layout: 0F, flags (port 2 = 0x01), multiplier 01, divider 01, inputs
    QTest::newRow("M4 gen 0x20 port 2") << "m4:address=10,id=41000001,version=0x20" << 11 << hex("0f01010100");
    QTest::newRow("M4 gen 0x12 port 1") << "m4:address=10,id=41000001,version=0x12" << 10 << hex("0f00010100");
    // old layout: 0F, flags (port 3 = 0x04), multiplier, VIF 0x13, reserved
    QTest::newRow("M4 gen 0x11 port 3") << "m4:address=10,id=41000001,version=0x11" << 12 << hex("0f04011300");
    QTest::newRow("M2 gen 0x41 port 2") << "m2:address=20,id=42000001,version=0x41" << 21 << hex("0f01010100");
}

void TestM4Device::shortTelegram()
{
    QFETCH(QString, desc);
    QFETCH(int, address);
    QFETCH(QByteArray, tail);
    Line line(desc);
    // The port index follows from the base address of the description: m4 rows start at 10, m2
    // rows at 20. For example, address 21 on the M2 gives index 1.
    const int port = address - (desc.startsWith("m4") ? 10 : 20);
    const QByteArray f = line.reqUD2(uint8_t(address));
    // The result of CheckFrame serves as the L field, as the later at(f, L) reads show. User data
    // runs from index 4 to L+3, so with L 0x2F the bytes 46..50 are the last five user-data bytes.
    QCOMPARE(tg::CheckFrame(f), 0x2F);
    // Bytes 4..6 are C, A and CI: the answer control 0x08, the address that was asked, and CI
    // 0x72.
    QCOMPARE(at(f, 4), 0x08);
    QCOMPARE(at(f, 5), address);
    QCOMPARE(at(f, 6), 0x72);
    // Each port has its own ID, the base plus the port index. For address 11 on an M4 this is
    // 0x41000002, which is expected at 7..10 as 02 00 00 41.
    const uint32_t id = (desc.startsWith("m4") ? 0x41000001u : 0x42000001u) + uint32_t(port);
    // The four two-digit slices are taken from the end of the eight-digit hex text toward its
    // start, which turns the ID into little-endian byte order.
    QCOMPARE(f.mid(7, 4).toHex(), QByteArray::number(id, 16).rightJustified(8, '0').mid(6, 2)
                                      + QByteArray::number(id, 16).rightJustified(8, '0').mid(4, 2)
                                      + QByteArray::number(id, 16).rightJustified(8, '0').mid(2, 2)
                                      + QByteArray::number(id, 16).rightJustified(8, '0').mid(0, 2));
    QCOMPARE(f.mid(11, 2), hex("522c"));  // "KBR"
    // Byte 13 must equal the generation that the "version=" key of the description selects.
    QCOMPARE(at(f, 13), uint8_t(line.dev->model().generation()));
    QCOMPARE(f.mid(19, 2), hex("0c13"));
    // Each port starts from its own counter. For port index 1 this is 12345 + 1111 = 13456, which
    // is expected as 56 34 01 00.
    const uint32_t counter = 12345u + 1111u * uint32_t(port);
    QCOMPARE(f.mid(21, 4), bcdLE(counter));
    // clock 15.03.26 13:45 type F: minute, hour, day | year low bits, month | year high bits
    QCOMPARE(f.mid(25, 6), hex("046d2d0d4f33"));
    QCOMPARE(f.mid(31, 2), hex("426c"));
    QCOMPARE(f.mid(35, 2), hex("4c13"));
    QCOMPARE(f.mid(41, 3), hex("82016c"));
    // The first tail byte is 0F, the start of manufacturer data. The second is the flags byte,
    // which holds the port differently in the two layouts: index 1 gives 0x01 in the new layout,
    // index 2 gives 0x04 in the old.
    QCOMPARE(f.mid(46, 5), tail);
}

// The expected L values also pick the case. 0xBC is 15 bytes longer than 0xAD because of the
// version block. Generation 0x20 answers the short 0x2F telegram even with long=1.
void TestM4Device::longTelegram_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<int>("L");
    QTest::newRow("gen 0x15 without version block") << "m4:address=10,version=0x15,long=1" << 0xAD;
    QTest::newRow("gen 0x18 with version block") << "m4:address=10,version=0x18,long=1,sw=V3.10,errors=0x5A" << 0xBC;
    QTest::newRow("M2 gen 0x42") << "m2:address=20,version=0x42,long=1" << 0xBC;
    QTest::newRow("gen 0x20 has no long telegram") << "m4:address=10,version=0x20,long=1" << 0x2F;
}

void TestM4Device::longTelegram()
{
    QFETCH(QString, desc);
    QFETCH(int, L);
    Line line(desc);
    // The row without a version block is recognised by its expected length, so versionBlock is
    // cleared on the model before the read.
    if (L == 0xAD)
        line.dev->model().versionBlock = false;
    sim::M4Model::Port &p = line.dev->model().port(0);
    // The fabrication number 87654321 must appear at 46..51 as DIF 0C, VIF 78 and the BCD bytes 21
    // 43 65 87.
    p.fabNo = 87654321;
    p.monthlyRef = sim::M4Model::Date{1, 2, 9};
    // The fifteen monthly values 100..114 are all different, so a record placed at the wrong
    // offset fails the comparison.
    for (int k = 0; k < 15; ++k)
        p.monthly[size_t(k)] = uint32_t(100 + k);
    const QByteArray f = line.reqUD2(p.address);
    QCOMPARE(tg::CheckFrame(f), L);
    if (L == 0x2F)
        return;
    QCOMPARE(f.mid(46, 6), hex("0c7821436587"));
    // date of the newest monthly value: 01.02.09 -> 0x21 0x12
    QCOMPARE(f.mid(62, 5), hex("c2016c2112"));
    for (int k = 0; k < 15; ++k) {
        // Monthly record k has its VIF at 69+7k and its value from 70+7k onward. For example, k =
        // 14 gives v = 114, so byte 168 must hold 0x14 and byte 169 must hold 0x01.
        const int i = 71 + 7 * k;
        QCOMPARE(at(f, i - 2), 0x13);   // VIF of the counter
        const int v = 100 + k;
        QCOMPARE(at(f, i - 1), uint8_t(((v / 10) % 10) << 4 | (v % 10)));
        QCOMPARE(at(f, i), uint8_t(v / 100));
    }
    // As in the short layout, the byte at L carries the port index, here 0 for the port at address
    // 10.
    QCOMPARE(at(f, L), 0x00);           // port 1
    QCOMPARE(at(f, L + 1), 0x01);
    // Only the 0xBC rows (188) pass this test, not 0xAD (173). The software text is stored in
    // reverse order, from sw[0] at L-6 down to sw[4] at L-10, and the error byte sits at L-2.
    if (L >= 186) {
        // Without an "sw=" key the test expects the text V2.05.
        const QByteArray sw = desc.contains("V3.10") ? "V3.10" : "V2.05";
        for (int i = 0; i < 5; ++i)
            QCOMPARE(char(f[L - 6 - i]), sw[i]);
        QCOMPARE(at(f, L - 2), desc.contains("errors") ? 0x5A : 0x00);
    }
}

// The select bytes go to address 254 with CI 0x51. In these rows the new layout accepts 01 7F n
// and the old layout accepts 0F n. A selection in the other form is ignored, so port index 0
// answers.
void TestM4Device::portSelection_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QByteArray>("select");
    QTest::addColumn<int>("expectedPort"); // -1: selection ignored (port 1 answers)
    QTest::newRow("new 01 7F 02") << "m4:address=10,version=0x20" << hex("017f02") << 2;
    QTest::newRow("new ignores 0F 02") << "m4:address=10,version=0x20" << hex("0f02") << 0;
    QTest::newRow("old 0F 03") << "m4:address=10,version=0x11" << hex("0f03") << 3;
    QTest::newRow("old ignores 01 7F 03") << "m4:address=10,version=0x11" << hex("017f03") << 0;
    QTest::newRow("M2 01 7F 01") << "m2:address=20,version=0x41" << hex("017f01") << 1;
}

void TestM4Device::portSelection()
{
    QFETCH(QString, desc);
    QFETCH(QByteArray, select);
    QFETCH(int, expectedPort);
    Line line(desc);
    // The read at 254 must come after the selection, because 254 answers with whichever port was
    // selected last. That port reports its own primary address in byte 5.
    QVERIFY(line.sndUD(254, 0x51, select));
    const QByteArray f = line.reqUD2(254);
    const int L = tg::CheckFrame(f);
    QCOMPARE(L, 0x2F);
    QCOMPARE(int(at(f, 5)), int(line.dev->model().port(expectedPort).address));
    // The new layout keeps the port index in the low bits of byte L, masked with 1 for m2 and 3
    // for m4. The old layout keeps it in bits 1-2 of byte 47; for example, flags 0x04 give (0x04
    // >> 1) & 3 = 2.
    if (line.dev->model().generation() >= 0x12)
        QCOMPARE(at(f, L) & (desc.startsWith("m2") ? 1 : 3), expectedPort);
    else
        QCOMPARE((at(f, 47) >> 1) & 3, expectedPort);
}

void TestM4Device::writeThenRead()
{
    Line line("m4:address=10,version=0x20");
    // Port 2 at 254: selector, address 33, ID 12345678 medium 6, counter 00004711 in 10 l,
    // clock 01.07.26 08:30, next due 31.12.27, flags tariff A + long pulse, 5 / 256.
    const QByteArray data = hex("017f01" "017a21" "077978563412ffffff06" "0c141147" "0000"
                                "046d1e084137" "426c7f3c" "0f510500");
    // One frame selects port index 1 and writes its address 0x21, ID, medium, counter, clock, due
    // date and flags, in that order.
    QVERIFY(line.sndUD(254, 0x51, data));
    QCOMPARE(line.dev->model().selectedPort(), 1);
    // The port is now reached at the new address 33, taken from the 01 7A 21 record.
    const QByteArray f = line.reqUD2(33);
    const int L = tg::CheckFrame(f);
    QCOMPARE(L, 0x2F);
    QCOMPARE(at(f, 5), 33);
    QCOMPARE(f.mid(7, 4), hex("78563412"));
    QCOMPARE(at(f, 14), 6);
    QCOMPARE(f.mid(19, 6), hex("0c1411470000"));
    // The clock at 27..30 repeats the written 04 6D record. The due date at 44..45 and the flags
    // from byte L onward repeat their written values.
    QCOMPARE(f.mid(27, 4), hex("1e084137"));
    QCOMPARE(f.mid(44, 2), hex("7f3c"));
    QCOMPARE(f.mid(L, 3), hex("510500"));
    // The other ports are unchanged, and the clock is the adapter's one clock.
    const QByteArray g = line.reqUD2(10);
    QCOMPARE(at(g, 5), 10);
    QCOMPARE(g.mid(27, 4), hex("1e084137"));
    QVERIFY(g.mid(44, 2) != hex("7f3c"));
}

void TestM4Device::oldLayoutWrite()
{
    Line line("m4:address=10,version=0x11");
    // Port 3 at 254: the old layout carries the port in flags bits 1-2.
    const QByteArray data = hex("017a07" "0779010000 00ffffff07" "0c6e99000000" "0f" "05" "10" "6e");
    QVERIFY(line.sndUD(254, 0x51, data));
    // The port is read at the written address 7. Bytes 46..49 must echo 0F 05 10 6E; the flags
    // byte 05 gives (0x05 >> 1) & 3 = 2 as the port index.
    const QByteArray f = line.reqUD2(7);
    QCOMPARE(tg::CheckFrame(f), 0x2F);
    QCOMPARE(f.mid(7, 4), hex("01000000"));
    QCOMPARE(f.mid(19, 6), hex("0c6e99000000"));
    QCOMPARE(f.mid(46, 4), hex("0f05106e"));
}

void TestM4Device::sharedDueDates_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<bool>("shared");
    QTest::newRow("0x14 shares") << 0x14 << true;
    QTest::newRow("0x15 own") << 0x15 << false;
}

void TestM4Device::sharedDueDates()
{
    QFETCH(int, generation);
    QFETCH(bool, shared);
    Line line(QStringLiteral("m4:address=10,version=%1").arg(generation));
    // A due date 9F 3C is written to the port at address 10, and the port at address 12 is then
    // read. Generation 0x14 shows the same due date on both ports, while 0x15 keeps a separate one
    // for each port.
    QVERIFY(line.sndUD(10, 0x51, hex("017a0a" "0779010000 41ffffff07" "0c1300000000" "426c9f3c" "0f000101")));
    const QByteArray f = line.reqUD2(12);
    QCOMPARE(f.mid(44, 2) == hex("9f3c"), shared);
}

void TestM4Device::writeProtection()
{
    Line line("m4:address=10,version=0x20");
    // The write protection command 0F 55 sets bit 0x80 of status byte 16 in the new layout.
    QVERIFY(line.sndUD(10, 0x51, hex("0f55")));
    QByteArray f = line.reqUD2(10);
    QCOMPARE(at(f, 16) & 0x80, 0x80);
    // Counter, unit and pulse value stay; the address is taken.
    QVERIFY(line.sndUD(10, 0x51, hex("017a2a" "0779010000 41ffffff07" "0c1599990000" "0f000909")));
    f = line.reqUD2(42);
    // The counter keeps port index 0's starting value 12345 with VIF 13, and byte 48 keeps the
    // multiplier 1.
    QCOMPARE(f.mid(19, 6), hex("0c1345230100"));
    QCOMPARE(at(f, 48), 0x01);

    // In the old layout, protect=1 is reported in flags bit 0x08 of byte 47, while status bit 0x80
    // stays clear.
    Line old("m4:address=10,version=0x11,protect=1");
    f = old.reqUD2(10);
    QCOMPARE(at(f, 47) & 0x08, 0x08);
    QCOMPARE(at(f, 16) & 0x80, 0);
}

void TestM4Device::freeze()
{
    Line line("m4:address=10,version=0x20");
    // CI 0x54 with no data, sent to address 11, freezes only port index 1. The port at address 10
    // keeps a due-date counter that differs from its counter.
    QVERIFY(line.sndUD(11, 0x54, {}));
    const QByteArray f = line.reqUD2(11);
    QCOMPARE(f.mid(37, 4), f.mid(21, 4));   // due-date counter = counter
    // Bytes 33..34 hold the date of the due date, and bytes 29..30 hold the date part of the clock
    // record.
    QCOMPARE(f.mid(33, 2), f.mid(29, 2));   // due date = date of the clock
    const QByteArray g = line.reqUD2(10);
    QVERIFY(g.mid(37, 4) != g.mid(21, 4));
}

void TestM4Device::telegramLengthAndErase()
{
    Line line("m4:address=10,version=0x18");
    // Port index 2 is selected first, so that the following CI 0x50 commands at 254 reach the port
    // at address 12.
    QVERIFY(line.sndUD(254, 0x51, hex("017f02")));
    // The CI 0x50 byte 0x30 switches this port to the long telegram (L 0xBC), whose first monthly
    // value is not zero.
    QVERIFY(line.sndUD(254, 0x50, hex("30")));
    QByteArray f = line.reqUD2(254);
    QCOMPARE(tg::CheckFrame(f), 0xBC);
    QCOMPARE(at(f, 5), 12);
    QVERIFY(f.mid(70, 4) != hex("00000000"));
    // The byte 0x80 clears the monthly values. Each value is checked at 70+7k, four bytes per
    // record.
    QVERIFY(line.sndUD(254, 0x50, hex("80")));
    f = line.reqUD2(254);
    for (int k = 0; k < 15; ++k)
        QCOMPARE(f.mid(70 + 7 * k, 4), hex("00000000"));
    // The byte 0x20, sent at the port's own address 12, returns it to the short telegram. The port
    // at address 10 is still short.
    QVERIFY(line.sndUD(12, 0x50, hex("20")));
    QCOMPARE(tg::CheckFrame(line.reqUD2(12)), 0x2F);
    QCOMPARE(tg::CheckFrame(line.reqUD2(10)), 0x2F);  // other ports untouched
}

void TestM4Device::adapterCommands()
{
    Line line("m4:address=10,version=0x20");
    // Each command frame starts with 0F AA 55. Followed by 00 and a value, it sets variantCommand,
    // first to 0 and then to 1. Followed by 01 and two bytes, it replaces the manufacturer field,
    // which is read back at 11..12.
    QVERIFY(line.sndUD(10, 0x51, hex("0faa550000")));
    QVERIFY(line.sndUD(10, 0x51, hex("0faa55014304")));
    QCOMPARE(line.dev->model().variantCommand, 0);
    QVERIFY(line.sndUD(10, 0x51, hex("0faa550001")));
    QCOMPARE(line.dev->model().variantCommand, 1);
    const QByteArray f = line.reqUD2(10);
    QCOMPARE(f.mid(11, 2), hex("4304"));           // "ABC"
}

void TestM4Device::secondarySelection()
{
    Line line("m4:address=10,id=41000001,version=0x20");
    // Selection by secondary address with CI 0x52: ID bytes 03 00 00 41, meaning 0x41000003,
    // followed by four wildcard bytes FF. This matches port index 2 (0x41000001 + 2), which then
    // answers at 253 with its address 12.
    QVERIFY(line.sndUD(253, 0x52, hex("03000041ffffffff")));
    const QByteArray f = line.reqUD2(253);
    QCOMPARE(tg::CheckFrame(f), 0x2F);
    QCOMPARE(at(f, 5), 12);
}

QTEST_GUILESS_MAIN(TestM4Device)
#include "tst_m4device.moc"
