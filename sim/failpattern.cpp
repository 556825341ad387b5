/*
 * parse() checks the text and stores the digit pattern and fault, then restarts the count.
 * startReadout(), called at each readout start, picks the digit for that readout and sets failing
 * until the next call.
 */
#include "sim/failpattern.h"

namespace sim {

bool FailPattern::parse(const QString &text, QString *error)
{
    QString digits = text;
    // Without a ':' suffix a failing readout is silent.
    Fault f = Fault::Silence;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        digits = text.left(colon);
        // None is refused as a suffix, since a failing readout must change its answers somehow.
        if (!FaultFromName(text.mid(colon + 1), &f) || f == Fault::None) {
            if (error)
                *error = QStringLiteral("unknown fault after ':' (known: %1)").arg(FaultNames().join(QLatin1String(", ")));
            return false;
        }
    }
    // The pattern must be 1 to 64 characters, each of them 0 or 1; anything else rejects the whole
    // text.
    bool ok = !digits.isEmpty() && digits.size() <= 64;
    for (QChar c : digits)
        ok = ok && (c == QLatin1Char('0') || c == QLatin1Char('1'));
    if (!ok) {
        if (error)
            *error = QStringLiteral("the pattern must be 1 to 64 digits 0 or 1 (1: that readout fails)");
        return false;
    }
    pattern = digits;
    fault = f;
    // Counting restarts, so a newly parsed pattern always begins at its first digit.
    readouts = 0;
    failing = false;
    return true;
}

void FailPattern::startReadout()
{
    // With no pattern, readouts are not counted and failing keeps its value.
    if (pattern.isEmpty())
        return;
    // The digit is chosen by readouts modulo the length. With "0011", readouts 0 and 1 pass, 2 and
    // 3 fail, and readout 4 wraps to the first digit.
    failing = pattern.at(readouts % pattern.size()) == QLatin1Char('1');
    ++readouts;
}

} // namespace sim
