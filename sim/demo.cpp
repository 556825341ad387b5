/*
 * Builds the demo bus from a fixed list of device lines and serves it on a loopback TCP port.
 * StartDemoBus creates a Bus, adds each line from DemoDeviceSpecs in order, then listens on a port
 * the system chooses. A device line that fails is only warned about, while a failed listen
 * discards the whole bus. The bus is remembered through a guarded pointer, so DemoBus returns null
 * once that bus is destroyed.
 */
#include "sim/demo.h"

#include "sim/bus.h"

#include <QDebug>
#include <QPointer>

namespace {
// QPointer resets itself to null when the bus it watches is deleted, so DemoBus never hands out a
// dangling pointer.
QPointer<sim::Bus> g_demoBus;
}

QStringList DemoDeviceSpecs()
{
    // One line per device family. Only the first answers the test address
    // 254, so a newcomer can connect at 254 at once; the others are reached by
    // their primary addresses.
    return {
        QStringLiteral("m4:address=10,id=41000001,version=0x18"),
        QStringLiteral("en13757:address=5,id=12345678,test254=0"),
        QStringLiteral("m2:address=20,id=42000001,version=0x42,long=1,test254=0"),
        QStringLiteral("quenta4:address=30,id=44000001,inputs=5,test254=0"),
        QStringLiteral("varo4:address=50,id=45000001,version=0x3F,test254=0"),
        QStringLiteral("csmbus:address=60,id=46000001,test254=0"),
        QStringLiteral("m2w:address=70,id=52000001,portid=52100001,test254=0"),
        QStringLiteral("m1:address=40,id=11000001,version=7,test254=0"),
        QStringLiteral("kaz7:address=80,id=72000001,variant=plus,test254=0"),
        QStringLiteral("cma10:address=140,id=30012345,wake=1,test254=0"),
        QStringLiteral("modularis:address=141,id=17000001,test254=0"),
        QStringLiteral("mbusw:address=142,id=25000001,test254=0"),
        QStringLiteral("evo:address=143,id=28000001,test254=0"),
        QStringLiteral("wzm:address=144,id=10000001,test254=0"),
        QStringLiteral("ehz:address=145,id=11000001,test254=0"),
        QStringLiteral("sx642:address=146,id=64200001,test254=0"),
        QStringLiteral("qmhm5:address=130,address2=131,id=31000040,test254=0"),
        QStringLiteral("ndwh:address=132,id=60000001,test254=0"),
        QStringLiteral("g20:address=133,id=20000015,test254=0"),
        QStringLiteral("u118x:address=134,id=11800001,test254=0"),
        QStringLiteral("u1213:address=135,id=12130001,test254=0"),
        QStringLiteral("endysan:address=136,id=22000001,test254=0"),
        QStringLiteral("endysani:address=137,id=23000001,test254=0"),
        QStringLiteral("falcon:model=falcon,address=150,id=30000150,long=1,test254=0"),
        QStringLiteral("falcon:model=tmpf,address=151,id=40000151,test254=0"),
    };
}

QString StartDemoBus(QObject *parent)
{
    // The parent takes ownership through the QObject tree, which is what keeps the bus alive after
    // this function returns.
    auto *bus = new sim::Bus(parent);
    for (const QString &text : DemoDeviceSpecs()) {
        QString error;
        // A rejected line is skipped with a warning; the remaining devices are still added.
        if (!bus->addDevice(text, &error))
            qWarning().noquote() << "demo bus:" << error;
    }
    QString error;
    // Port 0 asks for any free port; a returned 0 means the listen failed and error holds the
    // reason.
    const quint16 port = bus->listenTcp(0, &error);
    if (!port) {
        qWarning().noquote() << "demo bus:" << error;
        // The unused bus is deleted here rather than left under parent, and g_demoBus keeps
        // whatever it held before.
        delete bus;
        return {};
    }
    g_demoBus = bus;
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port);
}

sim::Bus *DemoBus() { return g_demoBus.data(); }
