// Address, ID and baud-rate operations: the selection dialog TForm6, the
// device baud-rate switch and "Use Fab. no. as &ID".
#include "shellfixture.h"

#include "ui/controls.h"
#include "shell/idselect.h"
#include "support/fakeslave.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
// Builds the settings the fixture loads. The port is mem:<port>, so each test passes the same name
// it gave its FakeSlave, which ties the shell's channel to that slave; Commanddelay=0 and
// Retries=1 are the same for every test here.
QByteArray settingsFor(const QString &port)
{
    return "[Data]\nCommanddelay=0\nRetries=1\nPort=mem:" + port.toUtf8() + "\n";
}
}

class TstIdSelect : public QObject {
    Q_OBJECT

private slots:
    // Checks the dialog as built, without opening it; the ID field's text is already eight
    // characters long before anything is typed.
    void dialogControls()
    {
        ShellFixture fx;
        TForm6 *f6 = fx.form->Form6();
        QCOMPARE(f6->objectName(), QStringLiteral("TForm6"));
        QCOMPARE(f6->windowTitle(), QStringLiteral("ID adressing"));
        QCOMPARE(f6->SelectG_Button->text(), QStringLiteral("Select"));
        QCOMPARE(f6->SelectG_Button->toolTip(), QStringLiteral("Select ID and switch to M-Bus address 253"));
        QCOMPARE(f6->CancelG_Button->text(), QStringLiteral("Abort"));
        QCOMPARE(f6->IDG_MaskEdit->toolTip(), QStringLiteral("8-digit M-Bus ID (secondary address)"));
        QCOMPARE(ctl::Text(f6->IDG_MaskEdit).size(), 8);
    }

    // IdBytes turns the ID text into four bytes, lowest digit pair first: 12345678 gives 78 56 34
    // 12. Blanks are dropped wherever they stand, so 1234 typed left, right or split gives 34 12
    // 00 00, and all blanks give four zero bytes. F passes through like a digit, so 1234FFFF gives
    // FF FF 34 12.
    void idBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("eight digits") << "12345678" << QByteArray::fromHex("78563412");
        QTest::newRow("four digits typed left") << "1234    " << QByteArray::fromHex("34120000");
        QTest::newRow("four digits right aligned") << "    1234" << QByteArray::fromHex("34120000");
        QTest::newRow("blank inside") << "12 34   " << QByteArray::fromHex("34120000");
        QTest::newRow("empty") << "        " << QByteArray::fromHex("00000000");
        QTest::newRow("wildcard F") << "1234FFFF" << QByteArray::fromHex("FFFF3412");
        // Refused (empty): never a 00 in place of a bad pair.
        QTest::newRow("superscript") << QStringLiteral("1234567\u00B2") << QByteArray();
        QTest::newRow("full-width") << QStringLiteral("\uFF11234") << QByteArray();
        QTest::newRow("Arabic-Indic") << QStringLiteral("\u0661\u0662\u0663\u0664") << QByteArray();
        // A letter after F and a ninth character are refused the same way as the non-ASCII digits
        // above: an empty array, not a partial ID.
        QTest::newRow("letter beyond F") << "1234567G" << QByteArray();
        QTest::newRow("nine digits") << "123456789" << QByteArray();
    }
    void idBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(TForm6::IdBytes(text), bytes);
    }

    // An unanswered selection is still taken as done: the ID frame goes out once, the missing
    // answer is reported, the shell moves to address 253 and the dialog closes.
    void selectSendsTheIdAndSwitchesTo253EvenWithoutAnswer()
    {
        FakeSlave slave(QStringLiteral("sel"));
        // The slave gives no answer to the selection frame, which is what the Break signal message
        // below reports.
        slave.queueSilence();
        ShellFixture fx(settingsFor(QStringLiteral("sel")));
        TForm1 &f = *fx.form;
        TForm6 *f6 = f.Form6();
        // The typing and the Select click are queued on a zero-time timer so that they run after
        // IDG_Button's click below has opened the dialog.
        QTimer::singleShot(0, f6, [&] {
            f6->IDG_MaskEdit->clear();
            QTest::keyClicks(f6->IDG_MaskEdit, QStringLiteral("1234"));
            QTest::mouseClick(f6->SelectG_Button, Qt::LeftButton);
        });
        f.IDG_Button->click();
        // Exactly one frame: the selection is not sent again although nothing answers.
        QCOMPARE(slave.frames.size(), 1);
        const QByteArray frame = slave.frames.at(0);
        // Offset 5 skips the four start bytes and the C field: A is FD (253), CI is 52, the typed
        // 1234 appears as 34 12 00 00, then four FF bytes follow.
        QCOMPARE(frame.mid(5, 10), QByteArray::fromHex("FD5234120000FFFFFFFF"));
        QCOMPARE(fx.messages.messages.size(), 1); // no answer: reported
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Break signal"));
        // The primary address field reads 253, the progress bar is full and Select is usable
        // again, all though the device never answered.
        QCOMPARE(ctl::Text(f.PPAdrG_MaskEdit), QStringLiteral("253"));
        QCOMPARE(f.ProgressBar1->value(), 100);
        QVERIFY(f6->SelectG_Button->isEnabled());
        QVERIFY(!f6->isVisible());
        // The dialog keeps the last ID.
        QCOMPARE(ctl::Text(f6->IDG_MaskEdit).trimmed(), QStringLiteral("1234"));
    }

    // Texts of non-ASCII digits; the test removes the field's mask and validator so they reach
    // Select exactly as set.
    void badIdIsRefusedAndNothingSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("superscript two") << QStringLiteral("1234567\u00B2");
        QTest::newRow("full-width") << QStringLiteral("\uFF11\uFF12\uFF13\uFF14");
        QTest::newRow("Arabic-Indic") << QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668");
    }
    void badIdIsRefusedAndNothingSent()
    {
        QFETCH(QString, text);
        FakeSlave slave(QStringLiteral("badid"));
        // An ACK is queued so that a frame, if one went out, would be answered; the empty frames
        // list below then shows Select sent nothing.
        slave.queue(FakeSlave::ack());
        ShellFixture fx(settingsFor(QStringLiteral("badid")));
        TForm1 &f = *fx.form;
        TForm6 *f6 = f.Form6();
        bool openAfterSelect = false;
        QString fieldText;
        QTimer::singleShot(0, f6, [&] {
            // Whatever the field's own input checks let through, the select
            // must not turn it into a selection of 00 pairs.
            f6->IDG_MaskEdit->setInputMask(QString());
            f6->IDG_MaskEdit->setValidator(nullptr);
            f6->IDG_MaskEdit->setText(text);
            // Read back at once to show the field kept the text as set, so the refusal checked
            // below comes from Select itself.
            fieldText = f6->IDG_MaskEdit->text();
            f6->SelectG_Button->click();
            // Taken before Cancel: a refused ID leaves the dialog open, and Cancel then closes it.
            openAfterSelect = f6->isVisible();
            f6->CancelG_Button->click();
        });
        f.IDG_Button->click();
        QCOMPARE(fieldText, text);
        QVERIFY(openAfterSelect);
        QVERIFY(slave.frames.isEmpty());
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Cancelling Write after input error"));
        QCOMPARE(fx.messages.messages.at(0).text, QStringLiteral("Invalid ID! Up to 8 digits 0..9 are allowed."));
        // The address stays at 254, the value the main window starts with here, as
        // abortSendsNothing also shows.
        QCOMPARE(ctl::Text(f.PPAdrG_MaskEdit), QStringLiteral("254"));
        QVERIFY(f6->SelectG_Button->isEnabled());
    }

    void addressFieldTakesAsciiDigitsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Arabic-Indic 253") << QStringLiteral("\u0662\u0665\u0663");
        QTest::newRow("full-width 5") << QStringLiteral("\uFF15");
        QTest::newRow("superscript 2") << QStringLiteral("\u00B2");
    }
    // The main window's address field is checked the same way: non-ASCII digits fail
    // ValidateWriteAddress with an Aborting message, and a device baud switch picked afterwards
    // sends no frame.
    void addressFieldTakesAsciiDigitsOnly()
    {
        QFETCH(QString, text);
        FakeSlave slave(QStringLiteral("adr"));
        slave.queue(FakeSlave::ack());
        ShellFixture fx(settingsFor(QStringLiteral("adr")));
        TForm1 &f = *fx.form;
        f.PPAdrG_MaskEdit->setInputMask(QString());
        f.PPAdrG_MaskEdit->setValidator(nullptr);
        f.PPAdrG_MaskEdit->setText(text);
        QVERIFY(!f.ValidateWriteAddress());
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Aborting"));
        // A device baud switch picked now, with the same refused address still in the field, must
        // send nothing.
        emit f.MBr_Box->activated(1);
        QVERIFY(slave.frames.isEmpty());
    }

    // Abort closes the dialog without a frame, a message or a change of the address.
    void abortSendsNothing()
    {
        FakeSlave slave(QStringLiteral("abort"));
        ShellFixture fx(settingsFor(QStringLiteral("abort")));
        TForm1 &f = *fx.form;
        TForm6 *f6 = f.Form6();
        QTimer::singleShot(0, f6, [&] { f6->CancelG_Button->click(); });
        f.IDG_Button->click();
        QVERIFY(slave.frames.isEmpty());
        QCOMPARE(ctl::Text(f.PPAdrG_MaskEdit), QStringLiteral("254"));
        QVERIFY(fx.messages.messages.isEmpty());
        QVERIFY(!f6->isVisible());
    }

    // Index of MBr_Box, the address typed and the A and CI bytes expected: the address goes out as
    // one byte (254 is FE, 5 is 05, 255 is FF), and indices 0, 1 and 2 give CI B8, BB and BD.
    void deviceBaudSwitch_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("aAndCi");
        QTest::newRow("9600 at 254") << 2 << "254" << QByteArray::fromHex("FEBD");
        QTest::newRow("300 at 5") << 0 << "5" << QByteArray::fromHex("05B8");
        QTest::newRow("2400 broadcast") << 1 << "255" << QByteArray::fromHex("FFBB");
    }
    void deviceBaudSwitch()
    {
        QFETCH(int, index);
        QFETCH(QString, address);
        QFETCH(QByteArray, aAndCi);
        FakeSlave slave(QStringLiteral("baud"));
        slave.queue(FakeSlave::ack());
        ShellFixture fx(settingsFor(QStringLiteral("baud")));
        TForm1 &f = *fx.form;
        ctl::SetMasked(f.PPAdrG_MaskEdit, address);
        f.MBr_Box->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice,
        // so the test emits it to start the switch.
        emit f.MBr_Box->activated(index);
        QCOMPARE(slave.frames.size(), 1);
        const QByteArray frame = slave.frames.at(0);
        // A long-frame start with length 3: the frame carries only C, A and CI, and offset 5 is
        // where A sits.
        QCOMPARE(frame.left(4), QByteArray::fromHex("68030368"));
        QCOMPARE(frame.mid(5, 2), aAndCi);
        QCOMPARE(f.Br_Box->currentText(), QStringLiteral(" 2400")); // the PC's rate stays
        QVERIFY(fx.messages.messages.isEmpty());
        QCOMPARE(f.LogLines().value(0), QStringLiteral("TX-Buffer:"));
    }

    // Page 2 and page 19 each carry their own button, check box and ID field; the second row
    // leaves the frame unanswered.
    void useFabNoAsId_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("acknowledged");
        QTest::newRow("heat meter") << 2 << true;
        QTest::newRow("cooling, no answer") << 19 << false;
    }
    void useFabNoAsId()
    {
        QFETCH(int, page);
        QFETCH(bool, acknowledged);
        FakeSlave slave(QStringLiteral("fab"));
        if (acknowledged)
            slave.queue(FakeSlave::ack());
        else
            slave.queueSilence();
        ShellFixture fx(settingsFor(QStringLiteral("fab")));
        TForm1 &f = *fx.form;
        // Picks the page's own controls; any page other than 2 takes the set of the cooling page.
        QCheckBox *ena = page == 2 ? f.IDOEna_CheckBox : f.IDOkEna_CheckBox;
        QLineEdit *id = page == 2 ? f.IDOpto_MaskEdit : f.IDOptok_MaskEdit;
        QPushButton *button = page == 2 ? f.IDOSSEnable_Button : f.IDOkSSEnable_Button;
        // The button must belong to the main window and sit on that page's tab sheet.
        QCOMPARE(button->parentWidget()->window(), static_cast<QWidget *>(&f));
        QVERIFY(f.TabSheet(page)->isAncestorOf(button));
        QCOMPARE(button->text(), QStringLiteral("Use Fab. no. as &ID"));
        QCOMPARE(ena->text(), QStringLiteral("&Manual input of ID"));

        // Manual input is switched on first so the click can be seen to switch it off and disable
        // the ID field again.
        ena->setChecked(true);
        QVERIFY(id->isEnabled());
        button->click();
        QCOMPARE(slave.frames.size(), 1);
        // Both pages send the same six bytes from A on, A being FE (254).
        QCOMPARE(slave.frames.at(0).mid(5, 6), QByteArray::fromHex("FE510F103020"));
        // Only the unanswered frame is reported; either way the button ends enabled and no
        // override cursor is left set.
        QCOMPARE(fx.messages.messages.size(), acknowledged ? 0 : 1);
        QVERIFY(!ena->isChecked());
        QVERIFY(!id->isEnabled());
        QVERIFY(button->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

SHELL_TEST_MAIN(TstIdSelect)
#include "tst_idselect.moc"
