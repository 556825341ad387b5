// Readouts that fail on purpose, for testing a poller's error handling:
// a device configured with fail=PATTERN[:FAULT] numbers its readouts and
// fails those whose place in the repeating PATTERN holds a 1.
//
//   fail=01            every other readout fails (the 2nd, 4th, ...), silently
//   fail=0011:checksum the 3rd and 4th of every four fail with a wrong checksum
//
// A readout starts with SND_NKE reaching the device or with its selection by
// secondary address; every answer until the next start is then put through
// FAULT (default silence: no answer at all). Long-frame faults (checksum,
// stop, length, start, truncated) leave the 0xE5 acknowledgements alone.
#pragma once

#include "sim/device.h"

#include <QString>

namespace sim {

struct FailPattern {
    QString pattern;              // digits 0/1; empty: never fails
    Fault fault = Fault::Silence; // what a failing readout's answers get
    int readouts = 0;             // readouts started so far
    bool failing = false;         // the current readout fails

    // "01", "0011:checksum"; false with a message on a bad text.
    bool parse(const QString &text, QString *error);
    // A new readout starts (SND_NKE or selection).
    void startReadout();
};

} // namespace sim
