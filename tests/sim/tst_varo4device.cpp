// The simulated Varo4: raw master frames in, answers compared byte for byte
// with the golden telegrams of tests/data/varo4 and with the module's layout.
#include "sim/varo4device.h"
#include "support/simline.h"

#include <QtTest>
#include <functional>

namespace {

// Decodes hex text into bytes. Callers pass adjacent string literals, which the compiler joins
// into one string, so groups such as "017A0A" "0779..." form a single frame body.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Names are relative to the varo4 folder of the golden telegrams, so callers pass only the file
// name.
QByteArray golden(const QString &name) { return SimGolden(QStringLiteral("varo4/") + name); }

// One module alone on a bus fed directly with master frames.
class Line : public SimLineOf<sim::Varo4Device> {
public:
    // The description is "varo4", optionally followed by a colon and comma-separated key=value
    // parameters, as in the test rows below.
    explicit Line(const QString &desc = QStringLiteral("varo4")) : SimLineOf(desc, 200) {}
};

// Reads a little-endian signed 16-bit value whose low byte is at i. For example, bytes 0C FE give
// 0xFE0C, which is -500. The caller must make sure i + 1 is inside the frame.
int16_t s16(const QByteArray &f, int i) { return int16_t(uint16_t(uint8_t(f[i]) | (uint8_t(f[i + 1]) << 8))); }

// Positions of the answer by generation.
struct Layout {
    // Byte offsets, in a 37-byte answer, of the VIF and of the 16-bit measured value and the lower
    // and upper limits.
    int vif, value, lower, upper;
};
Layout layoutOf(uint8_t generation)
{
    // Generation 0x33 puts the VIF and value first (20, 21) and then the limits (26, 31). Every
    // other generation puts the limits first (22, 27), followed by the VIF at 30 and the value at
    // 31.
    return generation == 0x33 ? Layout{20, 21, 26, 31} : Layout{30, 31, 22, 27};
}

// One golden row: the telegram file, the device description, the address to poll, and an optional
// setup run on the device before the request.
struct GoldenCase {
    const char *file;
    const char *desc;
    uint8_t address;
    std::function<void(sim::Varo4Device &)> setup;
};

const QList<GoldenCase> &goldenCases()
{
    // The table is static, so the row indices handed out by the _data function refer to the same
    // entries when the test runs.
    static const QList<GoldenCase> cases = {
        {"gen3f_port1.hex", "varo4", 50, {}},
        {"gen33_port2.hex", "varo4:version=0x33,access=0x11,eeprom=1,cal=1", 51,
         [](sim::Varo4Device &d) {
             d.ports[1].vif = 0x5A;
             d.ports[1].lower = -200;
             d.ports[1].upper = 1200;
         }},
        {"gen40_port4.hex", "varo4:version=0x40,access=0x22,fitted=0xB,protect=1,medium=7", 53,
         [](sim::Varo4Device &d) {
             d.ports[3].vif = 0x13;
             d.ports[3].lower = -1;
             d.ports[3].upper = 0;
         }},
        {"gen3f_port3_hours.hex", "varo4:access=5,fitted=6,modes=ccvc,medium=27", 52,
         [](sim::Varo4Device &d) {
             d.ports[2].vif = 0x22;
             d.ports[2].lower = -32767;
             d.ports[2].upper = 32767;
             d.ports[2].input = -1;   // below the range: value clipped, overflow
         }},
    };
    return cases;
}

} // namespace

class TestVaro4Device : public QObject {
    Q_OBJECT
private slots:
    void answersAsTheGoldenTelegrams_data()
    {
        QTest::addColumn<int>("row");
        // Rows carry only an index, and the test looks the case up again in goldenCases().
        for (int i = 0; i < goldenCases().size(); ++i)
            QTest::newRow(goldenCases()[i].file) << i;
    }
    void answersAsTheGoldenTelegrams()
    {
        QFETCH(int, row);
        const GoldenCase &c = goldenCases()[row];
        Line line{QString::fromLatin1(c.desc)};
        // The first case has no setup, and calling an empty std::function would throw.
        if (c.setup)
            c.setup(*line.dev);
        // Both sides are compared as space-separated hex, so a failure prints the two telegrams
        // byte by byte.
        QCOMPARE(line.reqUD2(c.address).toHex(' '), golden(QString::fromLatin1(c.file)).toHex(' '));
    }

    // The generation decides the order of the records.
    void layoutByGeneration_data()
    {
        QTest::addColumn<uint8_t>("generation");
        QTest::newRow("0x33") << uint8_t(0x33);
        QTest::newRow("0x3F") << uint8_t(0x3F);
        QTest::newRow("0x40") << uint8_t(0x40);
        QTest::newRow("0x31") << uint8_t(0x31);
    }
    void layoutByGeneration()
    {
        QFETCH(uint8_t, generation);
        Line line(QStringLiteral("varo4:version=%1").arg(generation));
        line.dev->ports[0] = {50, 0x45000001u, 25, 0x3B, -500, 4500, true, 250};
        const QByteArray f = line.reqUD2(50);
        // Every generation answers with 37 bytes: the length byte 0x1F (31) plus six framing bytes
        // of the long frame.
        QCOMPARE(f.size(), 37);
        QCOMPARE(uint8_t(f[1]), uint8_t(0x1F));
        QCOMPARE(uint8_t(f[13]), generation);
        const Layout l = layoutOf(generation);
        QCOMPARE(uint8_t(f[l.vif]), uint8_t(0x3B));
        // Input 250 on the 0..1000 scale is a quarter of the span 5000, so the expected value is
        // -500 + 1250 = 750.
        QCOMPARE(s16(f, l.value), int16_t(-500 + 5000 / 4));
        QCOMPARE(s16(f, l.lower), int16_t(-500));
        QCOMPARE(s16(f, l.upper), int16_t(4500));
        // The limits are tagged the same way writes address them. The byte before the lower limit
        // is 0x40 and the byte before the upper limit is 0x48, each after a VIF whose top bit is
        // set.
        QCOMPARE(uint8_t(f[l.lower - 2]), uint8_t(0xBB));   // VIF with extension bit
        QCOMPARE(uint8_t(f[l.lower - 1]), uint8_t(0x40));
        QCOMPARE(uint8_t(f[l.upper - 1]), uint8_t(0x48));
        QCOMPARE(uint8_t(f[33]), uint8_t(0x0F));
    }

    // Port index in the flags: bits 1-2 below 0x40 (bit 0 the mode), bits 0-1 from 0x40 on.
    void flagsCarryPortAndMode_data()
    {
        QTest::addColumn<QString>("desc");
        QTest::addColumn<uint8_t>("address");
        QTest::addColumn<uint8_t>("flags");
        // Worked examples: 0xF6 is 1111 0110, which gives fitted nibble F, port index 3 in bits
        // 1-2 and bit 0 clear for voltage. 0xFD adds bit 3 for protection. From 0x40, 0x52 carries
        // fitted mask 5 and port index 2 in bits 0-1, and 0xF3 shows that voltage mode no longer
        // appears there.
        QTest::newRow("3F port 1 current") << "varo4" << uint8_t(50) << uint8_t(0xF1);
        QTest::newRow("3F port 4 voltage") << "varo4:modes=cccv" << uint8_t(53) << uint8_t(0xF6);
        QTest::newRow("3F port 3 protected") << "varo4:protect=1" << uint8_t(52) << uint8_t(0xFD);
        QTest::newRow("40 port 2") << "varo4:version=0x40" << uint8_t(51) << uint8_t(0xF1);
        QTest::newRow("40 port 4 voltage") << "varo4:version=0x40,modes=vvvv" << uint8_t(53) << uint8_t(0xF3);
        QTest::newRow("40 ports 1 and 3 fitted") << "varo4:version=0x40,fitted=5" << uint8_t(52) << uint8_t(0x52);
    }
    void flagsCarryPortAndMode()
    {
        QFETCH(QString, desc);
        QFETCH(uint8_t, address);
        QFETCH(uint8_t, flags);
        Line line(desc);
        const QByteArray f = line.reqUD2(address);
        QCOMPARE(f.size(), 37);
        QCOMPARE(uint8_t(f[34]), flags);
    }

    // At 254 the selected port answers; the selector depends on the generation.
    void selectionAt254_data()
    {
        QTest::addColumn<uint8_t>("generation");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint8_t>("answering");
        // Ports 1-4 answer at 50-53 by default. Before 0x40 the selector is 0F followed by a port
        // index. From 0x40 it is 01 7F followed by an index. The other form, and index 4, leave
        // port 1 selected.
        QTest::newRow("3F 0F 02") << uint8_t(0x3F) << hex("0F02") << uint8_t(52);
        QTest::newRow("3F 01 7F 02 ignored") << uint8_t(0x3F) << hex("017F02") << uint8_t(50);
        QTest::newRow("33 0F 03") << uint8_t(0x33) << hex("0F03") << uint8_t(53);
        QTest::newRow("40 01 7F 02") << uint8_t(0x40) << hex("017F02") << uint8_t(52);
        QTest::newRow("40 0F 02 ignored") << uint8_t(0x40) << hex("0F02") << uint8_t(50);
        QTest::newRow("3F 0F 04 out of range") << uint8_t(0x3F) << hex("0F04") << uint8_t(50);
    }
    void selectionAt254()
    {
        QFETCH(uint8_t, generation);
        QFETCH(QByteArray, data);
        QFETCH(uint8_t, answering);
        Line line(QStringLiteral("varo4:version=%1").arg(generation));
        // Before any selection, address 254 answers as port 1 at 50. Byte 5 is the answering
        // primary address.
        QCOMPARE(uint8_t(line.reqUD2(254)[5]), uint8_t(50));
        QVERIFY(line.sndUD(254, 0x51, data));
        QCOMPARE(uint8_t(line.reqUD2(254)[5]), answering);
    }

    void configuredPortAnswersAt254()
    {
        Line line(QStringLiteral("varo4:port=3,address=100,id=12345678"));
        const QByteArray f = line.reqUD2(254);
        // The address parameter is the base for port 1, so port 3 answers at 100 + 2.
        QCOMPARE(uint8_t(f[5]), uint8_t(102));
        QCOMPARE(f.mid(7, 4), hex("80563412"));
        // Bits 1-2 hold port index 2, which is port 3.
        QCOMPARE((uint8_t(f[34]) >> 1) & 3, 2);
    }

    // A write to a port's own address changes that port.
    void writeAtOwnAddress()
    {
        Line line;
        // The body carries new address 0x0A, ID bytes 98765432 with medium 7, lower limit F6FF
        // (-10) and upper limit E803 (1000).
        QVERIFY(line.sndUD(51, 0x51, hex("017A0A" "077998765432FFFFFF07" "02E940F6FF" "02E948E803" "0F00")));
        // Port 2 has moved to address 10, so 51 is silent.
        QVERIFY(line.reqUD2(51).isEmpty());
        const QByteArray f = line.reqUD2(10);
        QCOMPARE(f.size(), 37);
        QCOMPARE(f.mid(7, 4), hex("98765432"));
        QCOMPARE(uint8_t(f[14]), uint8_t(7));
        // The quantity becomes the written VIF E9 without its top bit, which is 0x69.
        QCOMPARE(uint8_t(f[30]), uint8_t(0x69));
        QCOMPARE(s16(f, 22), int16_t(-10));
        QCOMPARE(s16(f, 27), int16_t(1000));
        // The port's unchanged input of 600 is rescaled onto the new range: -10 + 1010 * 600 /
        // 1000 = 596.
        QCOMPARE(s16(f, 31), int16_t(-10 + 1010 * 600 / 1000));
        // The other ports are untouched.
        QCOMPARE(uint8_t(line.reqUD2(50)[30]), uint8_t(0x69));
        QCOMPARE(uint8_t(line.reqUD2(52)[30]), uint8_t(0x3B));
    }

    // At 254 from generation 0x40 the write names its port, which then answers at 254.
    void writeWithPortSelector()
    {
        Line line(QStringLiteral("varo4:version=0x40"));
        // 01 7F 03 selects port 4. The rest sets address 42 (0x2A), a new ID and medium, lower
        // limit 5 and upper limit 500, using VIF 0x90.
        QVERIFY(line.sndUD(254, 0x51, hex("017F03" "017A2A" "077904000045FFFFFF19" "029040" "0500" "029048" "F401" "0F00")));
        const QByteArray f = line.reqUD2(254);
        QCOMPARE(uint8_t(f[5]), uint8_t(42));
        QCOMPARE(uint8_t(f[34]) & 3, 3);
        // 0x90 without its top bit gives 0x10, in the same way that E9 gives 0x69 in
        // writeAtOwnAddress.
        QCOMPARE(uint8_t(f[30]), uint8_t(0x10));
        QCOMPARE(s16(f, 22), int16_t(5));
        QCOMPARE(s16(f, 27), int16_t(500));
        // Port 4 left 53 for 42, so its old address no longer answers.
        QVERIFY(line.reqUD2(53).isEmpty());
    }

    // Below 0x40 a write at 254 goes to the port selected before.
    void writeAt254WithoutSelector()
    {
        Line line(QStringLiteral("varo4:version=0x3F"));
        // Selects port index 1 (port 2). The following write at 254 goes to that port.
        QVERIFY(line.sndUD(254, 0x51, hex("0F01")));
        QVERIFY(line.sndUD(254, 0x51, hex("017A44" "077902000045FFFFFF19" "02E9406400" "02E948C800" "0F00")));
        QCOMPARE(uint8_t(line.reqUD2(254)[5]), uint8_t(0x44));
        QCOMPARE(s16(line.reqUD2(0x44), 22), int16_t(100));
        // Port 1 is not affected by the write to the selected port.
        QCOMPARE(uint8_t(line.reqUD2(50)[5]), uint8_t(50));
    }

    // Write protection keeps quantity and scaling; addresses still change.
    void writeProtection()
    {
        Line line;
        // Sent to port 1, yet the protection bit 0x08 then appears in port 3's flags.
        QVERIFY(line.sndUD(50, 0x51, hex("0F55")));
        QCOMPARE(uint8_t(line.reqUD2(52)[34]) & 0x08, 0x08);
        QVERIFY(line.sndUD(50, 0x51, hex("017A3C" "077901000045FFFFFF19" "0290400100" "0290480200" "0F00")));
        const QByteArray f = line.reqUD2(60);
        QCOMPARE(f.size(), 37);
        QCOMPARE(uint8_t(f[30]), uint8_t(0x69));
        // The written limits 1 and 2 are ignored, and port 1 keeps 0 and 1000 with quantity 0x69.
        // Only its address moved to 60 (0x3C).
        QCOMPARE(s16(f, 22), int16_t(0));
        QCOMPARE(s16(f, 27), int16_t(1000));
    }

    void measuredValueFollowsInput_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("overflow");
        // Input 0..1000 maps linearly onto lower..upper. For example, 200 gives -200 + 1400 * 200
        // / 1000 = 80. Outside 0..1000 the value is extrapolated, so 1100 gives 1340, and bit 0x20
        // of byte 16 is set.
        QTest::newRow("0") << 0 << -200 << false;
        QTest::newRow("20 mA") << 1000 << 1200 << false;
        QTest::newRow("4 mA") << 200 << 80 << false;
        QTest::newRow("beyond") << 1100 << 1340 << true;
        QTest::newRow("below") << -50 << -270 << true;
    }
    void measuredValueFollowsInput()
    {
        QFETCH(int, input);
        QFETCH(int, value);
        QFETCH(bool, overflow);
        Line line;
        line.dev->ports[0].lower = -200;
        line.dev->ports[0].upper = 1200;
        line.dev->ports[0].input = input;
        const QByteArray f = line.reqUD2(50);
        QCOMPARE(int(s16(f, 31)), value);
        QCOMPARE(bool(uint8_t(f[16]) & 0x20), overflow);
    }

    void unfittedPortIsSilentAtItsAddress()
    {
        // Fitted mask 0x7 leaves port 4 out, so its address 53 stays silent.
        Line line(QStringLiteral("varo4:fitted=0x7"));
        QVERIFY(line.reqUD2(53).isEmpty());
        QVERIFY(line.sndUD(254, 0x51, hex("0F03")));
        const QByteArray f = line.reqUD2(254);
        // Port 4 can still be selected at 254. It reports fitted nibble 7 and port index 3.
        QCOMPARE(uint8_t(f[34]) >> 4, 0x7);
        QCOMPARE((uint8_t(f[34]) >> 1) & 3, 3);
    }

    void secondarySelection()
    {
        Line line;
        // CI 0x52 selects by secondary address. The mask matches port 3, which then answers at 253
        // with its primary address 52.
        QVERIFY(line.sndUD(253, 0x52, hex("03000045FFFFFFFF")));
        QCOMPARE(uint8_t(line.reqUD2(253)[5]), uint8_t(52));
        // A write through the selection moves that port to 0x40 (64).
        QVERIFY(line.sndUD(253, 0x51, hex("017A40" "077903000045FFFFFF19" "02E9400000" "02E948E803" "0F00")));
        QVERIFY(!line.reqUD2(64).isEmpty());
    }

    void badParameters_data()
    {
        QTest::addColumn<QString>("desc");
        // Rejected: a port outside 1..4, a fitted mask above four bits, modes other than four c/v
        // letters, address 248, and unknown keys.
        QTest::newRow("port 5") << "varo4:port=5";
        QTest::newRow("port 0") << "varo4:port=0";
        QTest::newRow("fitted 16") << "varo4:fitted=16";
        QTest::newRow("modes short") << "varo4:modes=cc";
        QTest::newRow("modes letter") << "varo4:modes=ccxc";
        QTest::newRow("address 248") << "varo4:address=248";
        QTest::newRow("unknown key") << "varo4:speed=3";
    }
    void badParameters()
    {
        QFETCH(QString, desc);
        sim::Bus bus;
        QString error;
        // A rejection must also fill in the error text.
        QVERIFY(!bus.addDevice(desc, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVaro4Device)
#include "tst_varo4device.moc"
