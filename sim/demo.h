// The in-process demo bus: the program's --demo mode talks to it over
// tcp://127.0.0.1:PORT as it would to an M-Bus TCP gateway.
//
// Its devices are listed in sim/demo.cpp, one line per device family
// (a --device argument as tessam-sim takes it).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace sim { class Bus; }

// Starts the demo bus as a child of parent, listening on a free loopback TCP
// port, and returns "tcp://127.0.0.1:PORT" (empty when it cannot listen; the
// reason goes to qWarning). The bus lives until parent is destroyed.
QString StartDemoBus(QObject *parent);

// The --device arguments of the demo bus, in bus order.
QStringList DemoDeviceSpecs();

// The bus started last by StartDemoBus (nullptr when none or destroyed).
sim::Bus *DemoBus();
