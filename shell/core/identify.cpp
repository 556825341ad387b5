/*
 * Identifies a device from its header fields using the device kinds' rows. Two lists are built
 * from those rows once each, on first use: the flattened identification table and every rule
 * sorted by its order. IdentifyDevice runs the table search first and then walks the sorted rules.
 * A FillIn rule is only tried while no number is known; an Overrides rule is always tried and
 * replaces the number when it applies.
 */
#include "shell/core/identify.h"

#include "shell/core/devicekinds.h"

#include <algorithm>

bool TIdentHeader::isOneOf(std::initializer_list<const char *> ms) const
{
    return std::any_of(ms.begin(), ms.end(), [this](const char *m) { return is(m); });
}

bool TIdentHeader::lOneOf(std::initializer_list<uint8_t> ls) const
{
    return std::find(ls.begin(), ls.end(), l) != ls.end();
}

const QList<TIdentEntry> &IdentificationTable()
{
    // Built on the first call and kept. Entries come in DeviceKinds order, so when several entries
    // match, the row listed first wins in IdentifyByTable.
    static const QList<TIdentEntry> table = [] {
        QList<TIdentEntry> t;
        for (const TDeviceKind &k : DeviceKinds())
            for (const TIdentKey &e : k.table)
                t.append({uint16_t(k.number), e.manufacturer, e.version, e.length, e.name});
        return t;
    }();
    return table;
}

int IdentifyByTable(const QString &manuf, uint8_t version, uint8_t lField)
{
    // For "KBR" an entry matches on manufacturer and version nibble alone, whatever the L field.
    const bool ignoreLength = manuf == QLatin1String("KBR");
    for (const TIdentEntry &e : IdentificationTable()) {
        if (manuf != QLatin1String(e.manufacturer))
            continue;
        // Only the high nibbles are compared: versions 0x15 and 0x1F both give 1 and match an
        // entry with 0x10, while 0x25 does not.
        if ((e.version >> 4) != (version >> 4))
            continue;
        if (!ignoreLength && e.length != lField)
            continue;
        return e.number;
    }
    return 0;
}

namespace {

struct TOrderedRule {
    int order;
    int number;
    TIdentRule rule;
};

// Every kind's rules in the identification order.
const QList<TOrderedRule> &OrderedRules()
{
    static const QList<TOrderedRule> rules = [] {
        QList<TOrderedRule> r;
        for (const TDeviceKind &k : DeviceKinds())
            for (const TIdentRule &rule : k.rules)
                r.append({rule.order, k.number, rule});
        // stable_sort keeps rules of equal order in row order. Because an applying rule overwrites
        // n, the last applicable rule in this sequence decides the result.
        std::stable_sort(r.begin(), r.end(), [](const TOrderedRule &a, const TOrderedRule &b) { return a.order < b.order; });
        return r;
    }();
    return rules;
}

} // namespace

int IdentifyDevice(const QString &manuf, uint8_t version, uint8_t lField)
{
    int n = IdentifyByTable(manuf, version, lField);
    const TIdentHeader h{manuf, version, lField};
    for (const TOrderedRule &r : OrderedRules()) {
        // Once n is non-zero, whether from the table or from an earlier rule in this loop, later
        // FillIn rules are skipped.
        if (r.rule.effect == TIdentRule::FillIn && n != 0)
            continue;
        if (r.rule.applies(h))
            n = r.number;
    }
    return n;
}
