/*
 * Splits SND_UD data into DIF/VIF records, stopping at manufacturer data. It also copies the
 * identity records (address, ID, manufacturer, version, medium) onto Device fields, and packs and
 * unpacks the type F and type G date formats.
 */
#include "sim/records.h"

#include "sim/device.h"

namespace sim {

namespace {
// Data length for each DIF low nibble. -1 marks 0x0D, whose length byte follows, and 0x0F, which
// the walker handles before the lookup.
int DataLength(uint8_t dif)
{
    static const int len[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    return len[dif & 0x0F];
}
} // namespace

// Byte 0 is least significant: data 01 02 03 04 gives 0x04030201. Bytes past the fourth are
// ignored, and empty data gives 0.
uint32_t Record::u32() const
{
    uint32_t v = 0;
    for (int i = std::min<int>(4, int(data.size())) - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(data[i]);
    return v;
}

QList<Record> WalkRecords(const QByteArray &data, QByteArray *manufacturerTail)
{
    QList<Record> out;
    int i = 0;
    const int n = int(data.size());
    // The first incomplete record ends the walk and is dropped; records already read are returned.
    while (i < n) {
        Record r;
        r.dif = uint8_t(data[i++]);
        if (r.dif == 0x2F)
            continue;
        // Any DIF whose low nibble is 0x0F ends the walk. The bytes after that DIF, not the DIF
        // itself, go to *manufacturerTail.
        if ((r.dif & 0x0F) == 0x0F) {
            if (manufacturerTail)
                *manufacturerTail = data.mid(i);
            break;
        }
        uint8_t last = r.dif;
        while ((last & 0x80) && i < n) {
            last = uint8_t(data[i++]);
            r.difes += char(last);
        }
        if (i >= n)
            break;
        r.vif = uint8_t(data[i++]);
        last = r.vif;
        while ((last & 0x80) && i < n) {
            last = uint8_t(data[i++]);
            r.vifes += char(last);
        }
        int len = DataLength(r.dif);
        // For a variable length, the next byte's low six bits give the length: 0x45 gives 5.
        if (len < 0) {
            if (i >= n)
                break;
            len = uint8_t(data[i++]) & 0x3F;
        }
        if (i + len > n)
            break;
        r.data = data.mid(i, len);
        i += len;
        out.append(r);
    }
    return out;
}

bool ApplyIdentityRecord(Device &d, const Record &r)
{
    // An address above 250 is still reported as handled but is not stored.
    if (r.is(0x01, 0x7A) && r.data.size() == 1) {
        if (uint8_t(r.data[0]) <= 250)
            d.address = uint8_t(r.data[0]);
        return true;
    }
    if (r.is(0x0C, 0x79) && r.data.size() == 4) {
        d.id = r.u32();
        return true;
    }
    // u32 reads only the first four of the eight bytes, which are the ID; bytes 4 and 5 form the
    // manufacturer, low byte first.
    if (r.is(0x07, 0x79) && r.data.size() == 8) {
        d.id = r.u32();
        const uint16_t man = uint16_t(uint8_t(r.data[4]) | (uint8_t(r.data[5]) << 8));
        if (man != 0xFFFF)
            d.manufacturer = man;
        if (uint8_t(r.data[6]) != 0xFF)
            d.version = uint8_t(r.data[6]);
        if (uint8_t(r.data[7]) != 0xFF)
            d.medium = uint8_t(r.data[7]);
        return true;
    }
    return false;
}

DateParts DecodeTypeG(const QByteArray &b)
{
    DateParts d;
    if (b.size() < 2)
        return d;
    const uint8_t b0 = uint8_t(b[0]), b1 = uint8_t(b[1]);
    d.day = b0 & 0x1F;
    d.month = b1 & 0x0F;
    // The year's low three bits sit in b0 bits 5-7 and its high four bits in b1 bits 4-7. For b0
    // 0x3F and b1 0x1C this gives day 31, month 12 and year 1 | 8 = 9.
    d.year = ((b0 >> 5) & 0x07) | ((b1 >> 4) << 3);
    return d;
}

DateParts DecodeTypeF(const QByteArray &b)
{
    if (b.size() < 4)
        return {};
    DateParts d = DecodeTypeG(b.mid(2, 2));
    d.minute = uint8_t(b[0]) & 0x3F;
    d.hour = uint8_t(b[1]) & 0x1F;
    return d;
}

// The inverse of DecodeTypeG. Fields are masked to their widths, so year keeps only 7 bits and
// values above 127 wrap.
QByteArray EncodeTypeG(const DateParts &d)
{
    QByteArray g;
    g += char((d.day & 0x1F) | ((d.year & 0x07) << 5));
    g += char((d.month & 0x0F) | (((d.year >> 3) & 0x0F) << 4));
    return g;
}

QByteArray EncodeTypeF(const DateParts &d)
{
    QByteArray f;
    f += char(d.minute & 0x3F);
    f += char(d.hour & 0x1F);
    return f + EncodeTypeG(d);
}

} // namespace sim
