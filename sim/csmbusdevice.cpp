/*
 * Simulates the CS/M-Bus converter by building its whole answer itself instead of using the base
 * fixed header and records, and by taking its settings from SND_UD writes and configure keys.
 * answerUD2 frames userData. userData lays out the header, the reading, the last-readout time, the
 * fabrication number and the converter block, and recomputes statusByte and minutesSinceReadout on
 * each call. readMeter is the only step that copies meterRegister into reading and stamps
 * lastReadout, and both learn (CI 0xB6) and read-now (CI 0xB1) go through it. Time comes from
 * now(), so setting fixedNow freezes the age that the answer reports.
 */
#include "sim/csmbusdevice.h"

#include "sim/telegramkit.h"

#include <algorithm>

namespace sim {

using tk::Put;

CsMbusDevice::CsMbusDevice()
{
    setManufacturer(QStringLiteral("KBR"));
    version = 0x90;
    medium = 0x04;              // heat (outlet)
    address = 60;
    id = 0x46000001u;
    fabNo = 0x21070815u;
    baudIndex = 0;              // 300 bit/s, the IEC 62056-21 sign-on rate
    reading = 0x00012345u;
    meterRegister = 0x00012350u;
    meterId = 0x87654321u;
    // Starting seven minutes back makes a fresh device report an age of 7 in byte A[42].
    lastReadout = QDateTime::currentDateTime().addSecs(-7 * 60);
}

QDateTime CsMbusDevice::now() const
{
    // With fixedNow valid, every age and readout stamp is computed against that instant instead of
    // the wall clock.
    return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime();
}

uint8_t CsMbusDevice::statusByte() const
{
    // Only bits 1..3 of the configured status survive; the other bits come from the flags. For
    // example, status=0xFF with readError and busy set gives 0x0E | 0x10 | 0x01 = 0x1F.
    uint8_t st = status & 0x0E;
    if (writeProtected)
        st |= 0x80;
    if (eepromError)
        st |= 0x40;
    if (loopError)
        st |= 0x20;
    if (readError)
        st |= 0x10;
    if (busy)
        st |= 0x01;
    return st;
}

uint8_t CsMbusDevice::minutesSinceReadout() const
{
    // Integer division truncates, so 119 seconds counts as 1 minute. A lastReadout in the future
    // gives a negative value, clamped to 0, and 300 minutes is clamped to 255.
    const qint64 minutes = lastReadout.secsTo(now()) / 60;
    return uint8_t(std::clamp<qint64>(minutes, 0, 255));
}

QByteArray CsMbusDevice::userData()
{
    // Unit bytes 0x80..0x97 force the VIF to the unit index 0x00..0x17. For example, 0x85 gives
    // VIF 0x05. Every other value, including 0x00 and 0x98..0xFF, reports kAutomaticVif.
    const bool forced = unitByte >= 0x80 && unitByte < 0x98;
    QByteArray u;
    // The body starts with C 0x08, A and CI 0x72, because Frame adds only the start bytes, the
    // lengths, the checksum and the stop byte. The header is written inline so that the status
    // comes from statusByte(), not from the raw status.
    Put(u, {0x08, address, 0x72});
    u += LE(id, 4);
    Put(u, {manufacturer & 0xFF, manufacturer >> 8, version, medium, accessNo, statusByte(),
            signature & 0xFF, signature >> 8});
    // A[19]: the CS meter's register
    Put(u, {0x0C, forced ? unitByte & 0x7F : kAutomaticVif});
    u += LE(reading, 4);
    // A[25]: time of the last readout
    Put(u, {0x04, 0x6D});
    u += tk::TypeF(lastReadout);
    // A[31]: fabrication number
    Put(u, {0x0C, 0x78});
    u += LE(fabNo, 4);
    // A[37]: converter settings
    Put(u, {0x0F, 0x00, baudIndex, timeout, interval, minutesSinceReadout(), 0x00, unitByte});
    return u;
}

QByteArray CsMbusDevice::answerUD2()
{
    // Frame, not LongFrame, because userData already holds C, A and CI.
    return Frame(userData());
}

bool CsMbusDevice::readMeter()
{
    // Without a CS meter only the error flag changes; reading and lastReadout keep their old
    // values.
    if (!meterId) {
        readError = true;
        return false;
    }
    readError = false;
    reading = meterRegister;
    lastReadout = now();
    return true;
}

bool CsMbusDevice::applyData(uint8_t ci, const QByteArray &data)
{
    // The learn count rises even when the readout fails, and id is replaced only after a
    // successful readout; the request is acknowledged either way.
    if (ci == 0xB6) {
        ++learnCount;
        if (readMeter())
            id = *meterId;
        return true;
    }
    if (ci == 0xB1) {
        static const QByteArray kSignOn = QByteArray::fromHex("0F002F3F210D0A");
        // Only this exact data triggers a readout; any other CI 0xB1 data is still acknowledged
        // but does nothing.
        if (data == kSignOn) {
            ++readNowCount;
            readMeter();
        }
        return true;
    }
    // Other CIs get the base handling. CI 0x51 is handled here, and under write protection it is
    // acknowledged with nothing changed.
    if (ci != 0x51)
        return Device::applyData(ci, data);
    if (writeProtected)
        return true;

    // Records are applied in order, so a later record for the same field overrides an earlier one;
    // unrecognised DIF/VIF pairs are passed over.
    for (const tk::Rec &r : tk::Walk(data)) {
        if (r.special() || (r.dif & 0x80))
            break;   // nothing of the converter's own follows
        const uint8_t dif = r.dif, vif = r.vif;
        const QByteArray &vifes = r.vifes;
        const QByteArray &v = r.data;
        if (dif == 0x01 && vif == 0x7A) {
            address = uint8_t(v[0]);
        } else if (dif == 0x0C && vif == 0x79) {
            // The four data bytes are read back little-endian, so the BCD digits stay packed the
            // same way as in id.
            id = uint32_t(tk::FromLE(v));
        } else if (dif == 0x0C && vif == 0x78) {
            fabNo = uint32_t(tk::FromLE(v));
        } else if (dif == 0x01 && vif == 0xFD && vifes == QByteArray(1, char(0x09))) {
            medium = uint8_t(v[0]);
        } else if (dif == 0x04 && vif == 0x7F) {
            baudIndex = uint8_t(v[0]);
            timeout = uint8_t(v[1]);
            interval = uint8_t(v[2]);
            unitByte = uint8_t(v[3]);
        }
    }
    return true;
}

bool CsMbusDevice::configure(const QString &key, const QString &value, QString *error)
{
    // Fills *error, when given, and returns false, so each rejected value leaves its field
    // unchanged.
    const auto bad = [&]() {
        if (error)
            *error = QStringLiteral("csmbus: bad value \"%1\" for %2").arg(value, key);
        return false;
    };
    uint64_t n = 0;
    uint32_t packed = 0;
    if (key == QLatin1String("fab") || key == QLatin1String("reading") || key == QLatin1String("meter")) {
        // The ternary below selects the target field by reference, so one parse serves all three
        // digit keys.
        if (!tk::DigitsToBcd(value, &packed))
            return bad();
        (key == QLatin1String("fab") ? fabNo : key == QLatin1String("reading") ? reading : meterRegister) = packed;
    } else if (key == QLatin1String("meterid")) {
        // A blank value disconnects the CS meter, so later learn and read-now requests set the
        // read error bit.
        if (value.trimmed().isEmpty()) {
            meterId.reset();
            return true;
        }
        if (!tk::DigitsToBcd(value, &packed))
            return bad();
        meterId = packed;
    } else if (key == QLatin1String("baudidx") || key == QLatin1String("timeout") || key == QLatin1String("interval")
               || key == QLatin1String("unit")) {
        // Accepts 0..255 in decimal or with a 0x prefix; the conditional picks which byte field
        // receives it.
        if (!ParseNumber(value, 255, &n))
            return bad();
        (key == QLatin1String("baudidx") ? baudIndex
         : key == QLatin1String("timeout") ? timeout
         : key == QLatin1String("interval") ? interval
                                             : unitByte) = uint8_t(n);
    } else if (key == QLatin1String("age")) {
        if (!ParseNumber(value, 100000, &n))
            return bad();
        // Moves lastReadout back n minutes from now(). With age=20 the answer shows 20; with
        // age=300 it shows 255, though the stored time stays exact.
        lastReadout = now().addSecs(-qint64(n) * 60);
    } else if (key == QLatin1String("protect") || key == QLatin1String("eeprom") || key == QLatin1String("loop")
               || key == QLatin1String("busy")) {
        // Only 0 or 1 is accepted for these flags.
        if (!ParseNumber(value, 1, &n))
            return bad();
        (key == QLatin1String("protect") ? writeProtected
         : key == QLatin1String("eeprom") ? eepromError
         : key == QLatin1String("loop")   ? loopError
                                           : busy) = n != 0;
    } else {
        // Keys not recognised here (address, id, fault, …) go to the base, which also reports
        // unknown keys.
        return Device::configure(key, value, error);
    }
    return true;
}

} // namespace sim
