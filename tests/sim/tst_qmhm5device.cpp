// The simulated Qundis QMHM5: both slaves answer exactly the golden
// telegrams, selection by either identification number, writes at 253.
#include "sim/qmhm5device.h"
#include "support/simline.h"

#include <QtTest>

namespace {

// Golden files for this meter are kept under the directory qmhm5.
QByteArray golden(const QString &name) { return SimGolden(QStringLiteral("qmhm5/") + name); }

class Line : public SimLineOf<sim::Qmhm5Device> {
public:
    using SimLineOf::SimLineOf;
    // Sends the ID as four little-endian bytes, followed by wildcard FF for the other four bytes,
    // with CI 0x52 to address 253. It returns whether the meter acknowledged.
    bool select(uint32_t id)
    {
        QByteArray d = sim::Device::LE(id, 4) + QByteArray::fromHex("FFFFFFFF");
        return sndUD(253, 0x52, d);
    }
};

// The fixed time keeps the clock records equal to the golden files. The second slave answers to
// this ID plus one.
const char kDesc[] = "qmhm5:id=31000040,time=2026-03-15T13:45";

} // namespace

class TestQmhm5Device : public QObject {
    Q_OBJECT
private slots:
    void goldenTelegrams();
    void selectionPicksSlave_data();
    void selectionPicksSlave();
    void writesGoToSelectedSlave();
    void hostMode();
    void idIncrementIsBinary();
};

void TestQmhm5Device::goldenTelegrams()
{
    Line line(kDesc);
    QVERIFY(line.select(0x31000040));
    QCOMPARE(line.reqUD2(253), golden("slave1_heat.hex"));
    QVERIFY(line.select(0x31000041));
    // accessNo is zeroed before the second compare so that the slave 2 golden file matches.
    line.dev->accessNo = 0;
    QCOMPARE(line.reqUD2(253), golden("slave2_cooling.hex"));
}

// a5 is the primary address expected in byte 5. An ID two higher matches no slave, so it is
// neither acknowledged nor answered. The wildcard nibble F in 0x3100004F is answered by the first
// slave.
void TestQmhm5Device::selectionPicksSlave_data()
{
    QTest::addColumn<uint32_t>("id");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("a5");
    QTest::newRow("own number") << 0x31000040u << true << 0;
    QTest::newRow("one higher") << 0x31000041u << true << 1;
    QTest::newRow("two higher") << 0x31000042u << false << -1;
    QTest::newRow("wildcard") << 0x3100004Fu << true << 0;
}

void TestQmhm5Device::selectionPicksSlave()
{
    QFETCH(uint32_t, id);
    QFETCH(bool, answers);
    QFETCH(int, a5);
    Line line(kDesc);
    QCOMPARE(line.select(id), answers);
    const QByteArray f = line.reqUD2(253);
    // An unselected meter stays silent, so reqUD2 returns empty.
    QCOMPARE(!f.isEmpty(), answers);
    if (answers)
        QCOMPARE(uint8_t(f[5]), uint8_t(a5));
}

void TestQmhm5Device::writesGoToSelectedSlave()
{
    Line line(kDesc);
    QVERIFY(line.select(0x31000041));
    // After the selection of the second slave, every write at 253 goes to it. The test then
    // expects slave 1 to hold config 0x0084, address2 to be 7 and openCount to be 1, while slave 0
    // holds config 0x00AD and address 0.
    QVERIFY(line.sndUD(253, 0x51, QByteArray::fromHex("0F027AAD00")));
    QVERIFY(line.sndUD(253, 0x51, QByteArray::fromHex("017A07")));
    QVERIFY(line.sndUD(253, 0x51, QByteArray::fromHex("0F02788400")));
    QCOMPARE(line.dev->address2, uint8_t(7));
    QCOMPARE(line.dev->address, uint8_t(0));
    QCOMPARE(line.dev->slave(1).config, uint16_t(0x0084));
    QCOMPARE(line.dev->slave(0).config, uint16_t(0x00AD));
    QCOMPARE(line.dev->slave(1).openCount, 1);
    const QByteArray f = line.reqUD2(253);
    QCOMPARE(uint8_t(f[5]), uint8_t(7));
    // The config goes out little-endian as the last two user-data bytes, just before the checksum
    // and the stop byte.
    QCOMPARE(uint8_t(f[f.size() - 4]), uint8_t(0x84));
    QCOMPARE(uint8_t(f[f.size() - 3]), uint8_t(0x00));
    // The second slave is now also reached at its new primary address.
    QCOMPARE(uint8_t(line.reqUD2(7)[10]), uint8_t(0x31));
}

void TestQmhm5Device::hostMode()
{
    // With host=1 the second ID cannot be selected, so select returns false for 0x31000041.
    Line line(QStringLiteral("qmhm5:id=31000040,host=1,config=0x0004,time=2026-02-01T08:05,access=5"));
    QVERIFY(line.select(0x31000040));
    QCOMPARE(line.reqUD2(253), golden("host.hex"));
    QVERIFY(!line.select(0x31000041));
}

void TestQmhm5Device::idIncrementIsBinary()
{
    Line line(QStringLiteral("qmhm5:id=31000049"));
    // The second ID is the first plus one in binary: 0x49 + 1 = 0x4A, not the BCD step to 0x50.
    QCOMPARE(line.dev->id2(), 0x3100004Au);
    QVERIFY(line.select(0x3100004A));
    const QByteArray f = line.reqUD2(253);
    QCOMPARE(uint8_t(f[7]), uint8_t(0x4A));
}

QTEST_GUILESS_MAIN(TestQmhm5Device)
#include "tst_qmhm5device.moc"
