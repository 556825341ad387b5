/*
 * Simulates an optical interface that shows a heat meter and, depending on the variant and
 * typeFlag, a cooling slave or two pulse-input slaves, each kept in slaves. Every request goes
 * through slaveOf(), which maps the request address to a slave index: the slave's own address, 253
 * after a secondary selection, or 254/255 for the selected telegram. answerUD2() builds that
 * slave's frame and applyData() applies commands to it. present() decides which slaves exist, so
 * hasAddress(), slaveOf() and matchesSelection() all follow changes to the type flag and the
 * variant. The base address and id mirror the heat slave.
 */
#include "sim/opticaldevice.h"

#include "sim/telegramkit.h"

namespace sim {

OpticalInterfaceDevice::OpticalInterfaceDevice()
{
    setManufacturer(QStringLiteral("KST"));
    version = meterVersion;
    medium = 0x04;
    // The slaves get the addresses 80, 81 and 82, and their IDs and fabrication numbers are
    // derived from a base value plus the slave index via tk::BcdPlus.
    for (int i = 0; i < 3; ++i) {
        SlaveState &s = slaves[size_t(i)];
        s.address = uint8_t(80 + i);
        s.id = tk::BcdPlus(0x72000001, uint32_t(i));
        s.fabNo = tk::BcdPlus(0x26070001, uint32_t(i));
    }
    slaves[Heat].medium = 0x04;
    slaves[Second].medium = 0x07;
    slaves[Third].medium = 0x07;
    slaves[Second].counter = 1000;
    slaves[Third].counter = 2000;
    address = slaves[Heat].address;
    id = slaves[Heat].id;
}

bool OpticalInterfaceDevice::present(int slave) const
{
    // The heat slave is always present. Plus shows both other slaves while typeFlag is set, Cool
    // shows only Second, and S shows none.
    if (slave == Heat)
        return true;
    switch (variant) {
    case Variant::Plus:
        return typeFlag;
    case Variant::Cool:
        return typeFlag && slave == Second;
    case Variant::S:
        return false;
    }
    return false;
}

bool OpticalInterfaceDevice::hasAddress(uint8_t a) const
{
    for (int i = 0; i < 3; ++i)
        if (present(i) && slaves[size_t(i)].address == a)
            return true;
    return false;
}

int OpticalInterfaceDevice::slaveOf(uint8_t a) const
{
    if (a == 254 || a == 255)
        return present(selected) ? selected : int(Heat);
    if (a == 253)
        return m_secondary >= 0 && present(m_secondary) ? m_secondary : -1;
    for (int i = 0; i < 3; ++i)
        if (present(i) && slaves[size_t(i)].address == a)
            return i;
    return -1;
}

uint8_t OpticalInterfaceDevice::CheckByte(const QByteArray &six)
{
    uint16_t s = 0;
    for (char c : six)
        s = uint16_t(s + uint8_t(c));
    // Only the low byte of the sum counts: its nibbles are swapped and 0x5A is added. A sum of
    // 0x123 gives 0x32 + 0x5A = 0x8C.
    return uint8_t((((s & 0x0F) << 4) | ((s >> 4) & 0x0F)) + 0x5A);
}

uint8_t OpticalInterfaceDevice::slaveStatus(int slave) const
{
    // Pulse status applies only on Plus; the cooling slave reports the meter's status bits.
    const bool pulse = slave != Heat && variant == Variant::Plus;
    uint8_t st = 0;
    if (pulse) {
        const SlaveState &s = slaves[size_t(slave)];
        if (slave == Third)
            st |= 0x20;
        if (s.writeProtected)
            st |= 0x80;
        if (eepromError)
            st |= 0x04;
        return st;
    }
    if (highUpdateRate)
        st |= 0x40;
    if (typeFlag)
        st |= 0x20;
    if (commError)
        st |= 0x10;
    if (meterError)
        st |= 0x08;
    if (eepromError)
        st |= 0x04;
    if (appError)
        st |= 0x02;
    return st;
}

QByteArray OpticalInterfaceDevice::frame(int slave)
{
    SlaveState &s = slaves[size_t(slave)];
    const bool cooling = slave == Second && variant == Variant::Cool;
    const bool pulse = slave != Heat && !cooling;
    QByteArray d;
    d += LE(s.id, 4);
    d += LE(manufacturer, 2);
    // The version byte is 0x01 for a pulse input, 0x0A for the cooling slave and meterVersion for
    // the heat meter.
    d += char(pulse ? 0x01 : cooling ? 0x0A : meterVersion);
    d += char(s.medium);
    // Each slave has its own access number, which goes up by one per frame and wraps at 256; this
    // is why frame() cannot be const.
    d += char(s.access++);
    d += char(slaveStatus(slave));
    d += LE(0, 2);
    const auto rec = [&d](uint8_t dif, uint8_t vif, uint32_t bcd) {
        d += char(dif);
        d += char(vif);
        d += LE(bcd, 4);
    };
    if (slave == Heat) {
        rec(0x0C, energyVif, energy);           // A[19]
        rec(0x0C, volumeVif, volume);           // A[25]
        d += char(0x42);                        // A[31]: due date
        d += char(0x6C);
        d += char(dueG[0]);
        d += char(dueG[1]);
        rec(0x4C, energyVif, dueEnergy);        // A[35]
        rec(0x0C, 0x3B, flow);                  // A[41]: l/h
        rec(0x0C, 0x2B, power);                 // A[47]: W
        rec(0x0C, 0x5A, flowTemp);              // A[53]: 0.1 °C
        rec(0x0C, 0x5E, returnTemp);            // A[59]
        rec(0x0C, 0x61, diffTemp);              // A[65]: 0.01 K
        rec(0x0C, 0x78, heatFab);               // A[71]
    } else if (cooling) {
        rec(0x0C, energyVif, coolingEnergy);    // A[19]
        rec(0x0C, 0x78, coolingFab);            // A[25]
    } else {
        d += char(0x04);                        // A[19]: counter, 32-bit binary
        d += char(s.vif);
        d += LE(uint32_t(s.counter), 4);
        d += char(0x02);                        // A[25]: multiplier
        // The multiplier record uses the counter's VIF with the extension bit set and VIFE 28; the
        // 8-bit multiplier is sent as two bytes, the high one zero.
        d += char(s.vif | 0x80);
        d += char(0x28);
        d += LE(s.multiplier, 2);
        rec(0x0C, 0x78, s.fabNo);               // A[30]
    }
    return LongFrame(0x08, s.address, 0x72, d);
}

QByteArray OpticalInterfaceDevice::answerUD2()
{
    const int slave = slaveOf(requestAddress);
    if (slave < 0)
        return {};
    return frame(slave);
}

bool OpticalInterfaceDevice::applyData(uint8_t ci, const QByteArray &data)
{
    int target = slaveOf(requestAddress);
    // No slave at this address means no acknowledgement.
    if (target < 0)
        return false;
    const auto at = [&](int i) { return uint8_t(data[i]); };
    const int n = int(data.size());
    const bool pulse = target != Heat && variant == Variant::Plus;

    if (ci == 0xEE) {
        // The type flag changes only after a prior 0F 50 unlock; any CI 0xEE telegram clears the
        // unlock, so after a wrong one 0F 50 must be sent again.
        if (typeUnlocked && n == 2 && at(0) == 0x0F && (at(1) == 0x51 || at(1) == 0x52))
            typeFlag = at(1) == 0x52;
        typeUnlocked = false;
        return true;
    }
    if (ci != 0x51)
        return Device::applyData(ci, data);

    if (n >= 2 && at(0) == 0x0F) {
        int pos = 1;
        // 0F 1x: telegram selection (at 254 it also picks the slave the rest acts on)
        if (at(1) >= 0x10 && at(1) <= 0x12) {
            const int which = at(1) - 0x10;
            if (present(which)) {
                selected = which;
                // Selection always changes the 254 telegram, but it retargets the rest of the
                // command only when the request came in at 253 or above.
                if (requestAddress >= 253)
                    target = which;
            }
            // The selection bytes are skipped even when the slave is absent; the rest then acts on
            // the original target.
            pos = 2;
        }
        const QByteArray rest = data.mid(pos);
        // A telegram that only selects is acknowledged.
        if (rest.isEmpty())
            return true;
        const auto r = [&](int i) { return uint8_t(rest[i]); };
        if (rest.size() == 2 && r(0) == 0x91) {
            year = r(1);
        } else if (rest.size() == 1 && r(0) == 0x20) {
            ++meterReads;
        } else if (rest.size() == 2 && r(0) == 0x30 && r(1) == 0x20) {
            // On the cooling variant, a non-heat target can only be Second, which takes coolingFab
            // as its ID; on the other variants nothing changes.
            if (target == Heat)
                slaves[Heat].id = heatFab;
            else if (variant == Variant::Cool)
                slaves[Second].id = coolingFab;
        } else if (rest.size() == 1 && r(0) == 0x50) {
            typeUnlocked = true;
        } else if (rest.size() == 1 && (r(0) == 0x21 || r(0) == 0x23)) {
            // 0F 23 switches high rate on and 0F 21 switches it off, for the whole interface
            // whatever the target.
            highUpdateRate = r(0) == 0x23;
        } else if (rest.size() == 1 && r(0) == 0x55) {
            if (pulse)
                slaves[size_t(target)].writeProtected = true;
        } else if (rest.size() == 8 && r(0) == 0x87) {
            // On a slave that is not a pulse input, the write is acknowledged and nothing changes.
            if (!pulse)
                return true;
            // The check byte covers the counter, multiplier and VIF; a mismatch is counted and
            // left unacknowledged.
            if (CheckByte(rest.mid(1, 6)) != r(7)) {
                ++rejectedPulseWrites;
                return false;
            }
            SlaveState &s = slaves[size_t(target)];
            // A protected input acknowledges a valid write but keeps its values.
            if (!s.writeProtected) {
                s.counter = int32_t(uint32_t(tk::FromLE(rest.mid(1, 4))));
                s.multiplier = r(5);
                s.vif = r(6);
            }
        }
        // Unrecognised 0F commands are acknowledged without effect.
        return true;
    }

    // Standard records: primary address, ID (and medium).
    for (const tk::Rec &r : tk::Walk(data)) {
        SlaveState &s = slaves[size_t(target)];
        const QByteArray &v = r.data;
        if (r.is({0x01, 0x7A})) {
            // Addresses above 250 are ignored.
            if (uint8_t(v[0]) <= 250)
                s.address = uint8_t(v[0]);
        } else if (r.is({0x07, 0x79}) || r.is({0x0C, 0x79})) {
            s.id = uint32_t(tk::FromLE(v.left(4)));
            // The medium is the byte after the four ID bytes and three FF bytes; FF leaves it
            // unchanged.
            if (r.dif == 0x07 && uint8_t(v[7]) != 0xFF)
                s.medium = uint8_t(v[7]);
        }
    }
    // Only heat slave changes are copied to the base address and id.
    if (target == Heat) {
        address = slaves[Heat].address;
        id = slaves[Heat].id;
    }
    return true;
}

bool OpticalInterfaceDevice::matchesSelection(const QByteArray &data) const
{
    // m_secondary is cleared on every selection attempt; the first present slave whose ID,
    // manufacturer and medium match is chosen.
    m_secondary = -1;
    if (data.size() != 8)
        return false;
    for (int i = 0; i < 3; ++i) {
        const SlaveState &s = slaves[size_t(i)];
        if (present(i) && SelectionMatches(data, s.id, manufacturer, -1, s.medium)) {
            m_secondary = i;
            return true;
        }
    }
    return false;
}

bool OpticalInterfaceDevice::configure(const QString &key, const QString &value, QString *error)
{
    const auto bad = [&]() {
        if (error)
            *error = QStringLiteral("kaz7: bad value \"%1\" for %2").arg(value, key);
        return false;
    };
    uint64_t n = 0;
    if (key == QLatin1String("variant")) {
        const QString v = value.trimmed().toLower();
        if (v == QLatin1String("plus")) {
            variant = Variant::Plus;
            meterVersion = 0x01;
            typeFlag = true;
        } else if (v == QLatin1String("s")) {
            variant = Variant::S;
            meterVersion = 0x01;
            typeFlag = false;
        } else if (v == QLatin1String("cool")) {
            variant = Variant::Cool;
            meterVersion = 0x0A;
            typeFlag = true;
            slaves[Second].medium = 0x0B;   // cooling load (inlet)
        } else {
            return bad();
        }
        version = meterVersion;
        return true;
    }
    if (key == QLatin1String("address")) {
        // The limit 248 keeps the third slave's address, n + 2, at 250 or below.
        if (!ParseNumber(value, 248, &n))
            return bad();
        for (int i = 0; i < 3; ++i)
            slaves[size_t(i)].address = uint8_t(n + uint64_t(i));
        address = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("id")) {
        uint32_t v = 0;
        // BCD IDs above 99999997 take the other path, so the two following IDs (+1, +2) stay
        // within 8 digits.
        if (!tk::DigitsToBcd(value, &v) || v > 0x99999997u) {
            // An ID with hex digits A-F: the meter takes it as it is, the
            // slaves behind it count on from its decimal digits.
            if (!setIdText(value))
                return bad();
            v = id;
        }
        for (int i = 0; i < 3; ++i)
            slaves[size_t(i)].id = i == 0 ? v : tk::BcdPlus(v, uint32_t(i));
        id = v;
        return true;
    }
    if (key == QLatin1String("version")) {
        if (!ParseNumber(value, 255, &n))
            return bad();
        meterVersion = uint8_t(n);
        version = meterVersion;
        return true;
    }
    if (key == QLatin1String("energy")) {
        uint32_t v = 0;
        if (!tk::DigitsToBcd(value, &v))
            return bad();
        energy = v;
        return true;
    }
    if (key == QLatin1String("update") || key == QLatin1String("commerror") || key == QLatin1String("metererror")
        || key == QLatin1String("eeprom") || key == QLatin1String("apperror") || key == QLatin1String("protect")) {
        if (!ParseNumber(value, 1, &n))
            return bad();
        const bool on = n != 0;
        if (key == QLatin1String("update"))
            highUpdateRate = on;
        else if (key == QLatin1String("commerror"))
            commError = on;
        else if (key == QLatin1String("metererror"))
            meterError = on;
        else if (key == QLatin1String("eeprom"))
            eepromError = on;
        else if (key == QLatin1String("apperror"))
            appError = on;
        else
            slaves[Second].writeProtected = slaves[Third].writeProtected = on;
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
