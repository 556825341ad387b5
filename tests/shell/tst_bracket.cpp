// The request bracket of the main window: log lines, link result messages,
// address validators, re-enabling of action controls, the exception handler,
// the write hint, the display window and select-all in mask edits.
#include "shellfixture.h"

#include "ui/controls.h"
#include "shell/display.h"
#include "support/fakeslave.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {
// Shared tail of the texts for codes 251, 252 and 254 in checkLinkResult_data; each of those rows
// appends it after a CRLF, so the whole message text is compared.
const QString kDovrin = QStringLiteral(
    "In case of using a Dovrin please deactivate the option \"Allow the computer to turn off this device to save "
    "power\" in the sheet \"Power Management\" of the driver for \"Silicon Labs CP210x\" in the device manager.");
}

class TstBracket : public QObject {
    Q_OBJECT

private slots:
    void dumpLines()
    {
        ShellFixture fx;
        TForm1 &f = *fx.form;
        // The sent frame is logged from TxFrame, and the received one from the first AnswerLen
        // bytes of Answer, so AnswerLen alone decides how much of the copied answer is printed.
        f.Sio().TxFrame = QByteArray::fromHex("107BFE7916");
        const QByteArray rx = QByteArray::fromHex("680303680805727F16");
        std::copy(rx.begin(), rx.end(), f.Sio().Answer.begin());
        f.Sio().AnswerLen = uint16_t(rx.size());
        f.LogTransmitFrame();
        f.LogReceiveFrame();
        // With AnswerLen at zero the receive block still appears: its heading, then an empty line,
        // as the last two expected entries show.
        f.Sio().AnswerLen = 0;
        f.LogReceiveFrame();
        // Each byte is written as two upper-case hex digits followed by one blank, so a five-byte
        // frame gives "10 7B FE 79 16 " with a trailing space.
        QCOMPARE(f.LogLines(), (QStringList{"TX-Buffer:", "10 7B FE 79 16 ", "RX-Buffer:",
                                             "68 03 03 68 08 05 72 7F 16 ", "RX-Buffer:", ""}));
        // The clear button empties the whole log, including both blocks written above.
        f.ClearMemo1_Button->click();
        QVERIFY(f.LogLines().isEmpty());
    }

    // Maps each link status to the caption and text of the one message box expected; status 0
    // expects no box at all. Codes 249 and 250 share a box, and the rows 2, 243 and 255, below and
    // above the named codes, all end in the same generic "Aborting" box.
    void checkLinkResult_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QString() << QString();
        QTest::newRow("244") << 244 << "Error in stopsign" << "Wrong stop character in M-Bus telegram!";
        QTest::newRow("245") << 245 << "Checksum error" << "Checksum error in M-Bus telegram!";
        QTest::newRow("246") << 246 << "Startsign error" << "Wrong second M-Bus start character!";
        QTest::newRow("247") << 247 << "Length error" << "Wrong M-Bus telegram length!";
        QTest::newRow("248") << 248 << "Other COM errror" << "Other COM error occured!";
        QTest::newRow("249") << 249 << "Break signal" << "Break signal during data reception!";
        QTest::newRow("250") << 250 << "Break signal" << "Break signal during data reception!";
        QTest::newRow("251") << 251 << "Read error"
                             << "Parity error in received data!\r\nCollision of several devices?\t\r\n" + kDovrin;
        QTest::newRow("252") << 252 << "Read error"
                             << "Frame error (stop bit) in data reception!\r\nCollision of several devices?\r\n"
                                    + kDovrin;
        QTest::newRow("253") << 253 << "Write error" << "Error while writing to COM port!";
        QTest::newRow("254") << 254 << "Break signal"
                             << "No response from device.\r\nPlease check M-Bus wiring, COM port,\r\nbaudrate and "
                                "M-Bus address!\r\n"
                                    + kDovrin;
        QTest::newRow("2") << 2 << "Aborting" << "Communication error!";
        QTest::newRow("243") << 243 << "Aborting" << "Communication error!";
        QTest::newRow("255") << 255 << "Aborting" << "Communication error!";
    }
    void checkLinkResult()
    {
        QFETCH(int, status);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        ShellFixture fx;
        TForm1 &f = *fx.form;
        // The button is disabled and the window set busy first, so the checks below can tell
        // whether CheckLinkResult restores them.
        f.Verbindung_Button->setEnabled(false);
        f.SetBusy(true);
        f.Sio().SetStatus(LinkStatus(status));
        f.Sio().RxAllHex = QStringLiteral("68 03 ");
        f.Sio().RxFrameHex = QStringLiteral("68 03 ");
        // Both hex buffers must be emptied for every status, including success, so the next
        // request starts with no stale answer text.
        f.CheckLinkResult();
        QVERIFY(f.Sio().RxAllHex.isEmpty());
        QVERIFY(f.Sio().RxFrameHex.isEmpty());
        // Status 0 is the success path: nothing is shown or logged and the busy state is left
        // alone, so it is ended here by hand to leave the fixture clean.
        if (status == 0) {
            QVERIFY(fx.messages.messages.isEmpty());
            QVERIFY(f.LogLines().isEmpty());
            QVERIFY(!f.Verbindung_Button->isEnabled()); // the handler restores it
            f.SetBusy(false);
            return;
        }
        // On failure the log gets an "Error data: " heading, the received hex text and a closing
        // empty line.
        QCOMPARE(f.LogLines(), (QStringList{"Error data: ", "68 03 ", ""}));
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, caption);
        QCOMPARE(fx.messages.messages.at(0).text, text);
        // A failed link also ends the busy state: the connect button is usable again and no
        // override cursor remains.
        QVERIFY(f.Verbindung_Button->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void stoppedShowsNothingAndRestoresNothing()
    {
        ShellFixture fx;
        TForm1 &f = *fx.form;
        f.Verbindung_Button->setEnabled(false);
        // Stopped differs from the error codes of checkLinkResult: the error block is still
        // logged, with an empty data line since no hex was set, but no box appears and the button
        // is not re-enabled.
        f.Sio().SetStatus(LinkStatus::Stopped);
        f.CheckLinkResult();
        QVERIFY(fx.messages.messages.isEmpty());
        QVERIFY(!f.Verbindung_Button->isEnabled());
        QCOMPARE(f.LogLines(), (QStringList{"Error data: ", "", ""}));
    }

    void rawDataBlock()
    {
        // Mode=TOBLUNE in the settings is what turns RawDataFlag on.
        ShellFixture fx("[Data]\nMode=TOBLUNE\nCommanddelay=0\n");
        TForm1 &f = *fx.form;
        QVERIFY(f.RawDataFlag);
        // With the flag set, a good link result logs the received text under "Rawdata:" instead of
        // staying silent as in the status 0 row.
        f.Sio().SetStatus(LinkStatus::Ok);
        f.Sio().RxAllHex = QStringLiteral("E5 ");
        f.CheckLinkResult();
        QCOMPARE(f.LogLines(), (QStringList{"Rawdata:", "E5 ", ""}));
    }

    void noResponseEndToEnd()
    {
        // A silent line: the log shows the request, an empty answer, an empty
        // error block, then the box of code 254; all controls come back.
        FakeSlave slave(QStringLiteral("silent"));
        ShellFixture fx("[Data]\nPort=mem:silent\nCommanddelay=0\nRetries=1\n");
        TForm1 &f = *fx.form;
        f.Verbindung_Button->click();
        QCOMPARE(f.LogLines(), (QStringList{"TX-Buffer:", "10 7B FE 79 16 ", "RX-Buffer:", "", "Error data: ", "",
                                             ""}));
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Break signal"));
        QVERIFY(f.Verbindung_Button->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
        // After the failure the identity field stays empty and only one page tab remains visible,
        // counted by summing isTabVisible over all pages.
        QVERIFY(f.Hersteller_Edit->text().isEmpty());
        int visible = 0;
        for (int i = 0; i < f.PageControl1->count(); ++i)
            visible += f.PageControl1->isTabVisible(i);
        QCOMPARE(visible, 1);
        // The port is closed again once the failed request is over.
        QVERIFY(!f.Sio().IsOpen());
    }

    void closingDuringATransactionStopsIt()
    {
        FakeSlave slave(QStringLiteral("closing"));
        ShellFixture fx("[Data]\nPort=mem:closing\nCommanddelay=0\nRetries=3\n");
        TForm1 &f = *fx.form;
        f.show();
        // The window is closed while the request waits for its answer.
        slave.responder = [&](const QByteArray &) {
            QTimer::singleShot(0, &f, [&f] { f.close(); });
            return FakeSlave::Reply{};
        };
        f.Verbindung_Button->click();
        QCOMPARE(int(f.Sio().Status()), 1);
        QCOMPARE(slave.frames.size(), 1); // no further attempts
        QVERIFY(fx.messages.messages.isEmpty());
        // Closing also closes the port and hides the window, without any box.
        QVERIFY(!f.Sio().IsOpen());
        QVERIFY(!f.isVisible());
        // After closing, the saved settings still name the port.
        QVERIFY(fx.fileContent().contains("Port=mem:closing"));
    }

    // Read and write checks agree except at 255, which only the write check accepts; 251, 252 and
    // a blank field fail both. address is compared only when a check passes, so -1 marks rows
    // where it is unused.
    void validators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readOk");
        QTest::addColumn<bool>("writeOk");
        QTest::addColumn<int>("address");
        QTest::newRow("0") << "0" << true << true << 0;
        QTest::newRow("250") << "250" << true << true << 250;
        QTest::newRow("251") << "251" << false << false << -1;
        QTest::newRow("252") << "252" << false << false << -1;
        QTest::newRow("253") << "253" << true << true << 253;
        QTest::newRow("254") << "254" << true << true << 254;
        QTest::newRow("255") << "255" << false << true << 255;
        QTest::newRow("blank") << "" << false << false << -1;
        QTest::newRow("right aligned 5") << "5" << true << true << 5;
    }
    void validators()
    {
        QFETCH(QString, text);
        QFETCH(bool, readOk);
        QFETCH(bool, writeOk);
        QFETCH(int, address);
        ShellFixture fx;
        TForm1 &f = *fx.form;
        // Both checks run on the same window, so the field and the recorded messages are reset on
        // each pass; otherwise the box from the read pass would count against the write pass.
        for (bool write : {false, true}) {
            const bool expected = write ? writeOk : readOk;
            f.PPAdrG_MaskEdit->clear();
            ctl::SetMasked(f.PPAdrG_MaskEdit, text);
            fx.messages.messages.clear();
            const bool ok = write ? f.ValidateWriteAddress() : f.ValidateReadAddress();
            QCOMPARE(ok, expected);
            if (ok) {
                // On success CurrentAddress returns the number typed, e.g. "250" gives 250.
                QCOMPARE(int(f.CurrentAddress()), address);
                QVERIFY(fx.messages.messages.isEmpty());
            } else {
                QCOMPARE(fx.messages.messages.size(), 1);
                QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Aborting"));
                QCOMPARE(fx.messages.messages.at(0).text,
                         QStringLiteral("Invalid M-Bus address! Valid range 0..250 or 254"));
            }
        }
    }

    void invalidAddressSendsNothing()
    {
        FakeSlave slave(QStringLiteral("inv"));
        ShellFixture fx("[Data]\nPort=mem:inv\nCommanddelay=0\n");
        // 255 is refused by the read check in validators_data; here the refused address must stop
        // the connect before any frame reaches the slave, with one box and the button usable
        // again.
        ctl::SetMasked(fx.form->PPAdrG_MaskEdit, QStringLiteral("255"));
        fx.form->Verbindung_Button->click();
        QVERIFY(slave.frames.isEmpty());
        QCOMPARE(fx.messages.messages.size(), 1);
        QVERIFY(fx.form->Verbindung_Button->isEnabled());
    }

    void enableAllControlsCoversActionsOnly()
    {
        ShellFixture fx;
        TForm1 &f = *fx.form;
        // A page button marked as an action control and one that is not.
        auto *listed = ctl::Button(f.TabSheet(37), QStringLiteral("DEETF_Button"), QStringLiteral("x"));
        // Only the marked button comes back below; the unmarked one on the same page shows that
        // sitting on a page is not enough for EnableAllControls.
        ctl::MarkAction(listed);
        auto *other = ctl::Button(f.TabSheet(37), QStringLiteral("NotAnAction_Button"), QStringLiteral("y"));
        for (QWidget *w : {static_cast<QWidget *>(listed), static_cast<QWidget *>(other),
                           static_cast<QWidget *>(f.Verbindung_Button), static_cast<QWidget *>(f.IDG_Button),
                           static_cast<QWidget *>(f.IDOSSEnable_Button), static_cast<QWidget *>(f.IDOkSSEnable_Button)})
            w->setEnabled(false);
        // Busy is set so the test can check that EnableAllControls also ends it: no override
        // cursor afterwards.
        f.SetBusy(true);
        f.EnableAllControls();
        QVERIFY(listed->isEnabled());
        QVERIFY(f.Verbindung_Button->isEnabled());
        QVERIFY(f.IDOSSEnable_Button->isEnabled());
        QVERIFY(f.IDOkSSEnable_Button->isEnabled());
        QVERIFY(!other->isEnabled());
        // IDG_Button stays off although the connect button and both SSEnable buttons come back.
        QVERIFY(!f.IDG_Button->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void exceptionFromAnEventHandlerIsReported()
    {
        ShellFixture fx;
        TForm1 &f = *fx.form;
        // The button is disabled so the report path can be seen to re-enable it.
        f.Verbindung_Button->setEnabled(false);
        // Not caught by the handler: reaches the application's notify.
        QTimer::singleShot(0, &f, [] { throw EVaCommError(QStringLiteral("Port COM7 cannot be opened")); });
        // QTRY_ is needed because the throwing timer only fires once the event loop runs inside
        // the wait. The box uses caption "Tessam" and the exception's own text, and the log gets a
        // single "Exception!" line.
        QTRY_COMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Tessam"));
        QCOMPARE(fx.messages.messages.at(0).text, QStringLiteral("Port COM7 cannot be opened"));
        QCOMPARE(f.LogLines(), QStringList{QStringLiteral("Exception!")});
        QVERIFY(f.Verbindung_Button->isEnabled());

        // A handler that throws while the user clicks a button.
        f.RegisterHandler(QStringLiteral("Thrower"), [] { throw std::runtime_error("boom"); });
        auto *b = ctl::Button(f.TabSheet(2), QStringLiteral("Thrower_Button"), QStringLiteral("t"));
        QObject::connect(b, &QPushButton::clicked, &f, [&f] { f.CallHandler(QStringLiteral("Thrower")); });
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(fx.messages.messages.size(), 2);
        QCOMPARE(fx.messages.messages.at(1).text, QStringLiteral("boom"));
        QCOMPARE(f.LogLines().count(QStringLiteral("Exception!")), 2);
    }

    void writeHint()
    {
        ShellFixture fx;
        // ShowWriteHint shows one "Hint" box with a fixed text broken by CRLF pairs.
        fx.form->ShowWriteHint();
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Hint"));
        QCOMPARE(fx.messages.messages.at(0).text,
                 QStringLiteral("Please press Read button after Write.\r\nThen you can check whether Write has been "
                                "successful.\r\nIt is necessary to deactivate write protection\r\nto program "
                                "counters, units and pulse increments.\r\n\r\nNow you can press the unprotect "
                                "button\r\ninside the device (for minimum 1 second)."));
    }

    void waitReturnsWithWaitDone()
    {
        ShellFixture fx;
        bool inner = false;
        // A wait inside a wait: both come back.
        QTimer::singleShot(0, fx.form.get(), [&] {
            fx.form->WaitMs(5);
            inner = true;
        });
        fx.form->WaitMs(20);
        QTRY_VERIFY(inner);
        // After both return WaitDone is set and Timer_Global is stopped, so a nested wait leaves
        // no timer running.
        QVERIFY(fx.form->WaitDone);
        QVERIFY(!fx.form->Timer_Global->isActive());
    }

    void displayWindow()
    {
        ShellFixture fx;
        // Form2 is reached through the main window; its fixed texts are checked before use.
        TForm2 *f2 = fx.form->Form2();
        QCOMPARE(f2->objectName(), QStringLiteral("TForm2"));
        QCOMPARE(f2->windowTitle(), QStringLiteral("Monthly values"));
        QCOMPARE(f2->BitBtn1->text(), QStringLiteral("&Close"));
        QVERIFY(f2->Memo1->isReadOnly());
        QStringList seen;
        QString title;
        // ShowList blocks in a modal loop, so the checks must be queued before each call; the zero
        // timer runs inside that loop, records the lines and title, then clicks Close to let
        // ShowList return.
        auto closeSoon = [&] {
            QTimer::singleShot(0, f2, [&] {
                QVERIFY(f2->isVisible());
                QVERIFY(f2->isModal());
                seen = f2->Lines();
                title = f2->windowTitle();
                f2->BitBtn1->click();
            });
        };
        closeSoon();
        // The title passed to ShowList replaces the window title, and the given strings become the
        // window's lines.
        fx.form->ShowList(QStringLiteral("Load profile"), {QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(title, QStringLiteral("Load profile"));
        QCOMPARE(seen, (QStringList{"a", "b"}));
        closeSoon();
        fx.form->ShowList(QStringLiteral("Monthly values"), {QStringLiteral("c")});
        QCOMPARE(seen, QStringList{"c"}); // rebuilt on each use
        // After Close the window is hidden again.
        QVERIFY(!f2->isVisible());
    }

    void clickSelectsTheWholeMaskedField()
    {
        ShellFixture fx;
        TForm1 &f = *fx.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // The main address field, a field built later by a page, and a plain edit.
        auto *later = ctl::MaskEdit(f.TabSheet(1), QStringLiteral("Later_MaskEdit"), QStringLiteral("!99999999;1; "));
        later->show();
        ctl::SetMasked(later, QStringLiteral("1234"));
        auto *plain = ctl::Edit(f.TabSheet(1), QStringLiteral("Plain_Edit"));
        plain->setText(QStringLiteral("abc"));
        plain->show();
        for (QLineEdit *e : {f.PPAdrG_MaskEdit, later}) {
            e->deselect();
            // The click lands near the right end, past the text, yet the whole displayed text must
            // end up selected; QTRY_ allows the selection to be applied after the click event.
            QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() - 3, e->height() / 2));
            QTRY_COMPARE(e->selectedText(), e->displayText());
        }
        plain->deselect();
        QTest::mouseClick(plain, Qt::LeftButton);
        // Events are processed once so any deferred selection would have run; the plain edit must
        // stay unselected.
        QCoreApplication::processEvents();
        QVERIFY(plain->selectedText().isEmpty());
    }
};

SHELL_TEST_MAIN(TstBracket)
#include "tst_bracket.moc"
