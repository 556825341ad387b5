// Pulse counter pages: decoders on golden telegrams (Tallux M1 of both
// generations, the ENDYS variant, the two inputs of the optical interface),
// the payload builders, and the input checks of both kinds.
#include "codec/answerview.h"
#include "pages/pulse.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {
// hex turns the hex text of the golden payloads and check bytes into raw bytes.
QByteArray hex(const char *t) { return QByteArray::fromHex(t); }
}

class TstPulse : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void checkByte_data();
    void checkByte();
    void m1Payload_data();
    void m1Payload();
    void inputPayload();
};

void TstPulse::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    // m1 picks DecodeTalluxM1; otherwise DecodePulseInput runs for the page that PulseInputPage
    // chose.
    QTest::addColumn<bool>("m1");        // Tallux M1 decoder, else the interface input decoder
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("padr");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("mult");
    QTest::addColumn<QString>("divider");  // "-": no divider text
    QTest::addColumn<bool>("dividerShown");
    QTest::addColumn<QString>("fab");
    QTest::addColumn<QString>("status");
    // bits holds one character per check box, in the order SSP, PErrP, EEerrP, with 1 for checked.
    QTest::addColumn<QString>("bits");     // write protection, permanent error, EEPROM error
    QTest::addColumn<bool>("eepromShown");

    // The counter 1099511627775 is 2^40 - 1.
    QTest::newRow("M1 gen 7: 48-bit counter, 25 / 4")
        << "pulse/m1_gen7.hex" << 1 << true << "Tallux M&1" << "40" << "11000001" << 7 << 0x13
        << "1099511627775" << "25" << "4" << true << "" << "84" << "101" << false;
    QTest::newRow("M1 gen 6: multiplier at A[30], no divider")
        << "pulse/m1_gen6.hex" << 1 << true << "Tallux M&1" << "41" << "11000002" << 3 << 0x14 << "4711"
        << "200" << "1" << false << "" << "08" << "010" << false;
    QTest::newRow("ENDYS RS: hidden divider from A[31]")
        << "pulse/endys_rs.hex" << 1 << true << "ENDYS RS" << "7" << "00001234" << 2 << 0x04 << "12345" << "10"
        << "3" << false << "" << "00" << "000" << false;
    QTest::newRow("interface input 1")
        << "pulse/kaz7_input1.hex" << 1 << false << "Puls &1" << "51" << "72000002" << 7 << 0x13 << "1000"
        << "1" << "-" << false << "26070002" << "00" << "000" << true;
    // 4294967291 is 2^32 - 5, so a signed 32-bit reading would give -5.
    QTest::newRow("interface input 2: counter above 2^31 shown unsigned")
        << "pulse/kaz7_input2.hex" << 2 << false << "Puls &2" << "52" << "72000003" << 2 << 0x15
        << "4294967291" << "250" << "-" << false << "26070003" << "A4" << "101" << true;
}

void TstPulse::decode()
{
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(bool, m1);
    QFETCH(QString, divider);
    QFETCH(bool, dividerShown);
    QFETCH(QString, bits);
    QFETCH(bool, eepromShown);
    // The page comes from the header decoded from the frame itself, and it must match the row's
    // page before any row name is built.
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TLinkHeader h = TLinkHeader::FromFrame(a);
    QCOMPARE(PulseInputPage(h), page);
    const TRows r = m1 ? DecodeTalluxM1(a, h) : DecodePulseInput(a, h, page);
    // n builds the row names from a stem, the page and a kind; for example PAdrPuls, 2 and
    // MaskEdit give PAdrPuls2_MaskEdit.
    const auto n = [page](const char *stem, const char *kind) {
        return QStringLiteral("%1%2_%3").arg(QLatin1String(stem)).arg(page).arg(QLatin1String(kind));
    };
    // The caption sits on TabSheet page + 2, so page 1 is on TabSheet3 and page 2 is on TabSheet4.
    QTEST(r.value(QStringLiteral("TabSheet%1").arg(page + 2))->toString(), "caption");
    QTEST(r.value(n("PAdrPuls", "MaskEdit"))->toString(), "padr");
    QTEST(r.value(n("IDPuls", "MaskEdit"))->toString(), "id");
    QTEST(r.value(n("MedPuls", "ComboBox"), TProp::Index)->toInt(), "medium");
    QTEST(r.value(n("EinPuls", "ComboBox"), TProp::Index)->toInt(), "unit");
    QTEST(r.value(n("ZStPuls", "MaskEdit"))->toString(), "counter");
    QTEST(r.value(n("WertPuls", "MaskEdit"))->toString(), "mult");
    QTEST(r.value(n("FabPuls", "MaskEdit"))->toString(), "fab");
    QTEST(r.value(n("StatusPuls", "Edit"))->toString(), "status");
    QString got;
    for (const char *box : {"SSP", "PErrP", "EEerrP"})
        got += r.value(n(box, "CheckBox"), TProp::Checked)->toBool() ? '1' : '0';
    QCOMPARE(got, bits);
    if (page == 1) {
        QCOMPARE(r.value("WNennerPuls1_MaskEdit", TProp::Visible)->toBool(), dividerShown);
        QCOMPARE(r.value("Label31", TProp::Visible)->toBool(), dividerShown);
        QCOMPARE(r.value("EEerrP1_CheckBox", TProp::Visible)->toBool(), eepromShown);
        // A divider of "-" means no divider value row at all, not an empty one; page 2 never gets
        // a divider row.
        if (divider == QLatin1String("-"))
            QVERIFY(!r.value("WNennerPuls1_MaskEdit").has_value());
        else
            QCOMPARE(r.value("WNennerPuls1_MaskEdit")->toString(), divider);
    } else {
        QVERIFY(!r.value("WNennerPuls2_MaskEdit").has_value());
    }
    if (!m1)
        QCOMPARE(r.value(n("FabPuls", "MaskEdit"), TProp::Visible)->toBool(), true);
}

void TstPulse::checkByte_data()
{
    QTest::addColumn<QByteArray>("six");
    QTest::addColumn<int>("check");
    // The expected values fit this rule: take the low byte of the sum of the six bytes, swap its
    // nibbles and add 0x5A, keeping the low byte. Here e8+03+01+13 = 0xFF, 0xFF+0x5A = 0x159,
    // giving 0x59.
    QTest::newRow("1000, 1, 1 l: S = 0xFF") << hex("e80300000113") << 0x59;
    QTest::newRow("all zero") << hex("000000000000") << 0x5A;
    // 0xFF+0xFF = 0x1FE keeps only 0xFE; swapped this is 0xEF, and 0xEF+0x5A = 0x149, giving 0x49.
    QTest::newRow("S = 0x1FE: bit 8 does not count") << hex("ffff00000000") << 0x49;
    QTest::newRow("S = 0x12: nibbles swapped") << hex("120000000000") << int(uint8_t(0x21 + 0x5A));
}

void TstPulse::checkByte()
{
    QFETCH(QByteArray, six);
    QFETCH(int, check);
    QCOMPARE(int(PulseCheckByte(six)), check);
}

void TstPulse::m1Payload_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<QByteArray>("payload");
    // address 41, ID 12345678, medium 3, 10 l, counter 2^40 - 1, 5 / 2
    QTest::newRow("generation 6: 16-bit multiplier record, no 0F 01")
        << 6 << hex("017a29" "077978563412ffffff03" "0294280500" "0614ffffffffff00");
    QTest::newRow("generation 7: 0F 01 multiplier divider")
        << 7 << hex("017a29" "077978563412ffffff03" "0614ffffffffff00" "0f010502");
}

void TstPulse::m1Payload()
{
    QFETCH(int, generation);
    QFETCH(QByteArray, payload);
    TPulseValues v;
    v.address = 41;
    v.id4 = hex("78563412");
    v.medium = 3;
    v.vif = 0x14;
    // 1099511627775 = 2^40 - 1, which fills the counter record with FF FF FF FF FF 00.
    v.counter = 1099511627775ull;
    v.multiplier = 5;
    v.divider = 2;
    QCOMPARE(TalluxM1Payload(v, uint8_t(generation)).toHex(), payload.toHex());
}

void TstPulse::inputPayload()
{
    TPulseValues v;
    v.address = 51;
    v.id4 = hex("02000072");
    v.medium = 7;
    v.vif = 0x13;
    v.counter = 1000;
    v.multiplier = 1;
    // The interface writes three telegrams: the address (0x33 = 51), the ID with medium 07, and
    // one carrying counter 1000 as E8 03 00 00, multiplier 01 and VIF 13.
    const QList<QByteArray> t = PulseInputPayloads(v);
    QCOMPARE(t.size(), 3);
    QCOMPARE(t[0].toHex(), QByteArray("017a33"));
    QCOMPARE(t[1].toHex(), QByteArray("077902000072ffffff07"));
    // The final 59 is PulseCheckByte of the six bytes before it, the same case as the first
    // checkByte row.
    QCOMPARE(t[2].toHex(), QByteArray("0f87e8030000011359"));
}

// QTEST_GUILESS_MAIN is enough here, since these tests only decode rows and build bytes and never
// create widgets.
QTEST_GUILESS_MAIN(TstPulse)
#include "tst_pulse.moc"
