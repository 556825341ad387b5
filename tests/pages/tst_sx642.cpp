// SX642 page: both decoders on golden telegrams (full and short first
// telegram, second telegram with a 4- and a 3-byte timer), the type texts,
// the firmware rule and the switch marks; then end to end through the
// simulated interface (connect with and without the firmware hints, read,
// write of counters and timer, refresh, input errors).
#include "meters/sx642.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "shell/tapplication.h"
#include "sim/sx642device.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

namespace {
// Connect and read compare the recorded message texts against this string character for character,
// including the CR LF in the middle, so its wording must match the page exactly.
const QString kOldFirmware = QStringLiteral("Found old firmware in SX642 interface.\r\nSiemens 2WR4 is not supported !");
// Shown only by readShowsHints, where the simulated device is built with old=1; it follows
// kOldFirmware under a second "Hint" caption.
const QString kVeryOld = QStringLiteral("Very old firmware in SX642 interface.\r\nUpgrade of EEPROM to Version 3.x necessary !");
} // namespace

// Data-driven Qt Test cases: each slot with a matching _data slot runs once per newRow, reading
// its columns through QFETCH or QTEST.
class TstSx642 : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test slot; the golden texts below, such as "000987.65 m^3" and
    // "30.09.25", are written for these two separators.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decodeFirst_data();
    void decodeFirst();
    void decodeSecond_data();
    void decodeSecond();
    void typeAndFirmware_data();
    void typeAndFirmware();
    void marks_data();
    void marks();

    void connectFillsBothTelegrams_data();
    void connectFillsBothTelegrams();
    void readShowsHints();
    void writeCountersAndTimer_data();
    void writeCountersAndTimer();
    void refresh();
    void inputErrors_data();
    void inputErrors();
};

void TstSx642::decodeFirst_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts"); // PAdr, ID, En, Vol, VT, RT, Vf, Pow, Bd, Std, IDnr
    QTest::addColumn<QString>("errors");    // F0, F1, F2, T, P
    // The five-character error string lists the boxes in the order F0, F1, F2, T, P, so "10010"
    // means only F0 and T are checked.
    QTest::newRow("full, L 0x4A")
        << "sx642/first.hex"
        << QStringList{"15",        "64200001",   "00004711 kWh", "000987.65 m^3", "061.2 °C", "040.5 °C",
                       "001250 l/h", "00023.1 kW", "001461 d",     "30.09.25",      "64200001"}
        << "10010";
    // The short first telegram still yields address, ID, energy and volume, but every later field
    // decodes to an empty text and only F1 is checked.
    QTest::newRow("short, L 0x1E")
        << "sx642/first_short.hex"
        << QStringList{"15", "64200002", "00004711 kWh", "000987.65 m^3", "", "", "", "", "", "", ""} << "01000";
}

void TstSx642::decodeFirst()
{
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(QString, errors);
    const QByteArray frame = tg::Load(file);
    // A missing or empty data file stops the row here instead of decoding an empty frame.
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = sx642::DecodeFirst(a, TLinkHeader::FromFrame(a));
    const char *names[] = {"PAdrSX642_MaskEdit",  "IDSX642_MaskEdit",   "EnSX642_StaticText", "VolSX642_StaticText",
                           "VTSX642_StaticText",  "RTSX642_StaticText", "VfSX642_StaticText", "PowSX642_StaticText",
                           "BdSX642_StaticText",  "StdSX642_StaticText", "IDnrSX642_StaticText"};
    // The loop bound 11 matches both the names array and the texts column, which must stay in the
    // same order.
    for (int i = 0; i < 11; ++i)
        QCOMPARE(r.value(QString::fromLatin1(names[i]))->toString(), texts[i]);
    QString e;
    // Each box adds '1' or '0' in the order of the errors column, giving a string such as "01000".
    for (const char *n : {"F0ErrSX642_CheckBox", "F1ErrSX642_CheckBox", "F2ErrSX642_CheckBox", "TErrSX642_CheckBox",
                          "PErrSX642_CheckBox"})
        e += r.value(QString::fromLatin1(n), TProp::Checked)->toBool() ? '1' : '0';
    QCOMPARE(e, errors);
}

void TstSx642::decodeSecond_data()
{
    QTest::addColumn<QString>("file");
    // The L of the first telegram is passed to DecodeSecond, because the switch marks depend on
    // it: 9 characters after L 0x4A and 13 after L 0x1E.
    QTest::addColumn<int>("firstL");
    QTest::addColumn<QStringList>("texts"); // WZ1, WZ2, Ein1, Ein2, Tim, Son, Soff
    QTest::newRow("L 0x24, after L 0x4A")
        << "sx642/second.hex" << 0x4A
        << QStringList{"123456", "4000000000", "x 1 l", "x 0,01 m^3", "3600", "x  x     ", "      x  "};
    QTest::newRow("L 0x23: the fourth timer byte is the checksum, taken as 0; after L 0x1E")
        << "sx642/second_old.hex" << 0x1E
        << QStringList{"7", "8", "x 1 m^3", "x 1 m^3", "1193046", "   x  x  x  x", "x        " "    "};
}

void TstSx642::decodeSecond()
{
    QFETCH(QString, file);
    QFETCH(int, firstL);
    QFETCH(QStringList, texts);
    const QByteArray frameBytes = tg::Load(file);
    const TRows r = sx642::DecodeSecond(AnswerView(frameBytes), uint8_t(firstL));
    const char *names[] = {"WZ1SX642_MaskEdit", "WZ2SX642_MaskEdit", "Ein1SX642_StaticText", "Ein2SX642_StaticText",
                           "TimSX642_MaskEdit", "SonSX642_Label",    "SoffSX642_Label"};
    for (int i = 0; i < 7; ++i)
        QCOMPARE(r.value(QString::fromLatin1(names[i]))->toString(), texts[i]);
    // After any decode the timer box is unchecked and the timer field disabled, so a timer value
    // is written only after the user ticks the box, as writeCountersAndTimer does.
    QCOMPARE(r.value("TimSX642_CheckBox", TProp::Checked)->toBool(), false);
    QCOMPARE(r.value("TimSX642_MaskEdit", TProp::Enabled)->toBool(), false);
}

void TstSx642::typeAndFirmware_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("l");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("old");
    // Version 0x1D counts as old firmware with L 0x4C or 0x5B but not with L 0x4A, while 0x1E and
    // above are never old; the type text changes at 0x1E and at 0x20.
    QTest::newRow("0x1D, L 0x4C") << 0x1D << 0x4C << "SX642" << true;
    QTest::newRow("0x1D, L 0x5B") << 0x1D << 0x5B << "SX642" << true;
    QTest::newRow("0x10, L 0x1E") << 0x10 << 0x1E << "SX642" << true;
    QTest::newRow("0x1D, L 0x4A") << 0x1D << 0x4A << "SX642" << false;
    QTest::newRow("0x1E, L 0x1E") << 0x1E << 0x1E << "SX642B" << false;
    QTest::newRow("0x1F") << 0x1F << 0x4A << "SX642B" << false;
    QTest::newRow("0x20") << 0x20 << 0x4A << "SX642C" << false;
}

void TstSx642::typeAndFirmware()
{
    QFETCH(int, version);
    QFETCH(int, l);
    QTEST(sx642::TypeText(uint8_t(version)), "type");
    QTEST(sx642::OldFirmware(uint8_t(version), uint8_t(l)), "old");
}

void TstSx642::marks_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("firstL");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    // Marks sit three characters apart: L 0x4A gives three positions (9 characters), and the other
    // L values give five (13 characters).
    QTest::newRow("0, L 0x4A") << 0 << 0x4A << "         " << "x  x  x  ";
    QTest::newRow("7, L 0x1E") << 7 << 0x1E << "x  x  x  x  x" << "             ";
    QTest::newRow("5, L 0x3B") << 5 << 0x3B << "x     x     x" << "   x     x   ";
    // The adjacent literals join, so both strings are 13 characters long like the other rows that
    // are not L 0x4A.
    QTest::newRow("2, L 0x4C") << 2 << 0x4C << "   x     " "   x" << "x     x  " "x   ";
}

void TstSx642::marks()
{
    QFETCH(int, unit);
    QFETCH(int, firstL);
    QTEST(sx642::OnMarks(uint8_t(unit), uint8_t(firstL)), "on");
    QTEST(sx642::OffMarks(uint8_t(unit), uint8_t(firstL)), "off");
}

void TstSx642::connectFillsBothTelegrams_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("current firmware") << "sx642:address=146" << "SX642C" << QStringList{};
    // Version 0x1C with the short first telegram gives the old-firmware hint at connect; version
    // 0x1E with L 0x4C gives none, as typeAndFirmware expects.
    QTest::newRow("old firmware with the short first telegram")
        << "sx642:address=146,version=0x1C,firstl=0x1E" << "SX642" << QStringList{kOldFirmware};
    QTest::newRow("SX642B, L 0x4C: no hint") << "sx642:address=146,version=0x1E,firstl=0x4C" << "SX642B" << QStringList{};
}

void TstSx642::connectFillsBothTelegrams()
{
    QFETCH(QString, device);
    QFETCH(QString, type);
    QFETCH(QStringList, messages);
    PageFixture fx({device});
    fx.connectAt(QStringLiteral("146"));
    QStringList texts;
    // take() empties the recorder, so a later check sees only messages produced after this point.
    for (const auto &m : fx.messages.take())
        texts << m.text;
    QCOMPARE(texts, messages);
    QCOMPARE(fx.form().Typ_Edit->text(), type);
    QCOMPARE(fx.text("EnSX642_StaticText"), QStringLiteral("00004711 kWh"));
    // The widget shows the counter right-aligned to ten characters, while decodeSecond compares
    // the unpadded row value "123456".
    QCOMPARE(fx.text("WZ1SX642_MaskEdit"), QStringLiteral("    123456"));
    QCOMPARE(fx.text("Ein2SX642_StaticText"), QStringLiteral("x 0,01 m^3"));
    QVERIFY(!fx.find<QLineEdit>("TimSX642_MaskEdit")->isEnabled());
}

void TstSx642::readShowsHints()
{
    PageFixture fx({QStringLiteral("sx642:address=146,version=0x1C,firstl=0x1E,old=1")});
    fx.connectAt(QStringLiteral("146"));
    // Messages from the connect are dropped, and the sent log is cleared, so the checks below see
    // only what the Read button produces.
    fx.messages.take();
    fx.clearSent();
    fx.click("ReadSX642_Button");
    QCOMPARE(fx.captions(), (QStringList{"Hint", "Hint"}));
    QStringList texts;
    for (const auto &m : fx.messages.take())
        texts << m.text;
    QCOMPARE(texts, (QStringList{kOldFirmware, kVeryOld}));
    // Read sends exactly one user-data frame, and that frame carries no payload.
    QCOMPARE(fx.sndUdData(), QStringList{""});
    QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("SX642"));
    // With the short first telegram (L 0x1E) the on-mark string has the 13-character layout.
    QCOMPARE(fx.text("SonSX642_Label"), QStringLiteral("x  x     x  x"));
}

void TstSx642::writeCountersAndTimer_data()
{
    QTest::addColumn<bool>("old");
    QTest::addColumn<QString>("timerRecord");
    // 0x3C is the timer value 60 entered below; the 4-byte record ends with three zero bytes and
    // the 3-byte one with two.
    QTest::newRow("4-byte timer") << false << "04 7F 3C 00 00 00";
    QTest::newRow("3-byte timer of the very old interface") << true << "03 7F 3C 00 00";
}

void TstSx642::writeCountersAndTimer()
{
    QFETCH(bool, old);
    QFETCH(QString, timerRecord);
    PageFixture fx({QStringLiteral("sx642:address=146,old=%1").arg(int(old))});
    fx.connectAt(QStringLiteral("146"));
    fx.form().RAW_CheckBox->setChecked(true);
    fx.set("WZ1SX642_MaskEdit", "1234");
    fx.set("WZ2SX642_MaskEdit", "4294967295");
    // Ticking the timer box puts the timer record into the written frame; after a read the box
    // starts unchecked.
    fx.click("TimSX642_CheckBox");
    fx.set("TimSX642_MaskEdit", "60");
    fx.clearSent();
    fx.click("WriteSX642_Button");
    // The bytes follow the entered values: 0x92 is address 146, D2 04 00 00 is 1234 with the low
    // byte first, and FF FF FF FF is 4294967295.
    QCOMPARE(fx.sndUdData().value(0), QStringLiteral("01 7A 92 0C 79 01 00 20 64 84 40 16 D2 04 00 00 84 80 40 16 FF FF "
                                                     "FF FF ") + timerRecord);
    auto *d = fx.device<sim::Sx642Device>(0);
    QCOMPARE(d->counter1, 1234u);
    QCOMPARE(d->counter2, 4294967295u);
    QCOMPARE(d->timer, 60u);
    // After the write the page shows the stored values again, right-aligned to ten characters.
    QCOMPARE(fx.text("WZ1SX642_MaskEdit"), QStringLiteral("      1234"));
    QCOMPARE(fx.text("TimSX642_MaskEdit"), QStringLiteral("        60"));
}

void TstSx642::refresh()
{
    PageFixture fx({QStringLiteral("sx642:address=146")});
    fx.connectAt(QStringLiteral("146"));
    fx.clearSent();
    fx.click("Get2WR4SX642_Button");
    // 0x92 is address 146, and D2 is 0x40 + 0x92 truncated to a byte, the M-Bus short-frame
    // checksum.
    QCOMPARE(fx.sent(), QStringList{"10 40 92 D2 16"});
    QCOMPARE(fx.device<sim::Sx642Device>(0)->refreshes, 1);
}

void TstSx642::inputErrors_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // 4294967295 is 2^32 − 1; the same message is expected for an empty counter or timer as for a
    // value that is too large.
    const QString big = QStringLiteral("Value too big or invalid! Valid range: 0..4294967295");
    QTest::newRow("address blank") << "sx642:address=146" << "PAdrSX642_MaskEdit" << ""
                                   << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("empty ID") << "sx642:address=146" << "IDSX642_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("counter 1 too big") << "sx642:address=146" << "WZ1SX642_MaskEdit" << "4294967296" << big;
    QTest::newRow("counter 2 empty") << "sx642:address=146" << "WZ2SX642_MaskEdit" << "" << big;
    QTest::newRow("timer empty") << "sx642:address=146" << "TimSX642_MaskEdit" << "" << big;
    // Against the old interface the timer has three bytes, so the limit drops to 2^24 − 1 =
    // 16777215, and one more is refused.
    QTest::newRow("3-byte timer 16777216") << "sx642:address=146,old=1" << "TimSX642_MaskEdit" << "16777216"
                                           << "Value too big or invalid! Valid range: 0..16777215";
}

void TstSx642::inputErrors()
{
    QFETCH(QString, device);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    PageFixture fx({device});
    fx.show();
    fx.connectAt(QStringLiteral("146"));
    // The timer box is ticked in every row, as in writeCountersAndTimer, so the timer field goes
    // through the write checks.
    fx.click("TimSX642_CheckBox");
    fx.expectWriteRefused("WriteSX642_Button", field, text, message);
}

int main(int argc, char **argv)
{
    // A hand-written main is used so that a TApplication, not a plain QApplication, exists while
    // qExec runs every slot of tc.
    TApplication app(argc, argv);
    TstSx642 tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_sx642.moc"
