/*
 * Holds the table of device kinds and turns text like "KIND:key=value,..." into a configured
 * device. ParseDeviceText splits off the kind and the key/value pairs. CreateDevice then looks the
 * kind up in DeviceKinds(), makes the device through its factory, feeds each pair to configure in
 * order and finally calls finishConfigure. Any failure returns nullptr with the reason in *error,
 * and every write to *error first checks it for null.
 */
#include "sim/registry.h"

#include "sim/en13757.h"
#include "sim/multitel.h"
#include "sim/falcondevice.h"
#include "sim/endysdevice.h"
#include "sim/g20device.h"
#include "sim/gmcdevice.h"
#include "sim/nzrdevice.h"
#include "sim/qmhm5device.h"
#include "sim/m1device.h"
#include "sim/m2wdevice.h"
#include "sim/m4device.h"
#include "sim/quenta4device.h"
#include "sim/opticaldevice.h"
#include "sim/replay.h"
#include "sim/varo4device.h"
#include "sim/csmbusdevice.h"
#include "sim/cma10device.h"
#include "sim/ehzdevice.h"
#include "sim/evodevice.h"
#include "sim/mbuswdevice.h"
#include "sim/modularisdevice.h"
#include "sim/sx642device.h"
#include "sim/wzmdevice.h"

namespace sim {

namespace {
// Each instantiation yields a plain function pointer matching DeviceKind::create, and each call
// returns a new default-constructed device.
template <class T>
std::unique_ptr<Device> Make() { return std::make_unique<T>(); }
}

// The static list is built on the first call and shared afterwards. Its order is the order used
// for lookup and for the names listed in the unknown-kind message. Names are compared exactly with
// the lowered kind, so they must be lower case to be reachable. With duplicate names, the first
// entry wins.
const QList<DeviceKind> &DeviceKinds()
{
    // One line per device family.
    static const QList<DeviceKind> kinds = {
        {QStringLiteral("en13757"),
         QStringLiteral("generic EN 13757-3 meter (energy, volume, date/time); keys energy, volume, time"),
         &Make<En13757Device>},
        {QStringLiteral("multitel"), QStringLiteral("meter whose readout takes several telegrams (1F: more records follow); keys telegrams, records, energy"), &Make<MultiTelegramDevice>},
        {QStringLiteral("m4"), QStringLiteral("Tallux M4 four-port pulse adapter; keys version, port (answering at 254), long, protect, eeprom, errors, sw"), &Make<TalluxM4Device>},
        {QStringLiteral("m2"), QStringLiteral("Tallux M2 two-port pulse adapter; keys as m4"), &Make<TalluxM2Device>},
        {QStringLiteral("m2w"), QStringLiteral("Tallux M2W two-port pulse adapter with wM-Bus radio; keys address, id (radio), portid, version, port (answering at 254), long, protect, eeprom, errors, mode, interval, encryption, inputs, tariff, sw, time"), &Make<M2WDevice>},
        {QStringLiteral("m1"), QStringLiteral("Tallux M1 single-channel pulse adapter (generation 7 layout from version 7 on); keys counter, mult, div, unit, protect, permanent, eeprom"), &Make<M1Device>},
        {QStringLiteral("kaz7"), QStringLiteral("optical heat-meter interface: heat meter, cooling or two pulse inputs at the next addresses; keys variant (plus, s, cool), address, id, version, update, commerror, metererror, eeprom, apperror, energy, protect"), &Make<OpticalInterfaceDevice>},
        {QStringLiteral("varo4"), QStringLiteral("Varo4 four-port analog module; keys version, port (answering at 254), fitted, protect, eeprom, cal, modes, input"), &Make<Varo4Device>},
        {QStringLiteral("csmbus"), QStringLiteral("CS/M-Bus converter; keys fab, baudidx, timeout, interval, unit, reading, meter, meterid, age, protect, eeprom, loop, busy"), &Make<CsMbusDevice>},
        {QStringLiteral("cma10"), QStringLiteral("cma10/20 humidity and temperature sensor with LCD text and temperature log; keys layout (1b, 4d, 52), humidity, hmin, hmax, temp, tmin, tmax, avg, inputs, fab, firmware, contrast, message, unread, wake, time"), &Make<Cma10Device>},
        {QStringLiteral("modularis"), QStringLiteral("NZR Modularis water meter; keys counter, due, duecounter, nextdue, fab, multiplier, protect, errors, time"), &Make<ModularisDevice>},
        {QStringLiteral("mbusw"), QStringLiteral("MBusW water meter (7F selects the full telegram with monthly values); keys counter, duecounter, due, nextdue, errors, time"), &Make<MBusWDevice>},
        {QStringLiteral("evo"), QStringLiteral("Maddalena Evo water meter with alarms and monthly values; keys fab, counter, backward, duecounter, due, nextdue, period, alarms, backflags, errors, time"), &Make<EvoDevice>},
        {QStringLiteral("wzm"), QStringLiteral("NZR WZ M-Bus heat meter; keys energy, volume, rtemp, ftemp, dtemp, power, flow, dueenergy, fab, interval, readouts, manualid, errors"), &Make<WzmDevice>},
        {QStringLiteral("ehz"), QStringLiteral("EHZ electricity meter with readings and settings telegram; keys hours, energy, energyvif, power, powervif, fails, eeprom, transformer, divider, averaging, startpower, startvif, time, powerup"), &Make<EhzDevice>},
        {QStringLiteral("sx642"), QStringLiteral("SX642 interface of a 2WR4 heat meter with two counters; keys firstl, old, energy, volume, errors, counter1, counter2, vif1, vif2, timer"), &Make<Sx642Device>},
        {QStringLiteral("qmhm5"), QStringLiteral("Qundis QMHM5 module: two slaves (ID and ID+1) reached by secondary address; keys address2, medium2, status2, energy, volume, config, host, time"), &Make<Qmhm5Device>},
        {QStringLiteral("ndwh"), QStringLiteral("NZR NDWH two-tariff electricity meter; keys low, high, vif, vifhigh"), &Make<NdwhDevice>},
        {QStringLiteral("g20"), QStringLiteral("Kundo G20 heat meter with cooling register (0F 10 / 0F 11 select the telegram); keys energy, cooling, telegram"), &Make<G20Device>},
        {QStringLiteral("u118x"), QStringLiteral("GMC-I U118x energy meter; keys mode, time"), &Make<U118xDevice>},
        {QStringLiteral("u1213"), QStringLiteral("GMC-I U12/13 energy meter with long and short telegram; keys telegram, big, type, time"), &Make<U1213Device>},
        {QStringLiteral("endysan"), QStringLiteral("ENDYS AN analog input module; keys value, protect, mode4"), &Make<EndysAnDevice>},
        {QStringLiteral("endysani"), QStringLiteral("ENDYS ANI analog input with counter and load profile; keys value, protect, mode4, counter, factor, extended"), &Make<EndysAniDevice>},
        {QStringLiteral("falcon"), QStringLiteral("Elster Falcon family; key model (falcon, tmpa, er500, tmpf, mj), time, long, protect, warnings, errors, eeprom, volume, length (mj: d4/d8), password (mj)"), &Make<FalconDevice>},
        {QStringLiteral("quenta4"), QStringLiteral("Quenta4 four-channel status module; key inputs (0..15)"), &Make<Quenta4Device>},
        {QStringLiteral("replay"),
         QStringLiteral("answers REQ_UD2 with telegrams from hex files in turn; key file (repeatable)"),
         &Make<ReplayDevice>},
    };
    return kinds;
}

bool ParseDeviceText(const QString &text, QString *kind, Params *params, QString *error)
{
    // Only the first colon splits, so later colons stay inside values. The kind is trimmed and
    // lowered: " QMHM5 :x=1" gives "qmhm5".
    const int colon = int(text.indexOf(QLatin1Char(':')));
    *kind = (colon < 0 ? text : text.left(colon)).trimmed().toLower();
    // Cleared first so pairs from an earlier call do not mix in. If a later part fails, the pairs
    // read before it remain in *params.
    params->clear();
    if (kind->isEmpty()) {
        if (error)
            *error = QStringLiteral("device \"%1\": the kind is missing (KIND:key=value,...)").arg(text);
        return false;
    }
    // Text without a colon is a bare kind with no parameters, and it is accepted.
    if (colon < 0)
        return true;
    // Empty pieces are skipped, so "kind:" and "kind:a=1,,b=2" both parse. A piece of spaces only
    // is not empty and fails the '=' test below.
    const QStringList parts = text.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int eq = int(part.indexOf(QLatin1Char('=')));
        // eq <= 0 rejects both a missing '=' and an empty key such as "=5". A key made only of
        // spaces passes here and becomes empty after trimming.
        if (eq <= 0) {
            if (error)
                *error = QStringLiteral("device \"%1\": \"%2\" is not key=value").arg(text, part);
            return false;
        }
        // Keys are lowered but values are only trimmed, so values keep their case. Values may be
        // empty and keys may repeat; every pair is kept in text order.
        params->append({part.left(eq).trimmed().toLower(), part.mid(eq + 1).trimmed()});
    }
    return true;
}

std::unique_ptr<Device> CreateDevice(const QString &text, QString *error)
{
    QString kind;
    Params params;
    // ParseDeviceText has already written its own message to *error.
    if (!ParseDeviceText(text, &kind, &params, error))
        return nullptr;
    // Linear search through the table; the first entry with the same name is used.
    for (const DeviceKind &k : DeviceKinds()) {
        if (k.name != kind)
            continue;
        std::unique_ptr<Device> d = k.create();
        QString why;
        // Pairs are applied in text order, so a repeated key's last value wins. The first rejected
        // pair stops creation, and the partly configured device is freed on return.
        for (const auto &[key, value] : params) {
            // configure's reason arrives in why and is prefixed with the whole device text, so the
            // caller sees which --device argument failed.
            if (!d->configure(key, value, &why)) {
                if (error)
                    *error = QStringLiteral("device \"%1\": %2").arg(text, why);
                return nullptr;
            }
        }
        // Runs once, after every key has been applied. If it fails, the device is dropped and
        // nullptr is returned.
        if (!d->finishConfigure(&why)) {
            if (error)
                *error = QStringLiteral("device \"%1\": %2").arg(text, why);
            return nullptr;
        }
        return d;
    }
    // Reached only when no entry matched. The message lists every known name in table order.
    QStringList names;
    for (const DeviceKind &k : DeviceKinds())
        names << k.name;
    if (error)
        *error = QStringLiteral("device \"%1\": unknown kind \"%2\" (known: %3)").arg(text, kind, names.join(QLatin1String(", ")));
    return nullptr;
}

} // namespace sim
