// ENDYS AN and ANI pages: decoders on golden telegrams, then end to end
// through the simulated modules (connect, write, write protection, mode
// switch, counter write, load profile and the switch to the standard
// telegram, input errors).
#include "meters/endys.h"
#include "codec/answerview.h"
#include "sim/endysdevice.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QtTest>

class TstEndys : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void loadProfile();
    void anConnectWriteCommands();
    void aniExtendedTelegram_data();
    void aniExtendedTelegram();
    void aniCounterWrite();
    void writeReadsBack_data();
    void writeReadsBack();
    void inputErrors_data();
    void inputErrors();
};

void TstEndys::decode_data()
{
    QTest::addColumn<bool>("ani");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("value");
    // Turns each row's Latin-1 literals into QStrings, so that every row fits on one line.
    auto row = [](const char *name, bool ani, const char *file, const char *control, const QVariant &v) {
        QTest::newRow(name) << ani << QString::fromLatin1(file) << QString::fromLatin1(control) << v;
    };
    row("AN address", false, "endys/an.hex", "PAdrAN_MaskEdit", "34");
    row("AN ID", false, "endys/an.hex", "IDAN_MaskEdit", "22000001");
    row("AN medium A/D", false, "endys/an.hex", "MedAN_ComboBox", 25);
    row("AN value at 21 (version 11)", false, "endys/an.hex", "WertAN_MaskEdit", "12345");
    row("AN line break bit 5", false, "endys/an.hex", "LbAN_CheckBox", true);
    row("AN 4..20mA bit 6", false, "endys/an.hex", "Mode4AN_RadioButton", true);
    // A string starting with "enabled:" asks decode() for the control's enabled state rather than
    // its text.
    row("AN mode button enabled", false, "endys/an.hex", "SetModeAN_Button", QVariant::fromValue(QStringLiteral("enabled:1")));
    row("AN old value at 22", false, "endys/an_old.hex", "WertAN_MaskEdit", "4321");
    row("AN old write protection", false, "endys/an_old.hex", "SSAN_CheckBox", true);
    row("AN old permanent error", false, "endys/an_old.hex", "ErrpAN_CheckBox", true);
    row("AN old temporary error", false, "endys/an_old.hex", "ErrtAN_CheckBox", true);
    row("AN old 0..20mA", false, "endys/an_old.hex", "Mode0AN_RadioButton", true);
    row("AN old mode button disabled", false, "endys/an_old.hex", "SetModeAN_Button", QVariant::fromValue(QStringLiteral("enabled:0")));
    row("AN old mode radio disabled", false, "endys/an_old.hex", "Mode4AN_RadioButton", QVariant::fromValue(QStringLiteral("enabled:0")));
    row("ANI unit kWh", true, "endys/ani.hex", "EinANI_ComboBox", 6);
    row("ANI counter", true, "endys/ani.hex", "IWertANI_MaskEdit", "987654");
    row("ANI value", true, "endys/ani.hex", "WertANI_MaskEdit", "12345");
    row("ANI factor", true, "endys/ani.hex", "FANI_MaskEdit", "25");
    row("ANI set counter cleared", true, "endys/ani.hex", "IWCANI_CheckBox", false);
    row("ANI mode 4..20mA", true, "endys/ani.hex", "Mode4ANI_RadioButton", true);
    // In the extended telegram the factor is three blanks, while the counter still decodes to the
    // same value as in ani.hex.
    row("ANI extended: factor blanks", true, "endys/ani_extended.hex", "FANI_MaskEdit", "   ");
    row("ANI extended: counter", true, "endys/ani_extended.hex", "IWertANI_MaskEdit", "987654");
}

void TstEndys::decode()
{
    QFETCH(bool, ani);
    QFETCH(QString, file);
    QFETCH(QString, control);
    QFETCH(QVariant, value);
    const QByteArray frame = tg::Load(file);
    // The decoders run directly on the frame, with no page: a view over the bytes, the link header
    // read from it, then the AN or ANI decoder as the row says.
    const AnswerView a(frame);
    const TLinkHeader h = TLinkHeader::FromFrame(a);
    const TRows r = ani ? DecodeEndysAni(a, h) : DecodeEndysAn(a, h);
    // The variant's type picks the property to compare: bool gives Checked, int gives Index,
    // "enabled:1" or "enabled:0" gives Enabled with true or false, and any other string gives
    // Text. For example, "34" compares the text of the address field.
    TProp prop = TProp::Text;
    QVariant want = value;
    if (value.typeId() == QMetaType::Bool)
        prop = TProp::Checked;
    else if (value.typeId() == QMetaType::Int)
        prop = TProp::Index;
    else if (value.toString().startsWith("enabled:")) {
        prop = TProp::Enabled;
        want = value.toString().endsWith('1');
    }
    const auto got = r.value(control, prop);
    // The decoder may produce no value for a control. The control's name is then printed instead
    // of a bare failure.
    QVERIFY2(got.has_value(), qPrintable(control));
    QCOMPARE(*got, want);
}

void TstEndys::loadProfile()
{
    const QByteArray frameBytes = tg::Load("endys/ani_extended.hex");
    const QStringList l = EndysLoadProfile(AnswerView(frameBytes));
    // The extended answer gives 47 lines: a timestamp line followed by the values. The standard
    // ani.hex gives none.
    QCOMPARE(l.size(), 47);
    QCOMPARE(l.first(), QStringLiteral("timestamp: 7"));
    QCOMPARE(l.at(1), QStringLiteral("1000"));
    QCOMPARE(l.last(), QStringLiteral("1450"));
    const QByteArray frameBytes2 = tg::Load("endys/ani.hex");
    QVERIFY(EndysLoadProfile(AnswerView(frameBytes2)).isEmpty());
}

void TstEndys::anConnectWriteCommands()
{
    // A status of 0x40 sets bit 6, which the decoder rows read as 4..20 mA, so Mode4AN_RadioButton
    // must be checked.
    PageFixture fx({QStringLiteral("endysan:address=34,status=0x40")});
    fx.connectAt("34");
    // An empty caption list means the connect raised no message.
    QCOMPARE(fx.captions(), QStringList());
    QVERIFY(fx.form().PageControl1->isTabVisible(27));
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("ENDYS AN"));
    // The value text is compared exactly, including its leading blank.
    QCOMPARE(fx.text("WertAN_MaskEdit"), QStringLiteral(" 12345"));
    QVERIFY(fx.checked("Mode4AN_RadioButton"));
    auto *dev = fx.device<sim::EndysDevice>(0);

    // Operating mode 0..20 mA, then the page reads itself again.
    fx.click("Mode0AN_RadioButton");
    fx.clearSent();
    fx.click("SetModeAN_Button");
    QCOMPARE(fx.sndUdData(), QStringList{"0F 22"});
    QVERIFY(!dev->mode4to20());
    QCOMPARE(fx.sent().size(), 2);
    QVERIFY(fx.checked("Mode0AN_RadioButton"));

    fx.clearSent();
    fx.click("SSAN_Button");
    QCOMPARE(fx.sndUdData(), QStringList{"0F 55"});
    QVERIFY(dev->writeProtected());

    fx.set("PAdrAN_MaskEdit", "6");
    fx.set("IDAN_MaskEdit", "87654321");
    fx.clearSent();
    fx.click("WriteAN_Button");
    // The frame carries the new address 06 and the ID 87654321 as 21 43 65 87, with its digit
    // pairs from last to first.
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 06 07 79 21 43 65 87 FF FF FF 19"});
    QCOMPARE(int(dev->address), 6);
    QCOMPARE(dev->idText(), QStringLiteral("87654321"));
}

void TstEndys::aniExtendedTelegram_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("switch to standard") << true;
    QTest::newRow("keep extended") << false;
}

void TstEndys::aniExtendedTelegram()
{
    QFETCH(bool, yes);
    PageFixture fx({QStringLiteral("endysani:address=35,extended=1")});
    // With no queued answer, the question is taken as Yes, as the single reset in that row shows.
    if (!yes)
        fx.messages.queuedAnswers << TMessageService::Answer::No;
    QString title;
    // listShownBy runs the connect and captures the list window's title and lines. The connect
    // itself shows the same 47-line load profile that EndysLoadProfile gives.
    const QStringList lines = fx.listShownBy([&] { fx.connectAt("35"); }, &title);
    QCOMPARE(title, QStringLiteral("Load profile"));
    QCOMPARE(lines.size(), 47);
    QCOMPARE(lines.first(), QStringLiteral("timestamp: 7"));
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(fx.messages.messages[0].caption, QStringLiteral("Extended M-Bus telegram"));
    QCOMPARE(fx.messages.messages[0].text,
             QStringLiteral("Device responds with extended telegram.\rSwitch device to standard telegram?"));
    // The factor stays blank whichever answer was given.
    QCOMPARE(fx.text("FANI_MaskEdit"), QStringLiteral("   "));
    auto *dev = fx.device<sim::EndysDevice>(0);
    // Yes resets the module once and leaves it on the standard telegram. No leaves it extended,
    // with no reset.
    QCOMPARE(dev->resets, yes ? 1 : 0);
    QCOMPARE(dev->extended, !yes);
}

void TstEndys::aniCounterWrite()
{
    PageFixture fx({QStringLiteral("endysani:address=35")});
    fx.connectAt("35");
    QCOMPARE(fx.text("FANI_MaskEdit"), QStringLiteral(" 25"));
    // 1099511627775 is 2^40 − 1, the largest counter accepted; inputErrors refuses one more.
    fx.set("IWertANI_MaskEdit", "1099511627775");
    fx.clearSent();
    fx.click("WriteANI_Button");
    // Without "Set counter" the counter is not written.
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 23 07 79 01 00 00 23 FF FF FF 19"});
    fx.click("IWCANI_CheckBox");
    fx.clearSent();
    fx.click("WriteANI_Button");
    // With "Set counter" ticked, the plain write is followed by 0F 56 and five FF bytes. These are
    // the 40 set bits of the counter, which the device then holds.
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 23 07 79 01 00 00 23 FF FF FF 19 0F 56 FF FF FF FF FF"});
    QCOMPARE(fx.device<sim::EndysDevice>(0)->counter, 1099511627775ull);
}

// "Autom. readout": the page's Read follows its Write and shows the module's
// measurement of now and the written ID.
void TstEndys::writeReadsBack_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("page");
    QTest::newRow("AN") << "endysan:address=34" << "34" << "AN";
    QTest::newRow("ANI") << "endysani:address=35" << "35" << "ANI";
}

void TstEndys::writeReadsBack()
{
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QString, page);
    PageFixture fx({device});
    fx.connectAt(address);
    // The module's value changes only after connect, so the 4711 can only come from the read that
    // follows the write.
    fx.device<sim::EndysDevice>(0)->value = 4711;
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    fx.set("ID" + page + "_MaskEdit", "87654321");
    fx.clearSent();
    fx.click("Write" + page + "_Button");
    QCOMPARE(fx.captions(), QStringList());
    // On failure, prints the first data frame sent.
    QVERIFY2(fx.sndUdData().value(0).contains("07 79 21 43 65 87 FF FF FF"), qPrintable(fx.sndUdData().value(0)));
    QCOMPARE(fx.sent().size(), 2);   // the write, then the read-back
    QCOMPARE(fx.text("Wert" + page + "_MaskEdit").trimmed(), QStringLiteral("4711"));
    QCOMPARE(fx.text("ID" + page + "_MaskEdit"), QStringLiteral("87654321"));
    QCOMPARE(fx.text("PAdr" + page + "_MaskEdit").trimmed(), address);
}

void TstEndys::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("address blank") << "PAdrANI_MaskEdit" << "" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("ID blank") << "IDANI_MaskEdit" << "" << "Empty ID number!";
    // The expected text is matched exactly, including its two spaces.
    QTest::newRow("counter above 40 bits") << "IWertANI_MaskEdit" << "1099511627776"
                                           << "Value too big! Valid range is  0..1099511627775";
    // A blank counter gets a different text and range from a counter that is too large.
    QTest::newRow("counter blank") << "IWertANI_MaskEdit" << "" << "Value too big or invalid! Valid range: 0..2147483647";
}

void TstEndys::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("endysani:address=35")});
    fx.show();
    fx.connectAt("35");
    fx.messages.take();
    // "Set counter" is ticked so that the counter field is checked on write.
    fx.click("IWCANI_CheckBox");
    fx.expectWriteRefused("WriteANI_Button", field, value, message);
}

QTEST_MAIN(TstEndys)
#include "tst_endys.moc"
