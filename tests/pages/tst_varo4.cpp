// Varo4 port pages without widgets: the decoder on the golden telegrams of
// tests/data/varo4, the quantity and unit tables, the scaling arithmetic.
#include "codec/answerview.h"
#include "pages/varo4.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {

// A box that has no row counts as '0' through value_or(false), so an absent box and an unchecked
// box look the same.
QString bits(const TRows &r, const QStringList &boxes)
{
    QString s;
    for (const QString &b : boxes)
        s += r.value(b, TProp::Checked).value_or(false).toBool() ? '1' : '0';
    return s;
}

// Port 2, for example, gives PI1AD42 through PI4AD42.
QStringList portBoxes(int port)
{
    QStringList l;
    for (int i = 1; i <= 4; ++i)
        l << QStringLiteral("PI%1AD4%2_CheckBox").arg(i).arg(port);
    return l;
}

// Which operating mode the rows check: "0" (0..20mA), "V" (0..10V), "" (none).
QString modeOf(const TRows &r, int port)
{
    const auto on = [&](const char *stem) {
        return r.value(varo4::Name(stem, port, "RadioButton"), TProp::Checked).value_or(false).toBool();
    };
    // If both radio buttons were checked, Mode0 wins and "0" is returned.
    return on("Mode0") ? QStringLiteral("0") : on("ModeV") ? QStringLiteral("V") : QString();
}

} // namespace

class TstVaro4 : public QObject {
    Q_OBJECT
private slots:
    void decode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("texts");   // PAdr, ID, MW, UB, OB, UB4
        QTest::addColumn<QList<int>>("indexes");  // Med, MG, Ein
        QTest::addColumn<QString>("fitted");      // PI1..PI4
        QTest::addColumn<QString>("flags");       // SS, Eerr, Cal, Ovf
        QTest::addColumn<QString>("mode");
        // In every row the 4 mA field (UB4) equals lower + (upper − lower) / 5, e.g. 0 + 1000 / 5
        // = 200, the same rule the fourMa rows test.
        QTest::newRow("0x3F: value at A[31], pressure 0,01bar")
            << "varo4/gen3f_port1.hex" << 1 << QStringList{"50", "45000001", "600", "0", "1000", "200"}
            << QList<int>{25, 12, 1} << "1111" << "0000" << "0";
        QTest::newRow("0x33: value at A[21], EEPROM shown, inlet temperature")
            << "varo4/gen33_port2.hex" << 2 << QStringList{"51", "45000002", "640", "-  200", "1200", "80"}
            << QList<int>{25, 8, 2} << "1111" << "0110" << "0";
        QTest::newRow("0x40: -1/0 gives -1 at 4 mA, protected, port 3 missing")
            << "varo4/gen40_port4.hex" << 4 << QStringList{"53", "45000004", "-    1", "-    1", "0", "-    1"}
            << QList<int>{7, 0, 3} << "1101" << "1000" << "0";
        // UB4 here is −32767 + 65534 / 5 = −19661, which matches the "full range" row of fourMa;
        // MG is −1 because a time unit has no quantity.
        QTest::newRow("hours: no quantity, voltage, overflow, medium 27")
            << "varo4/gen3f_port3_hours.hex" << 3 << QStringList{"52", "45000003", "-32768", "-32767", "32767", "-19661"}
            << QList<int>{26, -1, 2} << "0110" << "0001" << "V";
    }
    void decode()
    {
        QFETCH(QString, file);
        QFETCH(int, port);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, indexes);
        const QByteArray frame = tg::Load(file);
        QVERIFY(!frame.isEmpty());
        const AnswerView a(frame);
        const TRows r = varo4::Decode(a, TLinkHeader::FromFrame(a), port);
        const auto n = [port](const char *stem, const char *kind) { return varo4::Name(stem, port, kind); };
        QStringList got;
        for (const char *stem : {"PAdr", "ID", "MW", "UB", "OB", "UB4"})
            got << r.value(n(stem, "MaskEdit")).value_or(QString()).toString();
        QCOMPARE(got, texts);
        QList<int> idx;
        for (const char *stem : {"Med", "MG", "Ein"})
            idx << r.value(n(stem, "ComboBox"), TProp::Index).value_or(-2).toInt();
        QCOMPARE(idx, indexes);
        QTEST(bits(r, portBoxes(port)), "fitted");
        QTEST(bits(r, {n("SS", "CheckBox"), n("Eerr", "CheckBox"), n("Cal", "CheckBox"), n("Ovf", "CheckBox")}), "flags");
        QTEST(modeOf(r, port), "mode");
        // The 4 mA field is never entered right after a read.
        QCOMPARE(r.value(n("UB4", "MaskEdit"), TProp::Enabled).value_or(true).toBool(), false);
        QCOMPARE(r.value(n("UB", "MaskEdit"), TProp::Enabled).value_or(false).toBool(), true);
    }

    // Current mode offers 0..20 and 4..20 mA; voltage mode only 0..10 V.
    void modeEnablesTheRightButtons()
    {
        // Each tuple binds a file name, its port and whether the decoded mode is current (true) or
        // voltage (false).
        for (const auto &[file, port, current] : {std::tuple{"varo4/gen3f_port1.hex", 1, true},
                                                  std::tuple{"varo4/gen3f_port3_hours.hex", 3, false}}) {
            const QByteArray frameBytes = tg::Load(QString::fromLatin1(file));
            const AnswerView a(frameBytes);
            const TRows r = varo4::Decode(a, TLinkHeader::FromFrame(a), port);
            const auto en = [&](const char *stem) {
                return r.value(varo4::Name(stem, port, "RadioButton"), TProp::Enabled)->toBool();
            };
            QCOMPARE(en("Mode0"), current);
            QCOMPARE(en("Mode4"), current);
            QCOMPARE(en("ModeV"), !current);
        }
    }

    // The EEPROM error is shown only above generation 0x30.
    void eepromByGeneration_data()
    {
        QTest::addColumn<uint8_t>("generation");
        QTest::addColumn<bool>("shown");
        QTest::newRow("0x30") << uint8_t(0x30) << false;
        QTest::newRow("0x31") << uint8_t(0x31) << true;
        QTest::newRow("0x3F") << uint8_t(0x3F) << true;
    }
    void eepromByGeneration()
    {
        QFETCH(uint8_t, generation);
        QByteArray f = tg::Load("varo4/gen3f_port1.hex");
        // Offsets 13 and 16 are where the robustness test takes the version and status byte from;
        // the status is set to 0x08 in every row, and only the generation varies.
        f[13] = char(generation);
        f[16] = char(0x08);
        // The patched copy goes through tg::Fixed before decoding, as in shortAnswer.
        const QByteArray frameBytes = tg::Fixed(f);
        const AnswerView a(frameBytes);
        const TRows r = varo4::Decode(a, TLinkHeader::FromFrame(a), 1);
        QTEST(r.value("EerrAD41_CheckBox", TProp::Checked)->toBool(), "shown");
    }

    // A telegram cut short: what is missing stays empty, nothing stale.
    void shortAnswer()
    {
        QByteArray f = tg::Load("varo4/gen3f_port1.hex");
        // Only the first 29 bytes are kept, plus two zero bytes, so the measured value, its unit
        // and the port flags fall outside the user data.
        f = tg::Fixed(f.left(29) + QByteArray(2, '\0'));   // user data ends after the upper value
        const AnswerView a(f);
        const TRows r = varo4::Decode(a, TLinkHeader::FromFrame(a), 1);
        QCOMPARE(r.value("MWAD41_MaskEdit")->toString(), QString());
        QCOMPARE(r.value("MGAD41_ComboBox", TProp::Index)->toInt(), -1);
        QCOMPARE(r.value("OBAD41_MaskEdit")->toString(), QStringLiteral("1000"));
        // UB4 is still filled, because the lower and upper values it derives from lie before the
        // cut.
        QCOMPARE(r.value("UB4AD41_MaskEdit")->toString(), QStringLiteral("200"));
        QCOMPARE(bits(r, portBoxes(1)), QStringLiteral("0000"));
        QCOMPARE(modeOf(r, 1), QString());
    }

    void quantityOfVif_data()
    {
        QTest::addColumn<int>("vif");
        QTest::addColumn<int>("quantity");   // -1: none
        const QList<QPair<int, int>> rows = {
            {0x13, 0}, {0x1B, 1}, {0x2B, 2}, {0x33, 3}, {0x3B, 4}, {0x43, 5}, {0x4B, 6}, {0x53, 7},
            {0x58, 8}, {0x5B, 8}, {0x5C, 9}, {0x5F, 9}, {0x61, 10}, {0x65, 11}, {0x69, 12}, {0x6C, 12},
            {0x6E, 13}, {0x6F, 12}, {0x06, -1}, {0x22, -1}, {0x7E, -1}, {0xE9, -1}, {0x93, -1}};
        for (const auto &[vif, q] : rows)
            QTest::newRow(qPrintable(QStringLiteral("0x%1").arg(vif, 2, 16, QLatin1Char('0')))) << vif << q;
    }
    void quantityOfVif()
    {
        QFETCH(int, vif);
        QFETCH(int, quantity);
        // No quantity is mapped to −1 so it can share an int column with the real indexes.
        QCOMPARE(varo4::QuantityOfVif(uint8_t(vif)).value_or(-1), quantity);
    }

    void quantityTable()
    {
        const QStringList names = {"Volume", "Mass", "Power (W)", "Power (J/h)", "Flow (/h)", "Flow (/min)",
                                   "Flow (/s)", "Mass flow (/h)", "Temperature (inlet)", "Temperature (outlet)",
                                   "Differential temperature", "External temperature", "Pressure", "HCA"};
        // A quantity's number is its index in this list; for example, 12 is "Pressure".
        QCOMPARE(varo4::QuantityList(), names);
        const QList<int> starts = {0x10, 0x18, 0x28, 0x30, 0x38, 0x40, 0x48, 0x50, 0x58, 0x5C, 0x60, 0x64, 0x68, 0x6E};
        for (int i = 0; i < starts.size(); ++i) {
            QCOMPARE(int(varo4::QuantityGroupStart(i)), starts[i]);
            // Every group start belongs to its own quantity.
            QCOMPARE(varo4::QuantityOfVif(uint8_t(starts[i])).value_or(-1), i);
        }
    }

    void unitList_data()
    {
        QTest::addColumn<int>("vif");
        QTest::addColumn<QString>("items");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("groupStart");
        // In every row the selected index is the VIF, with bit 7 cleared, minus groupStart: 0x13 −
        // 0x10 = 3 and 0xE9 → 0x69 − 0x68 = 1.
        QTest::newRow("0x13 volume") << 0x13 << "1ml;0,01l;0,1l;1l;0,01m^3;0,1m^3;1m^3;10m^3" << 3 << 0x10;
        QTest::newRow("0x69 pressure") << 0x69 << "1mbar;0,01bar;0,1bar;1bar" << 1 << 0x68;
        QTest::newRow("0xE9 extension bit ignored") << 0xE9 << "1mbar;0,01bar;0,1bar;1bar" << 1 << 0x68;
        QTest::newRow("0x5E outlet temperature") << 0x5E << "0,001°C;0,01°C;0,1°C;1°C" << 2 << 0x5C;
        QTest::newRow("0x6E HCA") << 0x6E << "1(HCA)" << 0 << 0x6E;
        // UnitList also covers time VIFs, which QuantityOfVif maps to no quantity.
        QTest::newRow("0x22 hours, no quantity") << 0x22 << "1s;1min;1h;1d" << 2 << 0x20;
        QTest::newRow("0x40 flow per minute") << 0x40 << "0,1ml/min;1ml/min;0,01l/min;0,1l/min;1l/min;0,01m^3/min;0,1m^3/min;1m^3/min" << 0 << 0x40;
    }
    void unitList()
    {
        QFETCH(int, vif);
        const varo4::TUnitList u = varo4::UnitList(uint8_t(vif));
        QTEST(u.items.join(';'), "items");
        QTEST(u.selected, "selected");
        QTEST(int(u.groupStart), "groupStart");
    }

    // "Pressure" with 0,01bar is the VIF 0x69.
    void quantityUnits()
    {
        const varo4::TUnitList u = varo4::QuantityUnits(12);
        QCOMPARE(u.selected, 0);
        QCOMPARE(u.items.value(1), QStringLiteral("0,01bar"));
        // groupStart + selected-1 ties the 0,01bar item back to VIF 0x69, which unitList and
        // quantityOfVif also test.
        QCOMPARE(u.groupStart + 1, 0x69);
        QCOMPARE(varo4::QuantityUnits(13).items, QStringList{"1(HCA)"});
    }

    void fourMa_data()
    {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("fourMa");
        // The expected values follow lower + (upper − lower) / 5 with C++ truncation toward zero;
        // for example, −1 + 1 / 5 = −1.
        QTest::newRow("0..1000") << 0 << 1000 << 200;
        QTest::newRow("-1..0 truncates toward zero") << -1 << 0 << -1;
        QTest::newRow("1..0 truncates toward zero") << 1 << 0 << 1;
        QTest::newRow("-200..1200") << -200 << 1200 << 80;
        QTest::newRow("0..-1000") << 0 << -1000 << -200;
        QTest::newRow("full range") << -32767 << 32767 << -19661;
        // 999999 + (−999999) / 5 = 800000, and 800000 − 12 × 65536 = 13568 once the result is kept
        // to 16 bits.
        QTest::newRow("kept to 16 bits") << 999999 << 0 << 13568;
    }
    void fourMa()
    {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, fourMa);
        QCOMPARE(int(varo4::FourMaValue(lower, upper)), fourMa);
    }

    void lowerFromFourMa_data()
    {
        QTest::addColumn<int>("fourMa");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        // The expected values follow fourMa − (upper − fourMa) / 4, the inverse of FourMaValue:
        // 100 − 900 / 4 = −125.
        QTest::newRow("200 of 1000") << 200 << 1000 << 0;
        QTest::newRow("100 of 1000") << 100 << 1000 << -125;
        QTest::newRow("-1 of 0") << -1 << 0 << -1;
        // 5 − (−5) / 4 = 5 − (−1) = 6, because the division truncates toward zero.
        QTest::newRow("5 of 0 truncates toward zero") << 5 << 0 << 6;
        QTest::newRow("kept to 16 bits") << -30000 << 32767 << int(int16_t(-30000 - 62767 / 4));
    }
    void lowerFromFourMa()
    {
        QFETCH(int, fourMa);
        QFETCH(int, upper);
        QFETCH(int, lower);
        QCOMPARE(int(varo4::LowerFromFourMa(fourMa, upper)), lower);
    }

    void signedNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ok");
        // Blanks around the sign and digits are accepted, but a sign with no digits, or a sign
        // after digits, is refused.
        QTest::newRow("right-aligned") << "  -125" << -125 << true;
        QTest::newRow("plus") << "+5" << 5 << true;
        QTest::newRow("blanks") << "      " << 0 << false;
        QTest::newRow("sign alone") << "  -   " << 0 << false;
        QTest::newRow("sign inside") << "12-3" << 0 << false;
        // 32768 is accepted, so this parser does not hold values to 16 bits.
        QTest::newRow("32768") << "32768" << 32768 << true;
    }
    void signedNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(bool, ok);
        const std::optional<int> v = varo4::SignedNumber(text);
        QCOMPARE(v.has_value(), ok);
        if (ok)
            QCOMPARE(*v, value);
    }

    void valueText()
    {
        QCOMPARE(varo4::ValueText(200), QStringLiteral("200"));
        // Negative values are padded to six characters, with blanks between the minus and the
        // digits; positive values are not padded.
        QCOMPARE(varo4::ValueText(-1), QStringLiteral("-    1"));
        QCOMPARE(varo4::ValueText(-125), QStringLiteral("-  125"));
        QCOMPARE(varo4::ValueText(-32768), QStringLiteral("-32768"));
        // The padded text reads back as the same number, so a value can make a round trip through
        // a field.
        QCOMPARE(varo4::SignedNumber(varo4::ValueText(-125)).value_or(0), -125);
    }

    void readSelector()
    {
        // Generations 0x3F and 0x33 give two bytes ending in the port; generation 0x40 gives three
        // bytes ending in the port.
        QCOMPARE(varo4::ReadSelector(0x3F, 2), QByteArray::fromHex("0F02"));
        QCOMPARE(varo4::ReadSelector(0x33, 0), QByteArray::fromHex("0F00"));
        QCOMPARE(varo4::ReadSelector(0x40, 3), QByteArray::fromHex("017F03"));
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs every slot of TstVaro4.
QTEST_MAIN(TstVaro4)
#include "tst_varo4.moc"
