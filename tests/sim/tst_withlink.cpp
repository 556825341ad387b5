// The simulated bus on the in-memory line, read by the program's link layer:
// what each line fault looks like to the master, collisions, selection, baud
// switch, and the demo bus.
#include "link/mb_sio.h"
#include "sim/bus.h"
#include "sim/demo.h"

#include <QtTest>

class TestWithLink : public QObject {
    Q_OBJECT
    sim::Bus *bus = nullptr;
    TMB_Sio *sio = nullptr;

private slots:
    void init()
    {
        // Each test starts with a fresh bus, published in memory under the name the link opens as
        // mem:withlink.
        bus = new sim::Bus;
        bus->publishMem(QStringLiteral("withlink"));
        bus->echo = true;
        QString error;
        QVERIFY2(bus->addDevice(QStringLiteral("en13757:address=5,id=12345678"), &error), qPrintable(error));
        sio = new TMB_Sio;
        // Removes the link's pauses so tests do not wait.
        sio->ClosePauseMs = 0;
        sio->SetCommandDelay(0);
        sio->SetKeepOpen(true);
        // onceFaultIsRepairedByTheRetry raises this to 3.
        sio->SetRetries(1);
        sio->SetDeviceName(QStringLiteral("mem:withlink"));
    }

    void cleanup()
    {
        delete sio;
        delete bus;
    }

    void faultAsTheMasterSeesIt_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::newRow("none") << "none" << 0;
        // Status codes as the link reports them: 254 for no answer, 248 for truncated or garbage
        // frames, and other codes per damaged field.
        QTest::newRow("silence") << "silence" << 254;
        QTest::newRow("noise") << "noise" << 0; // a stray byte before the answer is skipped
        QTest::newRow("checksum") << "checksum" << 245;
        QTest::newRow("stop") << "stop" << 244;
        QTest::newRow("length") << "length" << 247;
        QTest::newRow("start") << "start" << 246;
        QTest::newRow("truncated") << "truncated" << 248;
        QTest::newRow("garbage") << "garbage" << 248;
    }

    void faultAsTheMasterSeesIt()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QVERIFY(sim::FaultFromName(fault, &bus->fault.fault));
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), status);
    }

    void onceFaultIsRepairedByTheRetry()
    {
        // The second field limits the checksum fault so that one of the three attempts succeeds.
        bus->fault = {sim::Fault::Checksum, true};
        sio->SetRetries(3);
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(sio->IdText, QStringLiteral("12345678"));
    }

    void collisionAt254()
    {
        QString error;
        QVERIFY(bus->addDevice(QStringLiteral("en13757:address=6,id=87654321"), &error));
        sio->ReqUD2(254);
        // Both devices answer the broadcast-style address 254, so the answers collide. Polling 6
        // directly works.
        QVERIFY(sio->Status() != LinkStatus::Ok);
        sio->ReqUD2(6);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(sio->IdText, QStringLiteral("87654321"));
    }

    void selectionAndWrites()
    {
        // Secondary ID 12345678 is sent as bytes 78 56 34 12, low byte first.
        sio->SndSelect(0x78, 0x56, 0x34, 0x12);
        QCOMPARE(int(sio->Status()), 0);
        sio->ReqUD2(253);
        QCOMPARE(int(sio->Status()), 0);
        QCOMPARE(int(sio->Answer[5]), 5);
        // New ID and medium, then read back through the new selection.
        sio->SndUD(253, 0x51, QByteArray::fromHex("0779 11223344 FFFF FF 07"));
        QCOMPARE(int(sio->Status()), 0);
        sio->SndSelect(0x11, 0x22, 0x33, 0x44);
        QCOMPARE(int(sio->Status()), 0);
        sio->ReqUD2(253);
        QCOMPARE(int(sio->Status()), 0);
        // Written bytes 11 22 33 44 read back as 44332211, because IdText lists the bytes from
        // last to first.
        QCOMPARE(sio->IdText, QStringLiteral("44332211"));
        QCOMPARE(int(sio->Medium), 7);
        // SND_NKE ends the selection, so 253 then gets no answer (254).
        sio->SndNKE(253);
        QCOMPARE(int(sio->Status()), 0);
        sio->ReqUD2(253);
        QCOMPARE(int(sio->Status()), 254);
    }

    void baudSwitch()
    {
        sio->SndBaudSwitch(254, 2);
        QCOMPARE(int(sio->Status()), 0);
        sio->ReqUD2(5);
        // The device switched speed while the link did not, so there is no answer until SetBaud
        // follows.
        QCOMPARE(int(sio->Status()), 254);
        sio->SetBaud(5);
        sio->ReqUD2(5);
        QCOMPARE(int(sio->Status()), 0);
    }

    void demoBus()
    {
        QObject owner;
        const QString url = StartDemoBus(&owner);
        // The demo bus listens on loopback TCP and holds one device per spec.
        QVERIFY2(url.startsWith(QLatin1String("tcp://127.0.0.1:")), qPrintable(url));
        QVERIFY(DemoBus());
        QCOMPARE(DemoBus()->devices().size(), DemoDeviceSpecs().size());
        TMB_Sio link;
        link.SetCommandDelay(0);
        link.SetKeepOpen(true);
        link.SetPort(url);
        link.ReqUD2(5);
        QCOMPARE(int(link.Status()), 0);
        QCOMPARE(link.IdText, QStringLiteral("12345678"));
        link.Close();
    }
};

QTEST_MAIN(TestWithLink)
#include "tst_withlink.moc"
