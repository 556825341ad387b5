// EN1434 page decoder on golden telegrams, without widgets: the rows it gives
// for address, ID and medium entry, and the fixed-structure rule.
#include "meters/en1434.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "support/telegrams.h"

#include <QtTest>

// Decodes recorded telegrams with no widgets: an AnswerView over the frame plus the link header
// taken from the same view feed DecodeEN1434.
class TstEN1434Decoder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void golden_data();
    void golden();
    void customString_data();
    void customString();
};

// Rows hold unpadded addresses ("5", not "  5"), an ID of eight characters, and the medium entry
// index, -1 when the frame has no data header.
void TstEN1434Decoder::golden_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("padr");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("medium");
    QTest::addColumn<bool>("fixed");

    QTest::newRow("heat meter, CI 72") << "en13757/heat_kam.hex" << "5" << "61234567" << 4 << false;
    QTest::newRow("cold water") << "en13757/water_zri.hex" << "17" << "20345678" << 22 << false;
    QTest::newRow("electricity") << "en13757/elec_abb.hex" << "1" << "00112233" << 2 << false;
    QTest::newRow("more records follow") << "en13757/multi_1.hex" << "3" << "98765432" << 7 << false;
    // Position 14 whatever the CI: in a short header it is a record byte.
    QTest::newRow("short header CI 7A") << "en13757/short_header.hex" << "14" << "00000021" << 0x13 << false;
    QTest::newRow("fixed structure CI 73") << "en13757/fixed_bcd.hex" << "6" << "11223344" << 64 << true;
    // Both CI 73 and CI 4D count as fixed structure and map to medium entry 64.
    QTest::newRow("CI 4D") << "en1434/ci4d.hex" << "250" << "12345678" << 64 << true;
    QTest::newRow("hex ID, medium 40") << "en1434/hexid_medium40.hex" << "7" << "1234ABCD" << 64 << false;
    QTest::newRow("no data header") << "en1434/no_header.hex" << "3" << "" << -1 << false;
}

void TstEN1434Decoder::golden()
{
    QFETCH(QString, file);
    QFETCH(QString, padr);
    QFETCH(QString, id);
    QFETCH(int, medium);
    QFETCH(bool, fixed);

    // An empty load fails the row with the file name instead of decoding nothing.
    const QByteArray frame = tg::Load(file);
    QVERIFY2(!frame.isEmpty(), qPrintable(file));
    const AnswerView a(frame);
    const TRows rows = DecodeEN1434(a, TLinkHeader::FromFrame(a));
    QCOMPARE(rows.value(QStringLiteral("PAdrEN1434_MaskEdit")), std::optional<QVariant>(padr));
    QCOMPARE(rows.value(QStringLiteral("IDEN1434_MaskEdit")), std::optional<QVariant>(id));
    // The combo box row is read by entry index through TProp::Index rather than by text.
    QCOMPARE(rows.value(QStringLiteral("MedEN1434_ComboBox"), TProp::Index), std::optional<QVariant>(medium));
    // Exactly three rows: no other field may be filled by the decoder.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(IsFixedStructure(a), fixed);
}

// badGroup 0 means no bad group; groups count from 1, and a bad group leaves the bytes empty.
void TstEN1434Decoder::customString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("badGroup");
    QTest::newRow("empty") << "" << QByteArray() << 0;
    QTest::newRow("blank groups skipped") << "01_  _7A_  " << QByteArray::fromHex("017A") << 0;
    QTest::newRow("lower case") << "0c_79_ab" << QByteArray::fromHex("0C79AB") << 0;
    // A single leftover character at the end is dropped without error, whereas a half-blank group
    // inside the string is an error.
    QTest::newRow("one character left over") << "01_7" << QByteArray::fromHex("01") << 0;
    QTest::newRow("half blank") << "01_7 _02" << QByteArray() << 2;
    QTest::newRow("not hex") << "0G" << QByteArray() << 1;
}

void TstEN1434Decoder::customString()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(int, badGroup);
    const TCustomString cs = ParseCustomString(text);
    QCOMPARE(cs.bytes.toHex(' '), bytes.toHex(' '));
    QCOMPARE(cs.badGroup, badGroup);
}

QTEST_GUILESS_MAIN(TstEN1434Decoder)
#include "tst_en1434_decoder.moc"
