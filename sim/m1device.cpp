#include "sim/m1device.h"

namespace sim {

namespace {

int dataLength(uint8_t dif)
{
    static const int len[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    return len[dif & 0x0F];
}

uint64_t le(const QByteArray &b)
{
    uint64_t v = 0;
    for (int i = int(b.size()) - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[i]);
    return v;
}

} // namespace

M1Device::M1Device()
{
    setManufacturer(QStringLiteral("KBR"));
    version = 0x07;
    medium = 0x07;  // water
    id = 0x11000001;
    address = 40;
}

QByteArray M1Device::answerUD2()
{
    uint8_t st = status & uint8_t(~0x8C);
    if (writeProtected)
        st |= 0x80;
    if (permanentError)
        st |= 0x08;
    if (eepromError)
        st |= 0x04;
    QByteArray h;
    h += LE(id, 4);
    h += LE(manufacturer, 2);
    h += char(version);
    h += char(medium);
    h += char(accessNo);
    h += char(st);
    h += LE(signature, 2);
    // A[19]: the counter, 48-bit binary
    QByteArray r;
    r += char(0x06);
    r += char(vif);
    r += LE(counter, 6);
    if (newLayout()) {
        // A[27]: multiplier and divider
        r += char(0x0F);
        r += char(0x01);
        r += char(multiplier);
        r += char(divider);
    } else {
        // A[27]: the multiplier as a 16-bit record with VIFE 0x28
        r += char(0x02);
        r += char(vif | 0x80);
        r += char(0x28);
        r += LE(multiplier, 2);
    }
    return LongFrame(0x08, address, 0x72, h + r);
}

bool M1Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    if (data == QByteArray::fromHex("0f55")) {
        writeProtected = true;
        return true;
    }
    const auto at = [&](int i) { return uint8_t(data[i]); };
    const int n = int(data.size());
    int pos = 0;
    while (pos < n) {
        const uint8_t dif = at(pos++);
        if (dif == 0x0F) {
            // 0F 01 multiplier divider
            const QByteArray m = data.mid(pos);
            if (m.size() >= 3 && uint8_t(m[0]) == 0x01 && !writeProtected && newLayout()) {
                multiplier = uint8_t(m[1]);
                divider = uint8_t(m[2]);
            }
            break;
        }
        uint8_t last = dif;
        while ((last & 0x80) && pos < n)
            last = at(pos++);
        if (pos >= n)
            break;
        const uint8_t v0 = at(pos++);
        uint8_t vife = 0;
        last = v0;
        bool hasVife = false;
        while ((last & 0x80) && pos < n) {
            last = at(pos++);
            if (!hasVife)
                vife = last;
            hasVife = true;
        }
        const int len = dataLength(dif);
        if (len < 0 || pos + len > n)
            break;
        const QByteArray v = data.mid(pos, len);
        pos += len;
        const uint8_t plain = v0 & 0x7F;
        if (dif == 0x01 && plain == 0x7A) {
            if (uint8_t(v[0]) <= 250)
                address = uint8_t(v[0]);
        } else if (dif == 0x07 && plain == 0x79) {
            id = uint32_t(le(v.left(4)));
            if (uint8_t(v[7]) != 0xFF)
                medium = uint8_t(v[7]);
        } else if (dif == 0x06 && !(v0 & 0x80)) {
            if (!writeProtected) {
                counter = le(v);
                vif = plain;
            }
        } else if (dif == 0x02 && hasVife && vife == 0x28) {
            if (!writeProtected && !newLayout())
                multiplier = uint8_t(v[0]);
        }
    }
    return true;
}

bool M1Device::configure(const QString &key, const QString &value, QString *error)
{
    const auto bad = [&]() {
        if (error)
            *error = QStringLiteral("m1: bad value \"%1\" for %2").arg(value, key);
        return false;
    };
    uint64_t n = 0;
    if (key == QLatin1String("counter")) {
        if (!ParseNumber(value, (uint64_t(1) << 48) - 1, &n))
            return bad();
        counter = n;
        return true;
    }
    if (key == QLatin1String("mult") || key == QLatin1String("div") || key == QLatin1String("unit")) {
        if (!ParseNumber(value, key == QLatin1String("unit") ? 0x7F : 255, &n))
            return bad();
        if (key == QLatin1String("mult"))
            multiplier = uint8_t(n);
        else if (key == QLatin1String("div"))
            divider = uint8_t(n);
        else
            vif = uint8_t(n);
        return true;
    }
    if (key == QLatin1String("protect") || key == QLatin1String("permanent") || key == QLatin1String("eeprom")) {
        if (!ParseNumber(value, 1, &n))
            return bad();
        (key == QLatin1String("protect") ? writeProtected
         : key == QLatin1String("permanent") ? permanentError
                                              : eepromError) = n != 0;
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
