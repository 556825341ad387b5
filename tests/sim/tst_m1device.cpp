// The simulated Tallux M1: both answer layouts byte by byte, the writes of
// each generation, and write protection.
#include "sim/m1device.h"
#include "support/simline.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

class Line : public SimLineOf<sim::M1Device> {
public:
    explicit Line(const QString &desc) : SimLineOf(desc, 1000) {}
};

} // namespace

class TestM1Device : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void write_data();
    void write();
    void writeProtection();
};

// records holds user data from byte 19 to L + 3; with L = 0x1B that is bytes 19 to 30, twelve
// bytes: the 8-byte counter record and the 4-byte 0F record.
void TestM1Device::layout_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<int>("L");
    QTest::addColumn<QByteArray>("records"); // A[19] to the end of the user data
    // 1099511627775 is 2^40 - 1, five FF bytes low first in a six-byte record, and mult 25 with
    // div 4 appears as 19 04. In generation 6, 4711 = 0x1267 gives 67 12, and mult 200 = 0xC8
    // gives C8 00.
    QTest::newRow("generation 7") << "m1:address=40,id=11000001,version=7,counter=1099511627775,mult=25,div=4"
                                  << 0x1B << hex("0613ffffffffff00" "0f011904");
    QTest::newRow("generation 6") << "m1:address=40,id=11000001,version=6,counter=4711,mult=200,unit=0x14"
                                  << 0x1C << hex("0614671200000000" "029428c800");
}

void TestM1Device::layout()
{
    QFETCH(QString, desc);
    QFETCH(int, L);
    QFETCH(QByteArray, records);
    Line line(desc);
    const QByteArray f = line.reqUD2(40);
    QCOMPARE(tg::CheckFrame(f), L);
    // Bytes 4 to 6 are C 08, A 0x28 = 40 and CI 72.
    QCOMPARE(f.mid(4, 3), hex("082872"));
    QCOMPARE(f.mid(7, 4), hex("01000011"));
    QCOMPARE(f.mid(11, 2), hex("522c"));      // "KBR"
    QCOMPARE(int(uint8_t(f[13])), desc.contains("version=7") ? 7 : 6);
    QCOMPARE(uint8_t(f[14]), uint8_t(0x07));
    // L + 4 is the checksum index, so the slice ends at the last user byte.
    QCOMPARE(f.mid(19, L + 4 - 19), records);
}

void TestM1Device::write_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("records");
    // address 41, ID 12345678, medium 3, counter 2^40 - 1 in 10 l, multiplier 5, divider 2
    QTest::newRow("generation 7") << 7
                                  << hex("017a29" "077978563412ffffff03" "0614ffffffffff00" "0f010502")
                                  << hex("0614ffffffffff00" "0f010502");
    QTest::newRow("generation 6") << 6
                                  << hex("017a29" "077978563412ffffff03" "0294280500" "0614ffffffffff00")
                                  << hex("0614ffffffffff00" "0294280500");
}

void TestM1Device::write()
{
    QFETCH(int, version);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, records);
    Line line(QStringLiteral("m1:address=40,version=%1").arg(version));
    // The write to 40 sets address 41 (017a29) and ID 12345678 with medium 3, so the request goes
    // to 41.
    QVERIFY(line.sndUD(40, 0x51, data));
    const QByteArray f = line.reqUD2(41);
    const int L = tg::CheckFrame(f);
    QVERIFY(L > 0);
    QCOMPARE(f.mid(7, 4), hex("78563412"));
    QCOMPARE(uint8_t(f[14]), uint8_t(0x03));
    QCOMPARE(f.mid(19, L + 4 - 19), records);
}

void TestM1Device::writeProtection()
{
    Line line("m1:address=40,version=7,counter=100,mult=1,div=1");
    // 0F55 turns protection on, which shows as bit 7 of status byte 16.
    QVERIFY(line.sndUD(40, 0x51, hex("0f55")));
    QByteArray f = line.reqUD2(40);
    QCOMPARE(uint8_t(f[16]) & 0x80, 0x80);
    // Under protection the address 0x2A still takes effect, since 42 answers, but the counter and
    // mult/div keep 100 (64) and 1/1 instead of taking 1000 and 9/9.
    QVERIFY(line.sndUD(40, 0x51, hex("017a2a" "077901000011ffffff07" "0613e80300000000" "0f010909")));
    f = line.reqUD2(42);
    QCOMPARE(f.mid(19, 12), hex("0613640000000000" "0f010101"));
    // permanent=1 together with eeprom=1 gives status 0x0C.
    Line flags("m1:address=40,version=7,permanent=1,eeprom=1");
    QCOMPARE(uint8_t(flags.reqUD2(40)[16]), uint8_t(0x0C));
}

QTEST_GUILESS_MAIN(TestM1Device)
#include "tst_m1device.moc"
