// The record builders of the SND_UD payloads: bytes laid out by hand from the
// record headers the pages write, and the refusal of wrongly sized values.
#include "codec/records.h"

#include <QtTest>

// Each row is built while the table is filled, so a builder that misbehaves shows up under that
// row's name.
class TstRecords : public QObject {
    Q_OBJECT
private slots:
    void builders_data();
    void builders();
    void wrongSizeIsEmpty_data();
    void wrongSizeIsEmpty();
};

// Each row pairs a builder's output with bytes laid out by hand: the header bytes first, then the
// value bytes. For example, rec::Id gives 0C 79 followed by the four bytes of id. NextDue is
// expected to give the same bytes as DueDate.
void TstRecords::builders_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    // The ID, fabrication number and counter rows all use these four bytes, and the expected
    // output has them in the order given here.
    const QByteArray id = QByteArray::fromHex("78563412");
    const QByteArray f = QByteArray::fromHex("2D0D0F16"); // 15.06.08 13:45
    const QByteArray g = QByteArray::fromHex("7FCC");     // 31.12.99
    QTest::newRow("primary address") << rec::PrimaryAddress(5) << QByteArray::fromHex("017A05");
    QTest::newRow("ID and medium") << rec::IdMedium(id, 0x07) << QByteArray::fromHex("077978563412FFFFFF07");
    QTest::newRow("ID") << rec::Id(id) << QByteArray::fromHex("0C7978563412");
    QTest::newRow("fabrication number") << rec::FabricationNo(id) << QByteArray::fromHex("0C7878563412");
    QTest::newRow("counter") << rec::Counter(0x13, id) << QByteArray::fromHex("0C1378563412");
    QTest::newRow("date-time") << rec::DateTime(f) << QByteArray::fromHex("046D2D0D0F16");
    QTest::newRow("due date") << rec::DueDate(g) << QByteArray::fromHex("426C7FCC");
    QTest::newRow("next due date") << rec::NextDue(g) << QByteArray::fromHex("426C7FCC");
    QTest::newRow("due date-time") << rec::DueDateTime(f) << QByteArray::fromHex("446D2D0D0F16");
    QTest::newRow("yearly due date") << rec::YearlyDue(g) << QByteArray::fromHex("42EC7E7FCC");
    // Integer writes the value little-endian in exactly the given number of bytes after the
    // header. 300 is 0x012C, giving 2C 01; -2 in two bytes is FE FF; 0xFFFFFFFFFF fills all five
    // bytes.
    QTest::newRow("16-bit value") << rec::Integer({0x02, 0x7F}, 300, 2) << QByteArray::fromHex("027F2C01");
    QTest::newRow("negative 16-bit limit") << rec::Integer({0x02, 0x93, 0x40}, -2, 2) << QByteArray::fromHex("029340FEFF");
    QTest::newRow("40-bit counter") << rec::Integer({0x0F, 0x56}, 0xFFFFFFFFFFll, 5) << QByteArray::fromHex("0F56FFFFFFFFFF");
    QTest::newRow("one byte") << rec::Integer({0x01, 0x7F}, 100, 1) << QByteArray::fromHex("017F64");
    QTest::newRow("manufacturer") << rec::Manufacturer({0x55}) << QByteArray::fromHex("0F55");
    // PortSelect(3) gives the same bytes as Integer({0x01, 0x7F}, 3, 1).
    QTest::newRow("port select") << rec::PortSelect(3) << QByteArray::fromHex("017F03");
}

void TstRecords::builders()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Comparing the hex text with space-separated bytes makes a failing row print readable bytes.
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// Every row must come out empty. The fixed-size builders refuse a value of the wrong length,
// Integer refuses sizes 0 and 9 while 1, 2 and 5 pass above, and Join gives nothing if any part is
// empty instead of joining the rest.
void TstRecords::wrongSizeIsEmpty_data()
{
    QTest::addColumn<QByteArray>("built");
    const QByteArray three = QByteArray::fromHex("123456");
    QTest::newRow("ID of 3 bytes") << rec::Id(three);
    QTest::newRow("fabrication number of 3 bytes") << rec::FabricationNo(three);
    QTest::newRow("date-time of 3 bytes") << rec::DueDateTime(three);
    QTest::newRow("yearly due date of 3 bytes") << rec::YearlyDue(three);
    QTest::newRow("value of 0 bytes") << rec::Integer({0x02, 0x7F}, 1, 0);
    QTest::newRow("value of 9 bytes") << rec::Integer({0x02, 0x7F}, 1, 9);
    QTest::newRow("join with an empty part") << rec::Join({rec::PrimaryAddress(1), rec::Id(three)});
}

void TstRecords::wrongSizeIsEmpty()
{
    QFETCH(QByteArray, built);
    QVERIFY(built.isEmpty());
}

QTEST_MAIN(TstRecords)
#include "tst_records.moc"
