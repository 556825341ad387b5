// Varo4 port pages end to end through the simulated module: connect at the
// port's own address and at 254 (the other fitted ports), read with the port
// selection by generation, write with read-back, write protection, the
// scaling fields and every input error.
#include "shell/tapplication.h"
#include "sim/varo4device.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Caption that every input-error message box must carry; inputErrors compares it with the first
// recorded message.
const char *const kCaption = "Cancelling Write after input error";

// Tabs of the four port pages are TabSheet10..13 (indexes 9..12).
QString visiblePorts(PageFixture &fx)
{
    // Builds a four-character map with one character per port page: the port digit when its tab is
    // visible, '-' otherwise. For example, visible ports 1, 3 and 4 give "1-34", because i - 9
    // turns tab indexes 9..12 into '1'..'4'.
    QString s;
    for (int i = 9; i <= 12; ++i)
        s += fx.form().PageControl1->isTabVisible(i) ? QChar('1' + i - 9) : QChar('-');
    return s;
}

} // namespace

class TstVaro4E2E : public QObject {
    Q_OBJECT
private slots:
    // Both generation bytes must give the same single port page when the module is reached at a
    // port's own address.
    void connectAtOwnAddress_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("0x33") << "0x33";
        QTest::newRow("0x3F") << "0x3F";
    }
    void connectAtOwnAddress()
    {
        QFETCH(QString, version);
        PageFixture fx({"varo4:address=50,id=45000001,version=" + version});
        // Address 51 is the module's base address 50 plus one, so port 2 answers. Its ID is the
        // base ID plus one (45000002) and its tab is index 10.
        fx.connectAt("51");
        QCOMPARE(visiblePorts(fx), QStringLiteral("-2--"));
        QCOMPARE(fx.form().PageControl1->currentIndex(), 10);
        QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("Varo 4"));
        // No selection command goes out when the port answers at its own address.
        QCOMPARE(fx.sndUdData(), QStringList());
        QCOMPARE(fx.text("PAdrAD42_MaskEdit"), QStringLiteral(" 51"));
        QCOMPARE(fx.text("IDAD42_MaskEdit"), QStringLiteral("45000002"));
        QCOMPARE(fx.find<QComboBox>("MGAD42_ComboBox")->currentText(), QStringLiteral("Temperature (inlet)"));
        QCOMPARE(fx.find<QComboBox>("EinAD42_ComboBox")->currentText(), QStringLiteral("0,1°C"));
        QCOMPARE(fx.find<QComboBox>("EinAD42_ComboBox")->count(), 4);
        // The limits are read as lower -200 and upper 1200, laid out in the mask with the sign in
        // front.
        QCOMPARE(fx.text("UBAD42_MaskEdit"), QStringLiteral("-  200"));
        QCOMPARE(fx.text("OBAD42_MaskEdit"), QStringLiteral("  1200"));
        // The 4 mA value is lower + (upper - lower) / 5, here -200 + 1400 / 5 = 80. Its field
        // stays disabled in 0..20 mA mode.
        QCOMPARE(fx.text("UB4AD42_MaskEdit"), QStringLiteral("    80"));
        QCOMPARE(fx.text("MWAD42_MaskEdit"), QStringLiteral("   640"));
        QVERIFY(fx.checked("Mode0AD42_RadioButton"));
        QVERIFY(!fx.find<QLineEdit>("UB4AD42_MaskEdit")->isEnabled());
        // The voltage mode button is locked for a port read in current mode.
        QVERIFY(!fx.find<QRadioButton>("ModeVAD42_RadioButton")->isEnabled());
    }

    // At 254 the answering port first, then the others with 0F q; a port
    // not fitted is read but its page stays hidden.
    void connectAt254_data()
    {
        // The selections column holds the user-data commands sent in order, visible the
        // visiblePorts map and front the current tab index.
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("selections");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<int>("front");
        QTest::addColumn<QString>("type");
        QTest::newRow("0x3F port 3 answers, all fitted")
            << "varo4:version=0x3F,port=3" << QStringList{"0F 00", "0F 01", "0F 03"} << "1234" << 11 << "Varo 4";
        QTest::newRow("0x33 port 1 answers, port 2 missing")
            << "varo4:version=0x33,fitted=0xD" << QStringList{"0F 01", "0F 02", "0F 03"} << "1-34" << 9 << "Varo 4";
        // The identification table compares the generation's high nibble and
        // finds the two-port adapter (generation 0x4x) before the Varo4 (0x3x):
        // a 0x40 module connects as a Tallux M2 (port 1 page, port 2 selected).
        QTest::newRow("0x40 is found as a Tallux M2")
            << "varo4:version=0x40,port=3" << QStringList{"01 7F 01"} << "----" << 4 << "Tallux M2";
    }
    void connectAt254()
    {
        QFETCH(QString, device);
        PageFixture fx({device});
        fx.connectAt("254");
        QTEST(fx.sndUdData(), "selections");
        QTEST(visiblePorts(fx), "visible");
        QTEST(fx.form().PageControl1->currentIndex(), "front");
        QTEST(fx.form().Typ_Edit->text(), "type");
        // No message box appears anywhere in the 254 sequence, including for the port that is not
        // fitted.
        QCOMPARE(fx.captions(), QStringList());
        // Each page shows its own port.
        for (int p = 1; p <= 4; ++p)
            if (fx.form().PageControl1->isTabVisible(8 + p))
                QCOMPARE(fx.text(QStringLiteral("PAdrAD4%1_MaskEdit").arg(p)).trimmed(), QString::number(49 + p));
    }

    // The page's Read at 254 selects its port by the generation last read.
    void readAndWriteAt254_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("readSelection");
        QTest::addColumn<QString>("writeStart");
        // For generation 0x3F the selection 0F 02 (port 3) goes out as its own command before the
        // read. The write then starts directly with the address command, where 0x34 is the port's
        // address 52.
        QTest::newRow("0x3F: 0F p, no selector in the write") << "0x3F" << "0F 02" << "01 7A 34 07 79";
        // For generation 0x40 the selector 01 7F 02 is repeated at the head of the write frame
        // itself.
        QTest::newRow("0x40: 01 7F p before the write") << "0x40" << "01 7F 02" << "01 7F 02 01 7A 34 07 79";
    }
    void readAndWriteAt254()
    {
        QFETCH(QString, version);
        QFETCH(QString, readSelection);
        QFETCH(QString, writeStart);
        PageFixture fx({"varo4:version=" + version});
        fx.setAddress("52");
        // Port 3 answers this first read at 52 directly, and the generation it reports then
        // decides the selection format for the read at 254.
        fx.click("ReadAD43_Button");    // the generation is known from now on
        fx.setAddress("254");
        // Dropping the first read's traffic leaves sndUdData holding only the exchange at 254.
        fx.clearSent();
        fx.click("ReadAD43_Button");
        QCOMPARE(fx.sndUdData(), QStringList{readSelection});
        // The read at 254 still shows port 3's own address.
        QCOMPARE(fx.text("PAdrAD43_MaskEdit"), QStringLiteral(" 52"));
        fx.clearSent();
        fx.click("WriteAD43_Button");
        QCOMPARE(fx.captions(), QStringList());
        // Exactly one user-data frame is sent for the write, selection included.
        QCOMPARE(fx.sndUdData().size(), 1);
        QVERIFY2(fx.sndUdData().first().startsWith(writeStart), qPrintable(fx.sndUdData().first()));
        QCOMPARE(fx.device<sim::Varo4Device>(0)->selectedPort, 2);
    }

    // Quantity "Pressure" with 0,01bar: VIF 0x69, sent as 0xE9 before 0x40 and 0x48.
    void writeWithReadBack()
    {
        PageFixture fx({"varo4:address=50,id=45000001"});
        fx.connectAt("51");
        auto *mg = fx.find<QComboBox>("MGAD42_ComboBox");
        // Index 12 of the quantity list is "Pressure", as the read-back confirms. activated is
        // emitted by hand because setCurrentIndex does not emit it. The unit list then starts at
        // its first entry with four units.
        mg->setCurrentIndex(12);
        emit mg->activated(12);
        auto *ein = fx.find<QComboBox>("EinAD42_ComboBox");
        QCOMPARE(ein->currentIndex(), 0);
        QCOMPARE(ein->count(), 4);
        // Unit index 1 is 0,01bar, which gives VIF 0x69 per the comment above.
        ein->setCurrentIndex(1);
        fx.set("PAdrAD42_MaskEdit", "61");
        fx.set("IDAD42_MaskEdit", "12345678");
        fx.find<QComboBox>("MedAD42_ComboBox")->setCurrentIndex(24);
        fx.set("UBAD42_MaskEdit", "-   10");
        fx.set("OBAD42_MaskEdit", "400");
        fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
        // The write goes to 51, port 2's current address, while the page carries the new address
        // 61.
        fx.setAddress("51");
        fx.clearSent();
        fx.click("WriteAD42_Button");
        // The write succeeds; the read-back goes to the address in use, where
        // nobody answers now.
        QCOMPARE(fx.captions().size(), 1);
        QVERIFY(fx.messages.messages.value(0).text.startsWith(QLatin1String("No response from device.")));
        // Traced bytes: 3D is 61, 78 56 34 12 is the ID 12345678 least significant byte first, and
        // 18 is medium 24. F6 FF is -10 and 90 01 is 400 as 16-bit little-endian values, each
        // after 02 E9 and its 40 or 48 byte.
        QCOMPARE(fx.sndUdData(),
                 QStringList{"01 7A 3D 07 79 78 56 34 12 FF FF FF 18 02 E9 40 F6 FF 02 E9 48 90 01 0F 00"});
        // ports is zero-based, so ports[1] is port 2.
        const sim::Varo4Device::Port &p = fx.device<sim::Varo4Device>(0)->ports[1];
        QCOMPARE(int(p.address), 61);
        QCOMPARE(p.id, 0x12345678u);
        QCOMPARE(int(p.medium), 24);
        // The port stores 0x69, the VIF without the 0x80 extension bit it carries in the frame.
        QCOMPARE(int(p.vif), 0x69);
        QCOMPARE(int(p.lower), -10);
        QCOMPARE(int(p.upper), 400);
        // Clearing here makes captions() after the next read count only that read's messages.
        fx.messages.messages.clear();
        fx.setAddress("61");
        fx.click("ReadAD42_Button");
        QCOMPARE(fx.captions(), QStringList());
        QCOMPARE(fx.text("UBAD42_MaskEdit"), QStringLiteral("-   10"));
        // The 4 mA value follows the new limits: 72 = -10 + (400 + 10) / 5.
        QCOMPARE(fx.text("UB4AD42_MaskEdit"), QStringLiteral("    72"));
        // The expected 236 keeps the share 0.6 of the range that 640 had in -200..1200, since -10
        // + 0.6 * 410 = 236.
        QCOMPARE(fx.text("MWAD42_MaskEdit"), QStringLiteral("   236"));
        QCOMPARE(fx.find<QComboBox>("MGAD42_ComboBox")->currentText(), QStringLiteral("Pressure"));
        QCOMPARE(ein->currentText(), QStringLiteral("0,01bar"));
    }

    // Read-back at the same address shows the new values.
    void writeReadBackSameAddress()
    {
        PageFixture fx({"varo4:address=50"});
        fx.connectAt("50");
        fx.set("OBAD41_MaskEdit", "2000");
        fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
        fx.clearSent();
        fx.click("WriteAD41_Button");
        QCOMPARE(fx.captions(), QStringList());
        // With the write and the read-back at the same address, both exchanges answer and no box
        // appears.
        QCOMPARE(fx.sent().size(), 2);   // the write, then the read-back
        QCOMPARE(fx.text("OBAD41_MaskEdit"), QStringLiteral("  2000"));
        QCOMPARE(fx.text("MWAD41_MaskEdit"), QStringLiteral("  1200"));
        // The lower limit at 50 is 0 (sent as 00 00 in writeKeepsUnknownVif), so 2000 / 5 gives
        // 400. The shown 1200 is again 0.6 of the new range.
        QCOMPARE(fx.text("UB4AD41_MaskEdit"), QStringLiteral("   400"));
    }

    // A VIF outside the quantity groups: no quantity, the VIF's own units, and
    // a write keeps that VIF.
    void writeKeepsUnknownVif()
    {
        PageFixture fx({"varo4:address=50"});
        // The VIF is changed on the simulated port before connecting, so the very first read sees
        // it.
        fx.device<sim::Varo4Device>(0)->ports[0].vif = 0x22;
        fx.connectAt("50");
        // An index of -1 means no quantity entry is selected.
        QCOMPARE(fx.index("MGAD41_ComboBox"), -1);
        QCOMPARE(fx.find<QComboBox>("EinAD41_ComboBox")->currentText(), QStringLiteral("1h"));
        fx.clearSent();
        fx.click("WriteAD41_Button");
        QCOMPARE(fx.captions(), QStringList());
        // mid(39) skips the first 13 bytes, three characters each, up to the medium byte. The VIF
        // 0x22 goes out as A2, lower 0 as 00 00 and upper 1000 as E8 03.
        QCOMPARE(fx.sndUdData().value(0).mid(39), QStringLiteral("02 A2 40 00 00 02 A2 48 E8 03 0F 00"));
    }

    void inputErrors_data()
    {
        QTest::addColumn<QStringList>("edits");   // field=value pairs
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // The address message is shared by the blank row, the 251 row and the two-error row.
        const QString adr = "Invalid M-Bus primary address! Valid range 0..250";
        QTest::newRow("address blank") << QStringList{"PAdrAD41_MaskEdit="} << "PAdrAD41_MaskEdit" << adr;
        QTest::newRow("address 251") << QStringList{"PAdrAD41_MaskEdit=251"} << "PAdrAD41_MaskEdit" << adr;
        QTest::newRow("ID blank") << QStringList{"IDAD41_MaskEdit="} << "IDAD41_MaskEdit" << "Empty ID number!";
        QTest::newRow("lower blank") << QStringList{"UBAD41_MaskEdit="} << "UBAD41_MaskEdit" << "Empty lower limit!";
        QTest::newRow("upper blank") << QStringList{"OBAD41_MaskEdit="} << "OBAD41_MaskEdit"
                                     << "Empty upper range limit!";
        // 32768 lies past the accepted -32767..32767. -32768 is refused too, although it fits 16
        // bits.
        QTest::newRow("upper 32768") << QStringList{"OBAD41_MaskEdit=32768"} << "OBAD41_MaskEdit"
                                     << "Upper limit out of range. Valid range -32767..32767";
        // With both limits at -32768 the upper field is reported, so the upper range is checked
        // before the lower range.
        QTest::newRow("upper -32768 before lower")
            << QStringList{"OBAD41_MaskEdit=-32768", "UBAD41_MaskEdit=-32768"} << "OBAD41_MaskEdit"
            << "Upper limit out of range. Valid range -32767..32767";
        QTest::newRow("lower -32768") << QStringList{"UBAD41_MaskEdit=-32768"} << "UBAD41_MaskEdit"
                                      << "Lower range limit out of range. Valid input -32767..32767";
        QTest::newRow("lower 99999") << QStringList{"UBAD41_MaskEdit=99999"} << "UBAD41_MaskEdit"
                                     << "Lower range limit out of range. Valid input -32767..32767";
        // Equal limits are refused, and the message is bound to the lower field.
        QTest::newRow("500/500") << QStringList{"UBAD41_MaskEdit=500", "OBAD41_MaskEdit=500"} << "UBAD41_MaskEdit"
                                 << "Upper range limit is less or equal lower limit!";
        // "-   10" is -10 in the mask's layout, so the lower limit 10 lies above the upper limit
        // -10.
        QTest::newRow("lower above upper") << QStringList{"UBAD41_MaskEdit=10", "OBAD41_MaskEdit=-   10"}
                                           << "UBAD41_MaskEdit" << "Upper range limit is less or equal lower limit!";
        // With two errors at once only the address is reported, so the address is checked before
        // the ID.
        QTest::newRow("address before ID") << QStringList{"PAdrAD41_MaskEdit=300", "IDAD41_MaskEdit="}
                                           << "PAdrAD41_MaskEdit" << adr;
    }
    void inputErrors()
    {
        QFETCH(QStringList, edits);
        QFETCH(QString, field);
        QFETCH(QString, message);
        PageFixture fx({"varo4:address=50"});
        fx.connectAt("50");
        fx.show();
        // Each pair is split at its first '='. An empty right side blanks the field.
        for (const QString &e : edits)
            fx.set(e.section('=', 0, 0), e.section('=', 1));
        fx.clearSent();
        fx.click("WriteAD41_Button");
        fx.expectInputError(field, message);
        QCOMPARE(fx.messages.messages.value(0).caption, QString::fromLatin1(kCaption));
        // The Write button is usable again after the refused write.
        QVERIFY(fx.find<QPushButton>("WriteAD41_Button")->isEnabled());
    }

    // A limit field holding only the sign, as typed: not a number, so the
    // field's range message; only blanks are "empty".
    void loneSign_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("lower") << "UBAD41_MaskEdit" << "Lower range limit out of range. Valid input -32767..32767";
        QTest::newRow("upper") << "OBAD41_MaskEdit" << "Upper limit out of range. Valid range -32767..32767";
    }
    void loneSign()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        PageFixture fx({"varo4:address=50"});
        fx.connectAt("50");
        fx.show();
        // type sends keystrokes instead of setting the text, so the mask keeps the lone sign.
        fx.type(field, "-");
        QCOMPARE(fx.text(field).trimmed(), QStringLiteral("-"));
        // Messages raised while typing are dropped so only the write's error is checked.
        fx.messages.messages.clear();
        fx.clearSent();
        fx.click("WriteAD41_Button");
        fx.expectInputError(field, message);
    }

    // Before any read there is neither a quantity nor a unit: nothing to write.
    void writeWithoutQuantity()
    {
        PageFixture fx({"varo4:address=50"});
        // There is no connect: tab 10 (index 9, the port 1 page) is shown by hand, so the page
        // holds no read quantity or unit.
        fx.form().ShowTab(10, true);
        fx.show();
        fx.setAddress("50");
        for (const auto &[f, v] : {std::pair{"PAdrAD41_MaskEdit", "50"}, std::pair{"IDAD41_MaskEdit", "45000001"},
                                   std::pair{"UBAD41_MaskEdit", "0"}, std::pair{"OBAD41_MaskEdit", "100"}})
            fx.set(QString::fromLatin1(f), QString::fromLatin1(v));
        fx.clearSent();
        fx.click("WriteAD41_Button");
        // Address, ID and limits are all valid, so the missing quantity is what refuses the write.
        fx.expectInputError("MGAD41_ComboBox", "No quantity selected! Choose the quantity and its unit.");
    }

    // Typing in a scaling field recomputes the dependent one.
    void scalingWhileTyping()
    {
        PageFixture fx({"varo4:address=50"});
        fx.connectAt("50");
        fx.show();
        // 0..20 mA: the lower field is entered, the 4 mA value follows.
        fx.type("UBAD41_MaskEdit", "-1");
        // With lower -1 and upper 0: -1 + 1 / 5 = -0.8, shown as -1.
        fx.type("OBAD41_MaskEdit", "0");
        QCOMPARE(fx.text("UB4AD41_MaskEdit"), QStringLiteral("-    1"));
        fx.type("OBAD41_MaskEdit", "1000");
        // 0 + 1000 / 5 = 200.
        fx.type("UBAD41_MaskEdit", "0");
        QCOMPARE(fx.text("UB4AD41_MaskEdit").trimmed(), QStringLiteral("200"));

        // 4..20 mA: the 4 mA field is entered, the lower value follows.
        fx.click("Mode4AD41_RadioButton");
        // In 4..20 mA mode the lower field is locked and the 4 mA field becomes the input.
        QVERIFY(!fx.find<QLineEdit>("UBAD41_MaskEdit")->isEnabled());
        QVERIFY(fx.find<QLineEdit>("UB4AD41_MaskEdit")->isEnabled());
        fx.type("UB4AD41_MaskEdit", "100");
        // The inverse rule is lower = (5 * value4mA - upper) / 4, so (500 - 1000) / 4 = -125.
        QCOMPARE(fx.text("UBAD41_MaskEdit"), QStringLiteral("-  125"));
        fx.type("UB4AD41_MaskEdit", "200");
        // (1000 - 1000) / 4 = 0.
        QCOMPARE(fx.text("UBAD41_MaskEdit").trimmed(), QStringLiteral("0"));
        fx.type("OBAD41_MaskEdit", "600");
        // Changing the upper limit recomputes the lower one from the 4 mA value: (1000 - 600) / 4
        // = 100.
        QCOMPARE(fx.text("UBAD41_MaskEdit").trimmed(), QStringLiteral("100"));
        fx.type("UB4AD41_MaskEdit", "-");
        // A lone sign in the 4 mA field blanks the lower field instead of computing it.
        QCOMPARE(fx.text("UBAD41_MaskEdit"), QStringLiteral("      "));

        fx.click("Mode0AD41_RadioButton");
        QVERIFY(fx.find<QLineEdit>("UBAD41_MaskEdit")->isEnabled());
        QVERIFY(!fx.find<QLineEdit>("UB4AD41_MaskEdit")->isEnabled());
        fx.type("UBAD41_MaskEdit", "-");
        // The same holds in 0..20 mA mode: a lone sign in the lower field blanks the 4 mA field.
        QCOMPARE(fx.text("UB4AD41_MaskEdit"), QStringLiteral("      "));
        fx.type("UBAD41_MaskEdit", "-200");
        fx.type("OBAD41_MaskEdit", "800");
        // -200 + 1000 / 5 = 0.
        QCOMPARE(fx.text("UB4AD41_MaskEdit").trimmed(), QStringLiteral("0"));
        // Only lower and upper are written: the 4 mA value is a typing aid.
        fx.clearSent();
        fx.click("WriteAD41_Button");
        // -200 goes out as 38 FF and 800 as 20 03, each as a 16-bit little-endian value.
        QCOMPARE(fx.sndUdData().value(0).mid(39), QStringLiteral("02 E9 40 38 FF 02 E9 48 20 03 0F 00"));
    }

    void voltageModeLocksTheCurrentModes()
    {
        PageFixture fx({"varo4:address=50,modes=vccc"});
        fx.connectAt("50");
        // A port read in voltage mode checks neither current mode and locks both, leaving the
        // lower limit as the input and the 4 mA field locked.
        QVERIFY(fx.checked("ModeVAD41_RadioButton"));
        QVERIFY(!fx.checked("Mode0AD41_RadioButton") && !fx.checked("Mode4AD41_RadioButton"));
        QVERIFY(!fx.find<QRadioButton>("Mode0AD41_RadioButton")->isEnabled());
        QVERIFY(!fx.find<QRadioButton>("Mode4AD41_RadioButton")->isEnabled());
        QVERIFY(!fx.find<QLineEdit>("UB4AD41_MaskEdit")->isEnabled());
        QVERIFY(fx.find<QLineEdit>("UBAD41_MaskEdit")->isEnabled());
    }

    void writeProtect()
    {
        PageFixture fx({"varo4:address=50"});
        // 53 is the base 50 plus three, which is port 4's page (AD44).
        fx.connectAt("53");
        QVERIFY(!fx.checked("SSAD44_CheckBox"));
        fx.clearSent();
        fx.click("SSAD44_Button");
        // Write protection goes out as the single command 0F 55.
        QCOMPARE(fx.sndUdData(), QStringList{"0F 55"});
        fx.click("ReadAD44_Button");
        // The checkbox reflects the new device state only after a fresh read.
        QVERIFY(fx.checked("SSAD44_CheckBox"));
        QVERIFY(fx.device<sim::Varo4Device>(0)->writeProtected);
    }

    // The maker's three modules on one bus, as on the demo bus: each address
    // shows its own page only.
    void modulesOnOneBus_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("type");
        // Tab numbers in this table are one-based, hence the tab - 1 below.
        QTest::newRow("Varo4 port 4") << "53" << 13 << "Varo 4";
        QTest::newRow("Quenta4") << "30" << 14 << "Quenta4";
        QTest::newRow("CS/M-Bus") << "60" << 26 << "CS/M-Bus";
    }
    void modulesOnOneBus()
    {
        QFETCH(QString, address);
        QFETCH(int, tab);
        // The Quenta4 and CS/M-Bus are set with test254=0. The second half of the test expects
        // only the Varo4's pages after connecting at 254.
        PageFixture fx({"varo4:address=50,id=45000001", "quenta4:address=30,id=44000001,inputs=5,test254=0",
                        "csmbus:address=60,id=46000001,test254=0"});
        fx.connectAt(address);
        QCOMPARE(fx.captions(), QStringList());
        QTEST(fx.form().Typ_Edit->text(), "type");
        QCOMPARE(fx.form().PageControl1->currentIndex(), tab - 1);
        int visible = 0;
        // Index 0 is skipped. Of all other tabs exactly one may be visible.
        for (int i = 1; i < fx.form().PageControl1->count(); ++i)
            visible += fx.form().PageControl1->isTabVisible(i) ? 1 : 0;
        QCOMPARE(visible, 1);
        // At 254 only the Varo4 answers and shows its four ports.
        fx.connectAt("254");
        QCOMPARE(fx.captions(), QStringList());
        QCOMPARE(visiblePorts(fx), QStringLiteral("1234"));
        // The other modules' tabs 14 and 26 (indexes 13 and 25) stay hidden.
        QVERIFY(!fx.form().PageControl1->isTabVisible(13) && !fx.form().PageControl1->isTabVisible(25));
    }

    void statusFlags()
    {
        // fitted=0x9 sets the bits for ports 1 and 4, seen as PI1 and PI4. With eeprom, cal and
        // input=1200 the error, calibration and overflow boxes are expected checked.
        PageFixture fx({"varo4:address=50,eeprom=1,cal=1,input=1200,fitted=0x9"});
        fx.connectAt("50");
        QVERIFY(fx.checked("EerrAD41_CheckBox"));
        QVERIFY(fx.checked("CalAD41_CheckBox"));
        QVERIFY(fx.checked("OvfAD41_CheckBox"));
        QVERIFY(fx.checked("PI1AD41_CheckBox") && !fx.checked("PI2AD41_CheckBox"));
        QVERIFY(!fx.checked("PI3AD41_CheckBox") && fx.checked("PI4AD41_CheckBox"));
    }
};

int main(int argc, char **argv)
{
    // The application object is created before qExec, since the tests build widgets.
    TApplication app(argc, argv);
    TstVaro4E2E tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_varo4_e2e.moc"
