// The dispatch of connect-and-identify case by case against a scripted slave:
// which selections are sent (at address 254), which tabs show, which one is
// in front and the type text.
#include "shellfixture.h"

#include "support/fakeslave.h"
#include "support/telegrams.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

namespace {

// "MAN,version,medium,status,L[,pos=value...]" -> the answer frame; the fixed
// header follows CI, the rest up to L is filler; pos counts from the first 0x68.
QByteArray answerFrom(const QString &desc)
{
    // Fields are split on commas with no quoting. num parses with base 0, so "0x49" is read as hex
    // and a position such as "34" as decimal.
    const QStringList f = desc.split(QLatin1Char(','));
    auto num = [](const QString &t) { return t.toUInt(nullptr, 0); };
    // The header takes the fixed id, the manufacturer, and the version and medium from fields 1
    // and 2. It then takes a constant 0x01 and the status byte from field 3.
    QByteArray payload = tg::Header(QStringLiteral("12345678"), f.at(0), uint8_t(num(f.at(1))), uint8_t(num(f.at(2))),
                                    0x01, uint8_t(num(f.at(3))));
    const int l = int(num(f.at(4)));
    // The L field counts the C, A and CI bytes besides the user data, which leaves L - 3 payload
    // bytes. For L 0x1F that is 28 bytes: the header, then 0x0F filler.
    payload += QByteArray(l - 3 - payload.size(), char(0x0F));
    QByteArray frame = tg::Frame(0xFE, payload);
    // Override positions index the whole frame. 0x68, L, L, 0x68, C, A and CI fill bytes 0..6, so
    // user data starts at 7. With L 0x1F, position 34 is the last user data byte, just before the
    // checksum and stop byte.
    for (int i = 5; i < f.size(); ++i) {
        const QStringList pv = f.at(i).split(QLatin1Char('='));
        frame[int(num(pv.at(0)))] = char(num(pv.at(1)));
    }
    return tg::Fixed(frame); // checksum again after the changes
}

} // namespace

// Each row scripts the answers, clicks the connect button once and then checks the selections sent
// and the visible tabs in order. It also checks the front tab, the type text, a full progress bar
// and that the button is enabled again.
class TstDispatch : public QObject {
    Q_OBJECT

private slots:
    void cases_data()
    {
        QTest::addColumn<QStringList>("answers");   // one per REQ_UD2, in order
        QTest::addColumn<QStringList>("selections"); // SND_UD data sent, in order
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("front");
        QTest::addColumn<QString>("type");

        QTest::newRow("2 kaz7plus with pulse inputs")
            << QStringList{"KST,0x01,0x04,0x20,0x49", "KST,0x01,0x04,0x20,0x20", "KST,0x01,0x04,0x20,0x20"}
            << QStringList{"0F 11", "0F 12"} << QStringList{"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"}
            << "TabSheet2" << "kaz7plus";
        QTest::newRow("2 kaz7s with cooling")
            << QStringList{"KST,0x0A,0x04,0x20,0x49", "KST,0x0A,0x0C,0x20,0x1B"} << QStringList{"0F 11"}
            << QStringList{"TabSheet1", "TabSheet2", "TabSheet19"} << "TabSheet2" << "kaz7s";
        // This is the same KST answer with status 0x00 instead of 0x20. No selection is sent, only
        // TabSheet2 joins the Info page, and the type text is kaz7s rather than kaz7plus.
        QTest::newRow("2 without type flag") << QStringList{"KST,0x01,0x04,0x00,0x49"} << QStringList{}
                                             << QStringList{"TabSheet1", "TabSheet2"} << "TabSheet2" << "kaz7s";
        // The two pulse-input rows swap which of the first two answers carries status 0x20. The
        // first selection and the front tab swap with it: 0F 12 goes with TabSheet3, and 0F 11
        // with TabSheet4.
        QTest::newRow("3 pulse input 1")
            << QStringList{"KST,0x01,0x00,0x00,0x20", "KST,0x01,0x00,0x20,0x20", "KST,0x01,0x04,0x05,0x49"}
            << QStringList{"0F 12", "0F 10"} << QStringList{"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"}
            << "TabSheet3" << "kaz7plus";
        QTest::newRow("3 pulse input 2")
            << QStringList{"KST,0x01,0x00,0x20,0x20", "KST,0x01,0x00,0x00,0x20", "KST,0x01,0x04,0x05,0x49"}
            << QStringList{"0F 11", "0F 10"} << QStringList{"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"}
            << "TabSheet4" << "kaz7plus";
        // The four answers differ only in byte 34, the last user data byte for L 0x1F. Three
        // selections are sent, and TabSheet11 ends up in front.
        QTest::newRow("7 Varo4 port 2, ports 1 and 3 fitted")
            << QStringList{"KBR,0x30,0x02,0x00,0x1F,34=0x52", "KBR,0x30,0x02,0x00,0x1F,34=0x50",
                           "KBR,0x30,0x02,0x00,0x1F,34=0x54", "KBR,0x30,0x02,0x00,0x1F,34=0x56"}
            << QStringList{"0F 00", "0F 02", "0F 03"} << QStringList{"TabSheet1", "TabSheet10", "TabSheet11", "TabSheet12"}
            << "TabSheet11" << "Varo 4";
        QTest::newRow("12 Kundo cooling")
            << QStringList{"KST,0x0A,0x0C,0x00,0x1B", "KST,0x01,0x04,0x00,0x49"} << QStringList{"0F 10"}
            << QStringList{"TabSheet1", "TabSheet2", "TabSheet19"} << "TabSheet19" << "kaz7s";
        QTest::newRow("15 G20 heat, then cooling")
            << QStringList{"KST,0x10,0x04,0x00,0x49", "KST,0x10,0x0C,0x00,0x49"} << QStringList{"0F 11"}
            << QStringList{"TabSheet1", "TabSheet20", "TabSheet21"} << "TabSheet20" << "KUNDO G20";
        // Swapping the long (L 0x36) and short (L 0x20) answer swaps the selections 48 7E and 08
        // 7E. The tabs and the type text stay the same.
        QTest::newRow("19 GMC-I long telegram first")
            << QStringList{"GMC,0x0A,0x02,0x00,0x36", "GMC,0x0A,0x02,0x00,0x20"} << QStringList{"48 7E", "08 7E"}
            << QStringList{"TabSheet1", "TabSheet25"} << "TabSheet25" << "GMC-I U12/3";
        QTest::newRow("19 GMC-I short telegram first")
            << QStringList{"GMC,0x0B,0x02,0x00,0x20", "GMC,0x0B,0x02,0x00,0x36"} << QStringList{"08 7E", "48 7E"}
            << QStringList{"TabSheet1", "TabSheet25"} << "TabSheet25" << "GMC-I U12/3";
        QTest::newRow("21 Falcon known length") << QStringList{"ELS,0x0A,0x04,0x00,0x4B"} << QStringList{}
                                                << QStringList{"TabSheet1", "TabSheet27"} << "TabSheet27"
                                                << "Elster Falcon";
        QTest::newRow("24 cma20") << QStringList{"ELV,0x47,0x1B,0x00,0x4D"} << QStringList{}
                                  << QStringList{"TabSheet1", "TabSheet30"} << "TabSheet30" << "TH0 / cma20";
        QTest::newRow("25 MBusW") << QStringList{"MEH,0x10,0x07,0x00,0x30", "MEH,0x10,0x07,0x00,0x30"}
                                  << QStringList{"7F"} << QStringList{"TabSheet1", "TabSheet31"} << "TabSheet31"
                                  << "MBusW";
        QTest::newRow("29 TMP-F") << QStringList{"ELS,0x04,0x04,0x00,0xF2", "ELS,0x04,0x04,0x00,0xF2"}
                                  << QStringList{"7F"} << QStringList{"TabSheet1", "TabSheet36"} << "TabSheet36"
                                  << "Elster TMP-F";
        // L is 0x40 here, so byte 64 lies inside the user data, and the two answers differ only in
        // that byte.
        QTest::newRow("31 M2W port 2")
            << QStringList{"KBR,0x50,0x07,0x00,0x40,64=0x01", "KBR,0x50,0x07,0x00,0x40,64=0x00"}
            << QStringList{"01 7F 00"} << QStringList{"TabSheet1", "TabSheet38", "TabSheet39", "TabSheet40"}
            << "TabSheet38" << "Tallux M2W";
        // END version 0x05 with L 0x1C matches table row 14, yet rule 16 gives kind 1.
        QTest::newRow("1 M1 by rule 16 over the table") << QStringList{"END,0x05,0x07,0x00,0x1C"} << QStringList{}
                                                        << QStringList{"TabSheet1", "TabSheet3"} << "TabSheet3"
                                                        << "Tallux M1";
    }
    void cases()
    {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, selections);
        QFETCH(QStringList, tabs);
        QFETCH(QString, front);
        QFETCH(QString, type);

        FakeSlave slave(QStringLiteral("dispatch"));
        int next = 0;
        // REQ_UD2 short frames (0x10) take the next scripted answer while any remain, and later
        // ones get an empty Reply. Long frames (0x68) carrying the selections are acknowledged.
        slave.responder = [&](const QByteArray &frame) {
            if (uint8_t(frame.at(0)) == 0x10 && next < answers.size())
                return FakeSlave::Reply{answerFrom(answers.at(next++)), false, 0};
            if (uint8_t(frame.at(0)) == 0x68)
                return FakeSlave::Reply{FakeSlave::ack(), false, 0};
            return FakeSlave::Reply{};
        };
        // The port names the same memory line the FakeSlave was created on.
        ShellFixture fx("[Data]\nCommanddelay=0\nRetries=1\nPort=mem:dispatch\n");
        TForm1 &f = *fx.form;
        f.Verbindung_Button->click();

        // Any message shown fails the row, and the failure reports the first message text.
        QVERIFY2(fx.messages.messages.isEmpty(), qPrintable(fx.messages.messages.value(0).text));
        // The responder's guard keeps next within answers, so this checks that every scripted
        // answer was requested.
        QCOMPARE(next, answers.size());
        QStringList sent;
        for (const QByteArray &fr : slave.frames)
            if (uint8_t(fr.at(0)) == 0x68) {
                // Bytes 5 and 6 of a long frame are the A and CI fields: every selection must go
                // to address 254 with CI 0x51.
                QCOMPARE(uint8_t(fr.at(5)), uint8_t(0xFE));
                QCOMPARE(uint8_t(fr.at(6)), uint8_t(0x51));
                // The user data runs from byte 7 up to the checksum and stop byte, hence the size
                // minus 9.
                sent << FakeSlave::hex(fr.mid(7, fr.size() - 9));
            }
        QCOMPARE(sent, selections);
        QStringList visible;
        // Tabs are collected in widget order, so the expected list must follow that order.
        for (int i = 0; i < f.PageControl1->count(); ++i)
            if (f.PageControl1->isTabVisible(i))
                visible << f.PageControl1->widget(i)->objectName();
        QCOMPARE(visible, tabs);
        QCOMPARE(f.PageControl1->currentWidget()->objectName(), front);
        QCOMPARE(f.Typ_Edit->text(), type);
        QCOMPARE(f.ProgressBar1->value(), 100);
        QVERIFY(f.Verbindung_Button->isEnabled());
    }
};

SHELL_TEST_MAIN(TstDispatch)
#include "tst_dispatch.moc"
