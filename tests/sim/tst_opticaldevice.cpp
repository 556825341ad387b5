// The simulated optical heat-meter interface: the three telegram layouts, the
// selection at 254, the interface commands and the pulse-input write with its
// check byte.
#include "sim/opticaldevice.h"
#include "support/simline.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {

// Turns a hex literal into raw bytes.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

class Line : public SimLineOf<sim::OpticalInterfaceDevice> {
public:
    // Passes 300 to SimLineOf as its second argument.
    explicit Line(const QString &desc) : SimLineOf(desc, 300) {}
};

// Reads frame byte i as unsigned so it compares with hex literals.
uint8_t at(const QByteArray &f, int i) { return uint8_t(f.at(i)); }

} // namespace

// Each slot builds its own Line, so selections and flags start fresh in every test.
class TestOpticalDevice : public QObject {
    Q_OBJECT
private slots:
    void heatTelegram();
    void selection_data();
    void selection();
    void checkByte_data();
    void checkByte();
    void pulseWrite();
    void commands();
    void typeFlag();
    void addressAndId();
};

void TestOpticalDevice::heatTelegram()
{
    Line line("kaz7:address=50,id=72000001,update=1,apperror=1");
    // Address 254 reaches the heat meter until a selection is made.
    const QByteArray f = line.reqUD2(254);
    QCOMPARE(tg::CheckFrame(f), 0x49);
    // The three bytes are C 08, A 0x32 (50) and CI 72. The ID 72000001 follows as 01 00 00 72.
    QCOMPARE(f.mid(4, 3), hex("083272"));
    QCOMPARE(f.mid(7, 4), hex("01000072"));
    QCOMPARE(f.mid(11, 2), hex("742e"));       // "KST"
    QCOMPARE(at(f, 13), 0x01);
    QCOMPARE(at(f, 16), 0x62);                 // update rate, type flag, application error
    // DIF VIF value at 19, 25, (date 31), 35, 41, 47, 53, 59, 65, 71
    QCOMPARE(f.mid(19, 6), hex("0c06" "56341200"));
    QCOMPARE(f.mid(25, 2), hex("0c14"));
    QCOMPARE(f.mid(31, 4), hex("426c" "2f1c"));
    QCOMPARE(f.mid(35, 6), hex("4c06" "00001000"));
    // Each of these six records starts with DIF 0C, a four-digit BCD value.
    for (int i : {41, 47, 53, 59, 65, 71})
        QCOMPARE(at(f, i), 0x0C);
    // Bytes 54 and 60 are the VIF bytes of the records that start at 53 and 59.
    QCOMPARE(at(f, 54), 0x5A);
    QCOMPARE(at(f, 60), 0x5E);
    // The last record carries the fabrication number, BCD 67 45 23 71, read as 71234567.
    QCOMPARE(f.mid(71, 6), hex("0c78" "67452371"));
    // The heat meter also answers its own address.
    QCOMPARE(tg::CheckFrame(line.reqUD2(50)), 0x49);
}

// In these rows, the "plus" variant reaches pulse input 1 at 51 and input 2 at 52. The "cool"
// variant sends 0F 11 to a cooling meter at 51 (L 0x1B) and ignores 0F 12. The "s" variant ignores
// 0F 11, so the heat meter at 50 (L 0x49) answers.
void TestOpticalDevice::selection_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QByteArray>("select");
    QTest::addColumn<int>("L");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("address");
    QTest::newRow("plus: input 1") << "plus" << hex("0f11") << 0x20 << 0x01 << 0x00 << 51;
    QTest::newRow("plus: input 2") << "plus" << hex("0f12") << 0x20 << 0x01 << 0x20 << 52;
    QTest::newRow("plus: heat again") << "plus" << hex("0f10") << 0x49 << 0x01 << 0x20 << 50;
    QTest::newRow("cool: cooling") << "cool" << hex("0f11") << 0x1B << 0x0A << 0x20 << 51;
    QTest::newRow("cool: no input 2") << "cool" << hex("0f12") << 0x49 << 0x0A << 0x20 << 50;
    QTest::newRow("s: heat only") << "s" << hex("0f11") << 0x49 << 0x01 << 0x00 << 50;
}

void TestOpticalDevice::selection()
{
    QFETCH(QString, variant);
    QFETCH(QByteArray, select);
    QFETCH(int, L);
    QFETCH(int, version);
    QFETCH(int, status);
    QFETCH(int, address);
    Line line("kaz7:address=50,variant=" + variant);
    QVERIFY(line.sndUD(254, 0x51, select));
    const QByteArray f = line.reqUD2(254);
    QCOMPARE(tg::CheckFrame(f), L);
    QCOMPARE(int(at(f, 13)), version);
    QCOMPARE(int(at(f, 16)), status);
    QCOMPARE(int(at(f, 5)), address);
    QCOMPARE(f.mid(11, 2), hex("742e"));
    // The pulse-input layout (L 0x20) has its counter record 04 13 at 19 and its fabrication
    // number record 0C 78 at 30.
    if (L == 0x20) {
        QCOMPARE(f.mid(19, 2), hex("0413"));
        QCOMPARE(f.mid(25, 3), hex("029328"));
        QCOMPARE(f.mid(28, 2), hex("0100"));
        QCOMPARE(f.mid(30, 2), hex("0c78"));
    } else if (L == 0x1B) {
        QCOMPARE(f.mid(19, 6), hex("0c06" "21430000"));
        QCOMPARE(f.mid(25, 6), hex("0c78" "68452371"));
    }
    // The slave also answers its own address.
    QCOMPARE(tg::CheckFrame(line.reqUD2(uint8_t(address))), L);
}

// Each row's check byte fits this rule: add the six bytes, keep the low eight bits, swap the
// nibbles, add 0x5A and keep eight bits. Row one: E8+03+01+13 = 0xFF, swapped 0xFF, plus 0x5A =
// 0x159, giving 0x59.
void TestOpticalDevice::checkByte_data()
{
    QTest::addColumn<QByteArray>("six");
    QTest::addColumn<int>("check");
    QTest::newRow("1000, 1, 1 l") << hex("e80300000113") << 0x59;
    QTest::newRow("zero") << hex("000000000000") << 0x5A;
    QTest::newRow("sum 0x1FE: nibbles swapped, bit 8 dropped") << hex("ffff00000000") << 0x49; // 0xEF + 0x5A
}

void TestOpticalDevice::checkByte()
{
    QFETCH(QByteArray, six);
    QFETCH(int, check);
    QCOMPARE(int(sim::OpticalInterfaceDevice::CheckByte(six)), check);
}

void TestOpticalDevice::pulseWrite()
{
    Line line("kaz7:address=50");
    // Input 1 is selected first, so the address, ID and counter writes at 254 all reach that
    // input.
    QVERIFY(line.sndUD(254, 0x51, hex("0f11")));
    QVERIFY(line.sndUD(254, 0x51, hex("017a21")));
    QVERIFY(line.sndUD(254, 0x51, hex("077978563412ffffff06")));
    // The six bytes match the first checkByte row, so the check byte 0x59 is accepted, and the
    // counter becomes 1000 (E8 03 00 00).
    QVERIFY(line.sndUD(254, 0x51, hex("0f87e803000001" "13" "59")));
    QByteArray f = line.reqUD2(33);
    QCOMPARE(tg::CheckFrame(f), 0x20);
    QCOMPARE(f.mid(7, 4), hex("78563412"));
    QCOMPARE(at(f, 14), 0x06);
    QCOMPARE(f.mid(19, 6), hex("0413" "e8030000"));
    // A wrong check byte is not acknowledged and changes nothing.
    QVERIFY(!line.sndUD(33, 0x51, hex("0f87ffffff7f0113" "00")));
    QCOMPARE(line.dev->rejectedPulseWrites, 1);
    // Write protection keeps the counter.
    QVERIFY(line.sndUD(33, 0x51, hex("0f55")));
    // This check byte is computed with CheckByte, so only the write protection can keep the
    // counter at 1000.
    QVERIFY(line.sndUD(33, 0x51, hex("0f87 0a000000 02 14") + QByteArray(1, char(sim::OpticalInterfaceDevice::CheckByte(hex("0a0000000214"))))));
    f = line.reqUD2(33);
    QCOMPARE(at(f, 16), 0x80);
    QCOMPARE(f.mid(21, 4), hex("e8030000"));
    // A negative 32-bit counter goes out as written.
    Line two("kaz7:address=50");
    const QByteArray six = hex("ffffff7f0113");
    QVERIFY(two.sndUD(52, 0x51, hex("0f87") + six + char(sim::OpticalInterfaceDevice::CheckByte(six))));
    QCOMPARE(two.reqUD2(52).mid(21, 4), hex("ffffff7f"));
}

void TestOpticalDevice::commands()
{
    Line line("kaz7:address=50");
    // The command 0F 10 91 sets year to the next byte, 0x26.
    QVERIFY(line.sndUD(254, 0x51, hex("0f109126")));
    QCOMPARE(line.dev->year, 0x26);
    // 0F 23 sets bit 0x40 of status byte 16, and 0F 21 clears it again.
    QVERIFY(line.sndUD(254, 0x51, hex("0f23")));
    QCOMPARE(at(line.reqUD2(254), 16) & 0x40, 0x40);
    QVERIFY(line.sndUD(254, 0x51, hex("0f21")));
    QCOMPARE(at(line.reqUD2(254), 16) & 0x40, 0);
    // 0F 10 20 counts a meter read, and 0F 10 30 20 sets the ID to the fabrication number,
    // 71234567.
    QVERIFY(line.sndUD(254, 0x51, hex("0f1020")));
    QCOMPARE(line.dev->meterReads, 1);
    QVERIFY(line.sndUD(254, 0x51, hex("0f103020")));
    QCOMPARE(line.reqUD2(254).mid(7, 4), hex("67452371"));   // ID = fabrication number
}

void TestOpticalDevice::typeFlag()
{
    Line line("kaz7:address=50");
    // Without the unlock telegram the type stays.
    QVERIFY(line.sndUD(254, 0xEE, hex("0f51")));
    QCOMPARE(at(line.reqUD2(254), 16) & 0x20, 0x20);
    QVERIFY(line.sndUD(254, 0x51, hex("0f50")));
    QVERIFY(line.sndUD(254, 0xEE, hex("0f51")));
    QCOMPARE(at(line.reqUD2(254), 16) & 0x20, 0);
    // With bit 0x20 clear there are no pulse inputs, so address 51 gives no answer and reqUD2
    // returns empty.
    QVERIFY(line.reqUD2(51).isEmpty());                      // kaz7s: no pulse inputs
    // A new unlock comes before the second type change, and 0F 52 sets bit 0x20 again, which
    // brings input 1 back at 51.
    QVERIFY(line.sndUD(254, 0x51, hex("0f50")));
    QVERIFY(line.sndUD(254, 0xEE, hex("0f52")));
    QCOMPARE(at(line.reqUD2(254), 16) & 0x20, 0x20);
    QCOMPARE(tg::CheckFrame(line.reqUD2(51)), 0x20);
}

void TestOpticalDevice::addressAndId()
{
    Line line("kaz7:address=50,variant=cool");
    // In the cool variant, address 51 reaches the cooling meter. It takes a command, then moves to
    // address 60 (0x3C), and gets its ID written there.
    QVERIFY(line.sndUD(51, 0x51, hex("0f119126")));
    QVERIFY(line.sndUD(51, 0x51, hex("017a3c")));
    QVERIFY(line.sndUD(60, 0x51, hex("077911223344ffffffff")));
    const QByteArray f = line.reqUD2(60);
    QCOMPARE(tg::CheckFrame(f), 0x1B);
    QCOMPARE(f.mid(7, 4), hex("11223344"));
    // The medium byte FF in the ID record leaves the medium at 0x0B.
    QCOMPARE(at(f, 14), 0x0B);                               // medium FF leaves it
    // At 254 a write follows the selection.
    QVERIFY(line.sndUD(254, 0x51, hex("0f10")));
    // After the selection of the heat meter at 254, the address write moves it to address 7, while
    // the cooling meter stays at 60.
    QVERIFY(line.sndUD(254, 0x51, hex("017a07")));
    QCOMPARE(tg::CheckFrame(line.reqUD2(7)), 0x49);
    QCOMPARE(tg::CheckFrame(line.reqUD2(60)), 0x1B);
}

QTEST_GUILESS_MAIN(TestOpticalDevice)
#include "tst_opticaldevice.moc"
