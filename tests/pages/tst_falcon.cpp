// Falcon family decoders on the golden telegrams of tests/data/falcon, field
// by field as the members' positions say; the settings-dialog rows, the
// monthly lists and the configuration and password records.
#include "meters/falcon.h"
#include "meters/falcondialogs.h"
#include "meters/telconf.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "sim/replay.h"

#include <QtTest>

using namespace falcon;

namespace {

// Reads the golden telegram of that name from its hex file under $TESSAM_SRC/tests/data/falcon. A
// read failure stops the whole run through qFatal with the reader's error text, so no test
// continues with an empty frame.
QByteArray Golden(const QString &name)
{
    QByteArray frame;
    QString error;
    if (!sim::ReplayDevice::ReadHexFile(qEnvironmentVariable("TESSAM_SRC") + QStringLiteral("/tests/data/falcon/") + name, &frame, &error))
        qFatal("%s", qPrintable(error));
    return frame;
}

TRows DecodeFile(const QString &file, TRows (*decode)(const AnswerView &, const TLinkHeader &), QByteArray *frame = nullptr)
{
    // The buffer is static, so the bytes stay alive after this function returns. Every call
    // replaces them, and the optional frame argument gets a copy of the same bytes for tests that
    // need the raw telegram too.
    static QByteArray keep;
    keep = Golden(file);
    if (frame)
        *frame = keep;
    const AnswerView a(keep);
    // The link header is parsed from the same view, so the decoder sees the header and the raw
    // answer of one frame.
    return decode(a, TLinkHeader::FromFrame(a));
}

using Expect = QList<QPair<QString, QVariant>>;
using Decoder = TRows (*)(const AnswerView &, const TLinkHeader &);

} // namespace

// Registers the decoder function-pointer type so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(Decoder)

class TstFalcon : public QObject {
    Q_OBJECT
private slots:
    // Sets '.' and ':' as the separators once, before any test runs; the expected texts below,
    // such as 15.03.26 and 13:45, are written with them.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decodesGolden_data();
    void decodesGolden();
    void longFlagPosition_data();
    void longFlagPosition();
    void truncatedAnswerLeavesFieldsEmpty();
    void acceptedLengths_data();
    void acceptedLengths();
    void monthlyLines();
    void tmpaMonthlyLinesUseItsClock();
    void tmpfLists();
    void mjHistoryAndDateChecks();
    void er500TwelveDigits_data();
    void er500TwelveDigits();
    void firmwareText_data();
    void firmwareText();
    void configBlock_data();
    void configBlock();
    void passwordRecords_data();
    void passwordRecords();
    void maskedDump();
    void telconfRecords_data();
    void telconfRecords();
};

void TstFalcon::decodesGolden_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<Expect>("expect");
    // Each row lists only the controls it checks; any other rows the decoder produces are ignored.
    // An empty expected string, as for the two stamp fields here, means the row exists with empty
    // text, not that it is missing.
    QTest::newRow("falcon short") << "falcon_short.hex" << Decoder(DecodeFalcon) << Expect{
        {"PAdrEF_MaskEdit", "30"}, {"IDEF_MaskEdit", "30123456"}, {"ZStEF_MaskEdit", "00123456"},
        {"EFVU_StaticText", "Litre"}, {"ZStrEF_MaskEdit", "00000321"}, {"EFRVU_StaticText", "Litre"},
        {"AZPDEF_DateTimePicker", "15.03.26"}, {"AZPTEF_DateTimePicker", "13:45"}, {"StEF_MaskEdit", "31.12.25"},
        {"StZStEF_MaskEdit", "00120000"}, {"EFStVU_StaticText", "Litre"}, {"NStDEF_DateTimePicker", "31.12.26"},
        {"MVfEF_MaskEdit", "42"}, {"EFMVFU_StaticText", "l/h"}, {"SSEF_LABEL", "Write protection is off"},
        {"CFSS_Panel", "off"}, {"Fv_Edit", "V2T3"}, {"Bft_MaskEdit", "1500"}, {"Bftu_StaticText", "l/h"},
        {"Wtddt_MaskEdit", ""}, {"Wbfadt_MaskEdit", ""}};
    // This is the same member with other unit, firmware and stamp bytes. Only the backward-flow
    // stamp is filled here, while the manipulation stamp stays empty.
    QTest::newRow("falcon short, backward-flow stamp") << "falcon_short_backflow.hex" << Decoder(DecodeFalcon) << Expect{
        {"EFVU_StaticText", "x10 Litre"}, {"EFMVFU_StaticText", QString::fromUtf8("m\xC2\xB3/h")}, {"Fv_Edit", "V1T0"},
        {"Bft_MaskEdit", "65535"}, {"Bftu_StaticText", QString::fromUtf8("m\xC2\xB3/h")},
        {"Wbfadt_MaskEdit", "03.03.26 09:00"}, {"Wtddt_MaskEdit", ""}};
    QTest::newRow("falcon short, both stamps") << "falcon_short_stamps.hex" << Decoder(DecodeFalcon) << Expect{
        {"ZStEF_MaskEdit", "00123456"}, {"SSEF_LABEL", "Write protection is on"}, {"CFSS_Panel", "on"},
        {"Fv_Edit", "V2T3"}, {"Bft_MaskEdit", "1500"}, {"Wtddt_MaskEdit", "12.02.26 14:00"},
        {"Wbfadt_MaskEdit", "03.03.26 09:00"}};
    // The long telegram with both stamps must give the same stamp and firmware texts as the short
    // one, so the layout difference between the two lengths leaves these fields in place.
    QTest::newRow("falcon long, both stamps") << "falcon_long_stamps.hex" << Decoder(DecodeFalcon) << Expect{
        {"SSEF_LABEL", "Write protection is on"}, {"CFSS_Panel", "on"}, {"Wtddt_MaskEdit", "12.02.26 14:00"},
        {"Wbfadt_MaskEdit", "03.03.26 09:00"}, {"Fv_Edit", "V2T3"}};
    QTest::newRow("tmp-a short") << "tmpa_short.hex" << Decoder(DecodeTmpA) << Expect{
        {"PAdrMEW_MaskEdit", "31"}, {"IDMEW_MaskEdit", "31123456"}, {"ZStMEW_MaskEdit", "01234567"},
        {"AZPDMEW_DateTimePicker", "15.03.26"}, {"AZPTMEW_DateTimePicker", "13:45"}, {"StMEW_MaskEdit", "31.12.25"},
        {"StZStMEW_MaskEdit", "00120000"}, {"NStDMEW_DateTimePicker", "31.12.26"}};
    // The ER500 volume field shows only the last eight of the twelve digits 001234567890, so the
    // unit text carries the full reading; er500TwelveDigits covers the rule.
    QTest::newRow("er500") << "er500.hex" << Decoder(DecodeEr500) << Expect{
        {"PAdrER500_MaskEdit", "32"}, {"ZStER500_MaskEdit", "34567890"},
        {"ER500VU_StaticText", "Litre, reading 001234567890"}, {"ZStrER500_MaskEdit", "00000321"},
        {"ER500RVU_StaticText", "Litre"}, {"StZStER500_MaskEdit", "98765432"}, {"ER500StVU_StaticText", "Litre"},
        {"MVfER500_MaskEdit", "0042"}, {"ER500MVFU_StaticText", "l/h"}, {"AZPDER500_DateTimePicker", "15.03.26"},
        {"AZPTER500_DateTimePicker", "13:45"}, {"StER500_MaskEdit", "31.12.25"}, {"NStDER500_DateTimePicker", "31.12.26"}};
    QTest::newRow("tmp-f standard") << "tmpf_standard.hex" << Decoder(DecodeTmpF) << Expect{
        {"PAdrETF_MaskEdit", "40"}, {"IDETF_MaskEdit", "40123456"}, {"ZStETF_MaskEdit", "00123456"},
        {"ETFVU_StaticText", "Litre"}, {"AZPDETF_DateTimePicker", "15.03.26"}, {"AZPTETF_DateTimePicker", "13:45"},
        {"StZStETF_MaskEdit", "00110000"}, {"ETFStVU_StaticText", "Litre"}, {"StETF_MaskEdit", "31.12.25"},
        {"NStDETF_DateTimePicker", "31.12.26"}, {"StatusETF_Edit", "41"}};
    QTest::newRow("falcon mj d4") << "mj_d4.hex" << Decoder(DecodeMj) << Expect{
        {"PAdrEFMJ_MaskEdit", "33"}, {"ZStEFMJ_MaskEdit", "00123456"}, {"ZStrEFMJ_MaskEdit", "00000321"},
        {"AZPDEFMJ_DateTimePicker", "15.03.26"}, {"AZPTEFMJ_DateTimePicker", "13:45"}, {"StEFMJ_MaskEdit", "31.12.25"},
        {"StZStEFMJ_MaskEdit", "00120000"}, {"NStDEFMJ_DateTimePicker", "31.12.26"},
        {"MaxVfEFMJ_Label", "Max. flow rate (17.02.26):"}, {"MaxVfEFMJ_MaskEdit", "850"}, {"MVfEFMJ_MaskEdit", "42"},
        {"SSEFMJ_LABEL", "Write protection is off"}, {"FMJPR_MaskEdit", "10"}, {"FMJPW_MaskEdit", "100"},
        {"FMJBftp_MaskEdit", "03.03.26_09:30"}, {"FMJMtp_MaskEdit", "12.02.26_14:05"}, {"FMJNttp_MaskEdit", "20.01.26_07:45"},
        {"FMJNtc_Edit", "1"}, {"FMJFv_Edit", "V2T3"}, {"FMJBv_Edit", "3.6"}, {"FMJGen_MaskEdit", "12"}};
    // d4 and d8 are the two MJ lengths accepted in acceptedLengths. This row checks that the write
    // protection text, the three stamps and FMJPR decode to the same values from the other layout.
    QTest::newRow("falcon mj d8") << "mj_d8.hex" << Decoder(DecodeMj) << Expect{
        {"SSEFMJ_LABEL", "Write protection is on"}, {"FMJBftp_MaskEdit", "03.03.26_09:30"},
        {"FMJMtp_MaskEdit", "12.02.26_14:05"}, {"FMJNttp_MaskEdit", "20.01.26_07:45"}, {"FMJPR_MaskEdit", "10"}};
}

void TstFalcon::decodesGolden()
{
    QFETCH(QString, file);
    QFETCH(Decoder, decoder);
    QFETCH(Expect, expect);
    const TRows rows = DecodeFile(file, decoder);
    for (const auto &[control, value] : expect) {
        const auto got = rows.value(control);
        // A missing control fails with its name as the message. Present values are compared as
        // strings, so a numeric QVariant and its text form count as equal.
        QVERIFY2(got.has_value(), qPrintable(control));
        QCOMPARE(got->toString(), value.toString());
    }
}

// Index, check and visibility rows of the same telegrams.
void TstFalcon::longFlagPosition_data()
{
    // lt is the expected Lt_CheckBox state. manipVisible is the visibility of the manipulation
    // stamp's field and label. backVisible is both the backward-flow stamp field's visibility and
    // the Wbfa_CheckBox state.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("lt");
    QTest::addColumn<bool>("manipVisible");
    QTest::addColumn<bool>("backVisible");
    // The row names give where the long-telegram flag sits relative to r: r+1 with no stamps, r+4
    // with one, r+7 with two. Each stamp present moves it three bytes on.
    QTest::newRow("no stamps: flag at r+1") << "falcon_long.hex" << true << false << false;
    QTest::newRow("both stamps: flag at r+7") << "falcon_long_stamps.hex" << true << true << true;
    QTest::newRow("one stamp: flag at r+4") << "falcon_short_backflow.hex" << false << false << true;
    QTest::newRow("short, both stamps: flag at r+7") << "falcon_short_stamps.hex" << false << true << true;
}

void TstFalcon::longFlagPosition()
{
    QFETCH(QString, file);
    QFETCH(bool, lt);
    QFETCH(bool, manipVisible);
    QFETCH(bool, backVisible);
    const TRows r = DecodeFile(file, DecodeFalcon);
    // The two-argument value() selects a property row of the control (Checked or Visible) instead
    // of its text.
    QCOMPARE(r.value("Lt_CheckBox", TProp::Checked)->toBool(), lt);
    QCOMPARE(r.value("Wtddt_MaskEdit", TProp::Visible)->toBool(), manipVisible);
    QCOMPARE(r.value("Wtddt_Label", TProp::Visible)->toBool(), manipVisible);
    QCOMPARE(r.value("Wbfadt_MaskEdit", TProp::Visible)->toBool(), backVisible);
    QCOMPARE(r.value("Wbfa_CheckBox", TProp::Checked)->toBool(), backVisible);
}

void TstFalcon::truncatedAnswerLeavesFieldsEmpty()
{
    // The first 30 bytes still hold the current volume but cut off the flow and due-date fields.
    // Those must come back as rows with empty text, not as text decoded from bytes past the end.
    const QByteArray frame = Golden(QStringLiteral("falcon_short.hex")).left(30);
    const AnswerView a(frame);
    const TRows r = DecodeFalcon(a, TLinkHeader::FromFrame(a));
    QCOMPARE(r.value("ZStEF_MaskEdit")->toString(), QStringLiteral("00123456"));
    QCOMPARE(r.value("MVfEF_MaskEdit")->toString(), QString());
    QCOMPARE(r.value("StEF_MaskEdit")->toString(), QString());
}

void TstFalcon::acceptedLengths_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<int>("l");
    QTest::addColumn<bool>("ok");
    // These are the six lengths accepted for a Falcon. 0x50 and 0x52, which lie between them, are
    // refused below, while 0x50 is the one ER500 length tried that passes.
    for (int l : {0x4B, 0x4E, 0x51, 0xDD, 0xE0, 0xE3})
        QTest::addRow("falcon %02X", l) << int(Member::Falcon) << l << true;
    QTest::newRow("falcon 50") << int(Member::Falcon) << 0x50 << false;
    QTest::newRow("falcon 52") << int(Member::Falcon) << 0x52 << false;
    QTest::newRow("er500 50") << int(Member::Er500) << 0x50 << true;
    QTest::newRow("er500 4B") << int(Member::Er500) << 0x4B << false;
    QTest::newRow("mj D4") << int(Member::Mj) << 0xD4 << true;
    QTest::newRow("mj D8") << int(Member::Mj) << 0xD8 << true;
    QTest::newRow("mj 4D") << int(Member::Mj) << 0x4D << false;
    // The TMP-A and TMP-F rows each try one arbitrary length and expect it accepted, as their
    // names say.
    QTest::newRow("tmp-a any") << int(Member::TmpA) << 0x33 << true;
    QTest::newRow("tmp-f any") << int(Member::TmpF) << 0x20 << true;
}

void TstFalcon::acceptedLengths()
{
    QFETCH(int, member);
    QFETCH(int, l);
    QFETCH(bool, ok);
    // The member travels through the table as an int and is cast back to Member. The length is
    // narrowed to one byte, like the telegram's L field.
    QCOMPARE(Accepted(Member(member), uint8_t(l)), ok);
}

void TstFalcon::monthlyLines()
{
    const QByteArray f = Golden(QStringLiteral("falcon_long_stamps.hex"));
    // The list is one header line plus 13 months. The first month line carries the telegram's own
    // date and volume (15.03.26, 00123456, as decoded above), and the last goes back to 31.03.25.
    // The third column is the leakage flag.
    const QStringList lines = MonthlyLines(AnswerView(f), 34);
    QCOMPARE(lines.size(), 14);
    QCOMPARE(lines[0], QStringLiteral("Date-----------Volume--------------Leakage"));
    QCOMPARE(lines[1], QStringLiteral("15.03.26      00123456 Litre   1"));
    QCOMPARE(lines[2], QStringLiteral("28.02.26      00121000 Litre   1"));
    QCOMPARE(lines[3], QStringLiteral("31.01.26      00118500 Litre   0"));
    QCOMPARE(lines[13], QStringLiteral("31.03.25      00093500 Litre   1"));
    const QByteArray frameBytes = Golden(QStringLiteral("falcon_short.hex"));
    // A short Falcon telegram carries no monthly values, so the same call returns an empty list
    // rather than lines of zeros.
    QVERIFY(MonthlyLines(AnswerView(frameBytes), 34).isEmpty());
}

void TstFalcon::tmpaMonthlyLinesUseItsClock()
{
    const QByteArray frameBytes = Golden(QStringLiteral("tmpa_long.hex"));
    // The first month line uses the TMP-A's own date and current volume 01234567, the value
    // decoded into ZStMEW from its short telegram. Later lines follow the same layout as the
    // Falcon list.
    const QStringList lines = MonthlyLines(AnswerView(frameBytes), 27);
    QCOMPARE(lines.size(), 14);
    QCOMPARE(lines[1], QStringLiteral("15.03.26      01234567 Litre   0"));
    QCOMPARE(lines[2], QStringLiteral("28.02.26      00121000 Litre   1"));
    QCOMPARE(lines[5], QStringLiteral("30.11.25      00113500 Litre   1"));
}

void TstFalcon::tmpfLists()
{
    const QByteArray standard = Golden(QStringLiteral("tmpf_standard.hex"));
    // Passing false gives the header plus the seven month-end values (8 lines). Passing true
    // appends the seven middle-of-month values, giving 15 lines with the first middle value at
    // index 8.
    const QStringList ends = TmpfMonthLines(AnswerView(standard), false);
    QCOMPARE(ends.size(), 8);
    QCOMPARE(ends[1], QStringLiteral("Monatsendwert 1    28.02.26       00120000 Litre"));
    QCOMPARE(ends[7], QStringLiteral("Monatsendwert 7    31.08.25       00108000 Litre"));
    const QStringList both = TmpfMonthLines(AnswerView(standard), true);
    QCOMPARE(both.size(), 15);
    QCOMPARE(both[8], QStringLiteral("Monatsmittenwert 1 15.02.26       00119000 Litre"));
    // A user telegram: only what it carries.
    const QByteArray frameBytes = Golden(QStringLiteral("tmpf_user.hex"));
    const QStringList user = TmpfMonthLines(AnswerView(frameBytes), true);
    // The user telegram yields only the items it carries: a month-end date with no volume, and a
    // middle-of-month volume with no date. Each is padded to the header's columns.
    QCOMPARE(user, QStringList({"Month--------------Date-----------Volume",
                                "Monatsendwert 1    28.02.26       ",
                                "Monatsmittenwert 15               00105000 Litre"}));
}

void TstFalcon::mjHistoryAndDateChecks()
{
    const QByteArray f = Golden(QStringLiteral("mj_d4.hex"));
    // The MJ history is a header plus twelve month lines. It starts at the previous month end
    // (28.02.26), not the current date, and each line adds that month's maximum flow in l/h.
    const QStringList h = MjHistoryLines(AnswerView(f));
    QCOMPARE(h.size(), 13);
    QCOMPARE(h[1], QStringLiteral("28.02.26       00121000 Litre      700 l/h"));
    QCOMPARE(h[2], QStringLiteral("31.01.26       00118500 Litre      710 l/h"));
    QCOMPARE(h[12], QStringLiteral("31.03.25       00093500 Litre      810 l/h"));
    const QByteArray frameBytes = Golden(QStringLiteral("mj_d8.hex"));
    // The d8 layout yields the same number of history lines.
    QCOMPARE(MjHistoryLines(AnswerView(frameBytes)).size(), 13);
    // The untouched telegram has no date errors, so the errors below come only from the patched
    // bytes.
    QVERIFY(MjDateErrors(AnswerView(f)).isEmpty());
    // Minute 60 and a 30th of February.
    QByteArray bad = f;
    // Byte 27 becomes 60, the minute named above. In byte 44 the top three bits are kept and the
    // low five set the day to 30. In byte 45 the top four bits are kept and the low four set the
    // month to 2.
    bad[27] = char(60);
    bad[44] = char((uint8_t(bad[44]) & 0xE0) | 30);
    bad[45] = char((uint8_t(bad[45]) & 0xF0) | 2);
    // The errors come in this order: the clock's date or time first, then the next due date.
    QCOMPARE(MjDateErrors(AnswerView(bad)), QStringList({"Time or date invalid!", "Date of next due-date invalid!"}));
    const TRows r = DecodeMj(AnswerView(bad), TLinkHeader::FromFrame(AnswerView(bad)));
    // With invalid dates the decoder emits no row at all for either picker, so neither is fed an
    // impossible date.
    QVERIFY(!r.value("AZPDEFMJ_DateTimePicker"));
    QVERIFY(!r.value("NStDEFMJ_DateTimePicker"));
}

void TstFalcon::er500TwelveDigits_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("unit");
    // Er500Field keeps the last eight of the twelve digits. Er500Unit appends ", reading" and all
    // twelve digits only when the four leading digits are not all zero: 000112345678 gives the
    // field 12345678 and the full reading in the unit.
    QTest::newRow("fits") << "000012345678" << "12345678" << "Litre";
    QTest::newRow("excess digits") << "000112345678" << "12345678" << "Litre, reading 000112345678";
    // Hex digits among the last eight pass through as text (0000A123). Since the leading four
    // digits are zero, the unit stays plain.
    QTest::newRow("reported hex digits") << "00000000A123" << "0000A123" << "Litre";
}

void TstFalcon::er500TwelveDigits()
{
    QFETCH(QString, digits);
    QFETCH(QString, field);
    QFETCH(QString, unit);
    QCOMPARE(Er500Field(digits), field);
    QCOMPARE(Er500Unit(QStringLiteral("Litre"), digits), unit);
}

void TstFalcon::firmwareText_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");
    // The high nibble follows V and the low nibble follows T, each written as a hex digit: 0x23
    // gives V2T3 and 0xA5 gives VAT5.
    QTest::newRow("V2T3") << 0x23 << "V2T3";
    QTest::newRow("V1T0") << 0x10 << "V1T0";
    QTest::newRow("VAT5") << 0xA5 << "VAT5";
}

void TstFalcon::firmwareText()
{
    QFETCH(int, byte);
    QFETCH(QString, text);
    QCOMPARE(FirmwareText(uint8_t(byte)), text);
    // FirmwareByte must invert FirmwareText, so each row round-trips from byte to text and back.
    QCOMPARE(FirmwareByte(text), std::optional<uint8_t>(uint8_t(byte)));
}

void TstFalcon::configBlock_data()
{
    QTest::addColumn<bool>("longFrame");
    QTest::addColumn<QByteArray>("bytes");
    // The two expected blocks differ only by the two zero bytes before the firmware byte 0x23 in
    // the long-frame row.
    QTest::newRow("after a short telegram") << false << QByteArray::fromHex("0F0A42400204020004053C002380");
    QTest::newRow("after a long telegram") << true << QByteArray::fromHex("0F0A42400204020004053C0000002380");
}

void TstFalcon::configBlock()
{
    QFETCH(bool, longFrame);
    QFETCH(QByteArray, bytes);
    // Every field is fixed except longFrame, which is the only thing that varies between rows.
    TConfig c;
    c.function1 = 0x0A;
    c.function2 = 0x42;
    c.warnings = 0x40;
    c.pulseIndex = 1;
    c.volumeIndex = 2;
    c.flowIndex = 1;
    c.multiplier = 4;
    c.period = 5;
    c.limit = 60;
    c.longFrame = longFrame;
    c.firmware = 0x23;
    c.longTelegram = true;
    // Compared as spaced hex, so a mismatch prints byte by byte.
    QCOMPARE(ConfigBlock(c).toHex(' '), bytes.toHex(' '));
}

void TstFalcon::passwordRecords_data()
{
    QTest::addColumn<bool>("protect");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("record");
    // With protection on, the record starts 0D FD 16, then a length byte and the password bytes:
    // "abc" gives 03 61 62 63, and an empty password just 00. The off record differs in its header
    // bytes. A 40-character password is cut to 32, so the length byte is 0x20 followed by 32 x.
    QTest::newRow("empty, on") << true << QByteArray() << QByteArray::fromHex("0DFD1600");
    QTest::newRow("on") << true << QByteArray("abc") << QByteArray::fromHex("0DFD1603616263");
    QTest::newRow("off") << false << QByteArray("abc") << QByteArray::fromHex("0DFD960703616263");
    QTest::newRow("32 characters at most") << true << QByteArray(40, 'x') << QByteArray::fromHex("0DFD1620") + QByteArray(32, 'x');
}

void TstFalcon::passwordRecords()
{
    QFETCH(bool, protect);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, record);
    QCOMPARE(PasswordRecord(protect, password), record);
}

void TstFalcon::maskedDump()
{
    // The two literals join into one frame: 68 0A 0A 68 73 21 51 0D FD 16 03, then the password
    // bytes 61 62 63 from offset 11, then the checksum AB and the stop byte 16.
    const QByteArray frame = QByteArray::fromHex("680A0A6873215" "10DFD1603616263" "AB16");
    // The three bytes from offset 11 and the checksum after them become **, and every byte, the
    // last included, is followed by a space.
    QCOMPARE(MaskedDump(frame, 11, 3), QStringLiteral("68 0A 0A 68 73 21 51 0D FD 16 03 ** ** ** ** 16 "));
    // With a count of 0 nothing is masked, not even the checksum 00.
    QCOMPARE(MaskedDump(QByteArray::fromHex("68070768732151" "0DFD1600" "0016"), 11, 0),
             QStringLiteral("68 07 07 68 73 21 51 0D FD 16 00 00 16 "));
}

void TstFalcon::telconfRecords_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("record");
    // Numbers are 1-based table positions. Each control name ends with its record's bytes in hex
    // (AD_086C for 08 6C), so a name and its record can be checked against each other.
    QTest::newRow("1") << 1 << "AD_086C_CheckBox" << "Current date" << QByteArray::fromHex("086C");
    QTest::newRow("6") << 6 << "NYD_C80FEC7E_CheckBox" << "Next yearly due date" << QByteArray::fromHex("C80FEC7E");
    QTest::newRow("11") << 11 << "M1D_486C_CheckBox" << "Due date end of month 1" << QByteArray::fromHex("486C");
    QTest::newRow("13") << 13 << "M2D_88016C_CheckBox" << "Due date end of month 2" << QByteArray::fromHex("88016C");
    QTest::newRow("40") << 40 << "M15CV_C80713_CheckBox" << "Due date value end of month 15" << QByteArray::fromHex("C80713");
    QTest::newRow("41") << 41 << "MM1D_88086C_CheckBox" << "Due date middle of month 1" << QByteArray::fromHex("88086C");
    QTest::newRow("43") << 43 << "MM2D_C8086C_CheckBox" << "Due date middle of month 2" << QByteArray::fromHex("C8086C");
    QTest::newRow("70") << 70 << "MM15CV_880F13_CheckBox" << "Due date value middle of month 15" << QByteArray::fromHex("880F13");
    QTest::newRow("79") << 79 << "PV_C883017C_CheckBox" << "Pulse value" << QByteArray::fromHex("C883017C");
    QTest::newRow("80") << 80 << "MF_8884017F_CheckBox" << "Manipulation flag" << QByteArray::fromHex("8884017F");
}

void TstFalcon::telconfRecords()
{
    QFETCH(int, number);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QByteArray, record);
    const auto &e = telconf::Entries();
    // The table must hold exactly 80 entries. Indexing with number - 1 maps the 1-based row
    // numbers onto it.
    QCOMPARE(e.size(), 80);
    QCOMPARE(e[number - 1].name, name);
    QCOMPARE(e[number - 1].caption, caption);
    QCOMPARE(e[number - 1].record, record);
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT test class is
// declared in this .cpp file.
QTEST_MAIN(TstFalcon)
#include "tst_falcon.moc"
