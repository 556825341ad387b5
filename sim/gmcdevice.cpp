/*
 * Builds the variable data of two simulated GMC meters, U118x and U12/13, and applies the writes
 * they accept. records() turns each meter's fields into DIF/VIF records in a fixed order, so each
 * record starts at a fixed offset in the answer. applyData() handles CI 0x54 by copying the
 * current energy into the due-date values, stamped with the clock. It handles CI 0x51 by walking
 * the records through ApplyCommon. configure() takes each meter's own keys and passes the rest to
 * Device, so the clock, due values and freeze counter are shared by these three paths.
 */
#include "sim/gmcdevice.h"

namespace sim {

namespace {
// Turns a hex literal into raw bytes; the record headers below are written this way.
QByteArray H(const char *hex) { return QByteArray::fromHex(hex); }
// Encodes the unsigned bit pattern of the value through Device::LE, so a negative value keeps its
// two's-complement bytes.
QByteArray S32(int32_t v) { return Device::LE(uint32_t(v), 4); }

// Stores "key=value: what" in error when one is given and returns false, so callers can return its
// result directly.
bool Fail(QString *error, const QString &key, const QString &value, const QString &what)
{
    if (error)
        *error = QStringLiteral("%1=%2: %3").arg(key, value, what);
    return false;
}

// The writes both meters take: primary address, ID, clock, and the next due
// date under its header. False for any other record.
bool ApplyCommon(Device &d, tk::Clock &clock, QDateTime *nextDue, const tk::Rec &r,
                 std::initializer_list<int> nextDueHeader)
{
    // Address and ID writes go to ApplyIdentity; when it returns true, no other check is made for
    // this record.
    if (tk::ApplyIdentity(d, r, tk::Address | tk::Id))
        return true;
    if (r.is({0x04, 0x6D})) {
        // The clock takes the type F value without a validity check, unlike the next due date
        // below.
        clock.set(tk::DateTimeFromF(r.data));
        return true;
    }
    // The next-due header differs per meter: U118x passes 44 6D and U12/13 passes 44 ED 7E.
    if (r.is(nextDueHeader)) {
        // An invalid type F date leaves the stored next due date as it was, but the record still
        // counts as handled.
        if (tk::DateTimeFromF(r.data).isValid())
            *nextDue = tk::DateTimeFromF(r.data);
        return true;
    }
    return false;
}
}

// ---- U118x ---------------------------------------------------------------

U118xDevice::U118xDevice()
{
    setManufacturer(QStringLiteral("GMC"));
    version = 0x01;
    medium = 0x02;
    id = 0x11800001;
    address = 32;
}

QByteArray U118xDevice::records()
{
    QByteArray d;
    // Each header plus its value fixes the next offset: 04 6D is two bytes and a type F value is
    // four, so the record at 19 puts the next one at 25.
    d += H("046D") + tk::TypeF(clock.now());      // 19
    d += H("44ED7E") + tk::TypeF(nextDue);        // 25
    d += H("0403") + S32(energyIn);           // 32
    d += H("042B") + S32(powerIn);            // 38
    d += H("446D") + tk::TypeF(dueStamp);         // 44
    d += H("4403") + S32(dueEnergyIn);        // 50
    // Output records carry a 0x40 byte after the DIF, so 84 40 03 takes three header bytes and the
    // next record starts at 56 + 3 + 4 = 63.
    d += H("844003") + S32(energyOut);        // 56
    d += H("84402B") + S32(powerOut);         // 63
    d += H("C44003") + S32(dueEnergyOut);     // 70
    // 0x0F opens the manufacturer data: the mode byte at 78 and two zero bytes follow.
    d += char(0x0F);                          // 77
    d += char(mode);                          // 78
    d += H("0000");                           // 79
    return d;
}

bool U118xDevice::applyData(uint8_t ci, const QByteArray &data)
{
    // Freeze: the due-date values take the current energies and the clock's time, the data is
    // ignored, and freezes counts each freeze.
    if (ci == 0x54) {
        dueEnergyIn = energyIn;
        dueEnergyOut = energyOut;
        dueStamp = clock.now();
        ++freezes;
        return true;
    }
    // Any CI other than 0x51 and 0x54 goes to the Device base handling.
    if (ci != 0x51)
        return Device::applyData(ci, data);
    for (const tk::Rec &r : tk::Walk(data))
        ApplyCommon(*this, clock, &nextDue, r, {0x44, 0x6D});
    return true;
}

bool U118xDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("time")) {
        // A bad time keeps the old clock, and the error reports the accepted format.
        if (!clock.configure(value))
            return Fail(error, key, value, QStringLiteral("must be yyyy-MM-ddThh:mm (years 2000..2099)"));
        return true;
    }
    if (key == QLatin1String("mode")) {
        if (!ParseNumber(value, 255, &v))
            return Fail(error, key, value, QStringLiteral("must be 0..255"));
        mode = uint8_t(v);
        return true;
    }
    // Keys not handled here fall back to Device::configure, which decides the result.
    return Device::configure(key, value, error);
}

// ---- U12/13 --------------------------------------------------------------

U1213Device::U1213Device()
{
    setManufacturer(QStringLiteral("GMC"));
    version = 0x0A;
    medium = 0x02;
    id = 0x12130001;
    address = 33;
}

QByteArray U1213Device::records()
{
    // Energy and power records: kWh with 2 decimals and W, or through the
    // 0xFB extension MWh and MW with one decimal.
    const QByteArray energyVif = big ? H("FB00") : H("04");
    const QByteArray powerVif = big ? H("FB28") : H("2B");
    QByteArray d;
    // The telegram choice stays until an 08 7E or 48 7E write or the telegram key changes it.
    if (longTelegram) {
        d += H("046D") + tk::TypeF(clock.now());                 // 19
        d += H("0422") + S32(hours);                         // 25
        d += char(0x04) + energyVif + S32(energy);           // 31
        // In big mode the energy VIF is two bytes, so this record starts at 38; its own two-byte
        // VIF shifts every later record by two.
        d += char(0x04) + powerVif + S32(power);             // 37 (+1)
        d += H("02FF01") + LE(powerUps, 2);                  // 43 (+2)
        d += H("01FD17") + char(errorFlags);                 // 48 (+2)
        d += H("047F") + tk::TypeF(lastPowerUp);                 // 52 (+2)
    } else {
        // Only the energy VIF depends on big here, so later records in the short telegram shift by
        // one at most.
        d += H("446D") + tk::TypeF(dueStamp);                    // 19
        d += char(0x44) + energyVif + S32(dueEnergy);        // 25
        d += H("44ED7E") + tk::TypeF(nextDue);                   // 31 (+1)
        d += char(0x0F);                                     // 38 (+1)
        d += char(type);                                     // 39 (+1)
    }
    return d;
}

bool U1213Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci == 0x54) {
        // Same freeze as the U118x, with a single energy value.
        dueEnergy = energy;
        dueStamp = clock.now();
        ++freezes;
        return true;
    }
    if (ci != 0x51)
        return Device::applyData(ci, data);
    for (const tk::Rec &r : tk::Walk(data)) {
        // Records that ApplyCommon handles are not tested again for the telegram selection.
        if (ApplyCommon(*this, clock, &nextDue, r, {0x44, 0xED, 0x7E}))
            continue;
        // Only the header decides here; the data of an 08 7E or 48 7E record plays no part.
        if (r.is({0x08, 0x7E}))
            longTelegram = true;
        else if (r.is({0x48, 0x7E}))
            longTelegram = false;
    }
    return true;
}

bool U1213Device::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("time")) {
        if (!clock.configure(value))
            return Fail(error, key, value, QStringLiteral("must be yyyy-MM-ddThh:mm (years 2000..2099)"));
    } else if (key == QLatin1String("telegram")) {
        if (value != QLatin1String("long") && value != QLatin1String("short"))
            return Fail(error, key, value, QStringLiteral("must be long or short"));
        // The check above lets only "long" or "short" reach this line.
        longTelegram = value == QLatin1String("long");
    } else if (key == QLatin1String("big")) {
        if (!ParseNumber(value, 1, &v))
            return Fail(error, key, value, QStringLiteral("must be 0 or 1"));
        // ParseNumber is bounded at 1, so only 0 or 1 arrive here.
        big = v != 0;
    } else if (key == QLatin1String("type")) {
        if (!ParseNumber(value, 255, &v))
            return Fail(error, key, value, QStringLiteral("must be 0..255"));
        type = uint8_t(v);
    } else {
        return Device::configure(key, value, error);
    }
    return true;
}

} // namespace sim
