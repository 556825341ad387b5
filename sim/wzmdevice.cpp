/*
 * Simulates a meter whose answer is a fixed list of records rebuilt from its fields on every
 * readout, followed by a counter of readouts. records() builds that list and advances the counter.
 * applyData takes address and ID writes plus two manufacturer commands from CI 0x51 data, and
 * other CIs go to Device. configure sets fields by key, checks each range, and passes unknown keys
 * to Device::configure.
 */
#include "sim/wzmdevice.h"

namespace sim {

WzmDevice::WzmDevice()
{
    setManufacturer(QStringLiteral("NZR"));
    address = 10;
    id = 0x10000001;
    version = 0x01;
    medium = 0x04;
}

QByteArray WzmDevice::records()
{
    // Status bit 6 is refreshed from manualId each time the records are built.
    status = uint8_t((status & ~0x40) | (manualId ? 0x40 : 0));
    tk::Telegram t;
    t.rec({0x0C, 0x06}, BCD(energy, 4));
    t.rec({0x0B, 0x14}, BCD(volume, 3));
    t.rec({0x02, 0x5E}, LE(uint16_t(returnTemp), 2));
    t.rec({0x02, 0x5A}, LE(uint16_t(flowTemp), 2));
    t.rec({0x02, 0x61}, LE(uint16_t(difference), 2));
    t.rec({0x0B, 0x2D}, BCD(power, 3));
    t.rec({0x03, 0x3C}, LE(flow, 3));
    t.rec({0x4C, 0x06}, BCD(dueEnergy, 4));
    t.rec({0x0C, 0x78}, BCD(fabNo, 4));
    t.raw(tk::Bytes({0x0F, interval, readouts}));
    // The count is written before it is incremented, so the first answer shows the configured
    // value. It wraps from 255 to 0.
    readouts = uint8_t(readouts + 1);
    return t.bytes;
}

bool WzmDevice::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    for (const tk::Rec &r : tk::Walk(data)) {
        // Address records are applied and skipped. An ID record also sets manualId, which shows as
        // status bit 6 in later answers.
        if (tk::ApplyIdentity(*this, r, tk::Address)) {
            continue;
        } else if (tk::ApplyIdentity(*this, r, tk::Id)) {
            manualId = true;
        } else if (r.manufacturer()) {
            // Manufacturer data 01 11 takes the ID back from the fabrication number and clears
            // manualId; 02 n sets the interval reported in the answer.
            if (r.data == tk::Bytes({0x01, 0x11})) {
                id = uint32_t(tk::FromLE(BCD(fabNo, 4)));
                manualId = false;
            } else if (r.data.size() == 2 && uint8_t(r.data[0]) == 0x02) {
                interval = uint8_t(r.data[1]);
            }
        }
    }
    return true;
}

bool WzmDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    struct U { const char *key; uint64_t max; uint32_t *field; };
    const U unsignedKeys[] = {{"energy", 99999999, &energy}, {"volume", 999999, &volume},
                              {"power", 999999, &power},     {"flow", 0xFFFFFF, &flow},
                              {"dueenergy", 99999999, &dueEnergy}, {"fab", 99999999, &fabNo}};
    for (const U &u : unsignedKeys) {
        if (key == QLatin1String(u.key)) {
            if (!tk::Number(key, value, u.max, &v, error))
                return false;
            *u.field = uint32_t(v);
            return true;
        }
    }
    struct S { const char *key; int16_t *field; };
    const S signedKeys[] = {{"rtemp", &returnTemp}, {"ftemp", &flowTemp}, {"dtemp", &difference}};
    for (const S &s : signedKeys) {
        if (key == QLatin1String(s.key)) {
            bool ok = false;
            const int n = value.trimmed().toInt(&ok);
            if (!ok || n < -32768 || n > 32767) {
                if (error)
                    *error = QStringLiteral("%1=%2: must be -32768..32767").arg(key, value);
                return false;
            }
            *s.field = int16_t(n);
            return true;
        }
    }
    if (key == QLatin1String("interval") || key == QLatin1String("readouts")) {
        if (!tk::Number(key, value, 255, &v, error))
            return false;
        (key == QLatin1String("interval") ? interval : readouts) = uint8_t(v);
        return true;
    }
    if (key == QLatin1String("manualid"))
        return tk::Flag(key, value, &manualId, error);
    if (key == QLatin1String("errors")) {
        if (!tk::Number(key, value, 255, &v, error))
            return false;
        // Only bits 3..5 of the value reach the status, so errors=255 sets exactly those three
        // bits and leaves the others as they were.
        status = uint8_t((status & ~0x38) | (v & 0x38));
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
