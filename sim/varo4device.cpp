/*
 * Simulates a four-port analog module in which each fitted port answers as a slave of its own,
 * while the inherited Device identity mirrors port 1 through syncIdentity. portOf maps a request
 * address to a port: the selected port at 254 and 255, the port found by the last secondary
 * selection at 253, otherwise a fitted port with that primary address. answerUD2 and applyData
 * both act on that port. matchesSelection stores its result in the mutable m_secondaryPort, so it
 * must run before a request at 253 is answered. configure and applyData end by resyncing the
 * identity.
 */
#include "sim/varo4device.h"

#include "sim/telegramkit.h"

#include <algorithm>
#include <optional>

namespace sim {

using tk::Put;

// Defaults: ports at addresses 50..53, IDs derived from 0x45000001 and the port index by
// tk::BcdPlus, and a quantity and scaling of their own per port.
Varo4Device::Varo4Device()
{
    setManufacturer(QStringLiteral("KBR"));
    version = 0x3F;
    const uint8_t vifs[kPorts] = {0x69, 0x5A, 0x3B, 0x13};
    const int16_t lowers[kPorts] = {0, -200, 0, -1};
    const int16_t uppers[kPorts] = {1000, 1200, 5000, 0};
    for (int i = 0; i < kPorts; ++i) {
        Port &p = ports[size_t(i)];
        p.address = uint8_t(50 + i);
        p.id = tk::BcdPlus(0x45000001u, uint32_t(i));
        p.vif = vifs[i];
        p.lower = lowers[i];
        p.upper = uppers[i];
        // Port 4 (index 3) starts as a voltage input, the others as current inputs.
        p.current = i != 3;
    }
    syncIdentity();
}

void Varo4Device::syncIdentity()
{
    // The base's identity describes port 1 (bus log, deviceAt()).
    address = ports[0].address;
    // Runs at the end of the constructor, applyData and configure, so that port 1's changes reach
    // the base fields.
    id = ports[0].id;
    medium = ports[0].medium;
}

int Varo4Device::portOf(uint8_t a) const
{
    // At 253 this gives the port found by the last matchesSelection, or -1 if none matched.
    // Primary addresses match only fitted ports, and when addresses repeat, the lowest port wins.
    if (a == 254 || a == 255)
        return selectedPort;
    if (a == 253)
        return m_secondaryPort;
    for (int i = 0; i < kPorts; ++i)
        if ((fitted >> i) & 1 && ports[size_t(i)].address == a)
            return i;
    return -1;
}

bool Varo4Device::hasAddress(uint8_t a) const
{
    // hasAddress is false for 251..255 even though portOf maps 253..255.
    return a <= 250 && portOf(a) >= 0;
}

int16_t Varo4Device::measured(int port) const
{
    const Port &p = ports[size_t(port)];
    // Linear map in 64 bits. Input 600 with lower -200 and upper 1200 gives -200 + 1400*600/1000 =
    // 640. Inputs beyond 0..1000 extrapolate, and the result is clamped to the int16 range.
    const int64_t span = int64_t(p.upper) - p.lower;
    int64_t v = p.lower + span * p.input / 1000;
    v = std::clamp<int64_t>(v, -32768, 32767);
    return int16_t(v);
}

bool Varo4Device::overflow(int port) const
{
    const Port &p = ports[size_t(port)];
    return p.input < 0 || p.input > 1000;
}

QByteArray Varo4Device::userData(int port)
{
    const Port &p = ports[size_t(port)];
    // Bits 3..5 of the common status are replaced by the module's EEPROM, calibration and overflow
    // flags; all other bits pass through.
    uint8_t st = status & uint8_t(~0x38);
    if (eepromError)
        st |= 0x08;
    if (calibrationRequired)
        st |= 0x10;
    if (overflow(port))
        st |= 0x20;

    // Worked example: all four ports fitted, index 2, an older version and current mode give 0xF0
    // | (2 << 1) | 0x01 = 0xF5.
    uint8_t flags = uint8_t((fitted & 0x0F) << 4);
    if (writeProtected)
        flags |= 0x08;
    if (newSelector()) {
        flags |= uint8_t(port & 0x03);
    } else {
        flags |= uint8_t((port & 0x03) << 1);
        if (p.current)
            flags |= 0x01;
    }

    QByteArray u;
    // C field 0x08, the port's address and CI 0x72, followed by the port's own ID and medium
    // alongside the module-wide manufacturer, version, access number, status and signature.
    Put(u, {0x08, p.address, 0x72});
    u += LE(p.id, 4);
    Put(u, {manufacturer & 0xFF, manufacturer >> 8, version, p.medium, accessNo, st, signature & 0xFF, signature >> 8});
    const uint8_t vif = p.vif & 0x7F;
    auto value = [&] {
        Put(u, {0x02, vif});
        u += LE(uint16_t(measured(port)), 2);
    };
    auto limits = [&] {
        Put(u, {0x02, vif | 0x80, 0x40});
        u += LE(uint16_t(p.lower), 2);
        Put(u, {0x02, vif | 0x80, 0x48});
        u += LE(uint16_t(p.upper), 2);
    };
    if (version == 0x33) {
        value();
        limits();
    } else {
        limits();
        value();
    }
    Put(u, {0x0F, flags});
    return u;
}

QByteArray Varo4Device::answerUD2()
{
    // An address that maps to no port gets an empty answer.
    const int p = portOf(requestAddress);
    if (p < 0)
        return {};
    return Frame(userData(p));
}

bool Varo4Device::applyData(uint8_t ci, const QByteArray &data)
{
    // An address that maps to no port refuses any write. Only CI 0x51 is handled here; other CIs
    // go to Device::applyData.
    const int addressed = portOf(requestAddress);
    if (addressed < 0)
        return false;
    if (ci != 0x51)
        return Device::applyData(ci, data);
    const auto at = [&](int i) { return uint8_t(data[i]); };
    const int n = int(data.size());

    // Commands of the module.
    if (n == 2 && at(0) == 0x0F && at(1) == 0x55) {
        writeProtected = true;
        return true;
    }
    // Below 0x40, a two-byte 0F p changes selectedPort only when it is sent to 254 with p below 4.
    // Otherwise it is acknowledged with no effect. 0F 55 was already taken above.
    if (n == 2 && at(0) == 0x0F && !newSelector()) {
        if (requestAddress == 254 && at(1) < kPorts)
            selectedPort = at(1);
        return true;
    }

    // Records are collected first and applied only after the whole walk, so an incomplete telegram
    // changes nothing. The target starts as the addressed port, and a 01 7F record can redirect
    // it.
    int target = addressed;
    std::optional<uint8_t> newAddress, newMedium, lowerVif, upperVif;
    std::optional<uint32_t> newId;
    std::optional<int16_t> newLower, newUpper;
    bool complete = true;
    for (const tk::Rec &r : tk::Walk(data, &complete)) {
        if (r.manufacturer())
            break;   // manufacturer-specific end
        // Any storage or tariff bit, special record or data field 0x0D makes the whole write a
        // no-op, even the records already read.
        if ((r.dif & 0x80) || r.special() || (r.dif & 0x0F) == 0x0D)
            return true;   // no storage/tariff or variable records here: acknowledged, ignored
        const uint8_t dif = r.dif, vif = r.vif;
        const QByteArray &vifes = r.vifes;
        const QByteArray &v = r.data;
        const uint8_t plain = vif & 0x7F;
        if (dif == 0x01 && vif == 0x7F) {
            // The port select is honoured only from version 0x40 on and for p below 4; sent to
            // 254, it also moves the answering port.
            if (newSelector() && uint8_t(v[0]) < kPorts) {
                target = uint8_t(v[0]);
                if (requestAddress == 254)
                    selectedPort = target;
            }
        } else if (dif == 0x01 && vif == 0x7A) {
            newAddress = uint8_t(v[0]);
        } else if (dif == 0x07 && vif == 0x79) {
            // The ID comes from the first four data bytes and the medium from byte 7; bytes 4..6
            // are not read.
            newId = uint32_t(tk::FromLE(v.left(4)));
            newMedium = uint8_t(v[7]);
        } else if (dif == 0x02 && (vif & 0x80) && vifes.size() == 1) {
            const int16_t value = int16_t(uint16_t(tk::FromLE(v)));
            if (uint8_t(vifes[0]) == 0x40) {
                newLower = value;
                lowerVif = plain;
            } else if (uint8_t(vifes[0]) == 0x48) {
                newUpper = value;
                upperVif = plain;
            }
        }
    }
    if (!complete)
        return true;   // malformed: acknowledged, ignored

    Port &p = ports[size_t(target)];
    if (newAddress)
        p.address = *newAddress;
    if (newId)
        p.id = *newId;
    if (newMedium)
        p.medium = *newMedium;
    // Write protection blocks scaling and quantity only. When both limits arrive, the upper
    // record's VIF wins as the quantity.
    if (!writeProtected) {
        if (newLower)
            p.lower = *newLower;
        if (newUpper)
            p.upper = *newUpper;
        if (upperVif)
            p.vif = *upperVif;
        else if (lowerVif)
            p.vif = *lowerVif;
    }
    syncIdentity();
    return true;
}

bool Varo4Device::matchesSelection(const QByteArray &data) const
{
    // Cleared on every call, so a failed selection leaves 253 unanswered. Only 8-byte data is
    // tried; fitted ports are checked in order and the first match is kept.
    m_secondaryPort = -1;
    if (data.size() != 8)
        return false;
    for (int i = 0; i < kPorts; ++i) {
        const Port &p = ports[size_t(i)];
        if (((fitted >> i) & 1) && SelectionMatches(data, p.id, manufacturer, version, p.medium)) {
            m_secondaryPort = i;
            return true;
        }
    }
    return false;
}

bool Varo4Device::configure(const QString &key, const QString &value, QString *error)
{
    const auto bad = [&]() {
        if (error)
            *error = QStringLiteral("varo4: bad value \"%1\" for %2").arg(value, key);
        return false;
    };
    uint64_t n = 0;
    if (key == QLatin1String("address")) {
        // The base address goes to port 1 and the others follow consecutively, so it is capped at
        // 250 - 3 = 247 to keep port 4 within 250.
        if (!ParseNumber(value, 250 - (kPorts - 1), &n))
            return bad();
        for (int i = 0; i < kPorts; ++i)
            ports[size_t(i)].address = uint8_t(n + uint64_t(i));
    } else if (key == QLatin1String("id")) {
        if (!setIdText(value))
            return bad();
        // Port 1 takes Device::id exactly as parsed by setIdText; ports 2..4 are derived from it.
        for (int i = 0; i < kPorts; ++i)
            ports[size_t(i)].id = i == 0 ? id : tk::BcdPlus(id, uint32_t(i)); // port 1 keeps hex digits as given
    } else if (key == QLatin1String("port")) {
        if (!ParseNumber(value, kPorts, &n) || n < 1)
            return bad();
        // Set 1-based in the configuration and stored 0-based.
        selectedPort = int(n) - 1;
    } else if (key == QLatin1String("fitted")) {
        if (!ParseNumber(value, 15, &n))
            return bad();
        fitted = uint8_t(n);
    } else if (key == QLatin1String("protect") || key == QLatin1String("eeprom") || key == QLatin1String("cal")) {
        if (!ParseNumber(value, 1, &n))
            return bad();
        (key == QLatin1String("protect") ? writeProtected
         : key == QLatin1String("eeprom") ? eepromError
                                           : calibrationRequired) = n != 0;
    } else if (key == QLatin1String("modes")) {
        const QString m = value.trimmed().toLower();
        if (m.size() != kPorts)
            return bad();
        // For example, "ccvv" makes ports 1 and 2 current inputs and ports 3 and 4 voltage inputs.
        for (int i = 0; i < kPorts; ++i) {
            if (m[i] != QLatin1Char('c') && m[i] != QLatin1Char('v'))
                return bad();
            ports[size_t(i)].current = m[i] == QLatin1Char('c');
        }
    } else if (key == QLatin1String("input")) {
        // Up to 2000 per mille, so values above 1000 set the overflow bit; the same input goes to
        // every port.
        if (!ParseNumber(value, 2000, &n))
            return bad();
        for (Port &p : ports)
            p.input = int(n);
    } else if (key == QLatin1String("medium")) {
        if (!ParseNumber(value, 255, &n))
            return bad();
        for (Port &p : ports)
            p.medium = uint8_t(n);
    } else {
        return Device::configure(key, value, error);
    }
    // Every accepted module key resyncs the base identity from port 1.
    syncIdentity();
    return true;
}

} // namespace sim
