/*
 * Turns each link status into three texts: two longer ones and a short lower-case phrase. Some
 * statuses append the same driver power-management note, and any status without a case of its own
 * falls to a generic set that names its code.
 */
#include "link/linkstatus.h"

namespace {
// Appended to the second text of the parity, framing and no-answer statuses.
const char kDovrin[] =
    "In case of using a Dovrin please deactivate the option \"Allow the computer to turn off this device to "
    "save power\" in the sheet \"Power Management\" of the driver for \"Silicon Labs CP210x\" in the device "
    "manager.";
}

LinkStatusTexts LinkStatusText(LinkStatus status)
{
    const QString dovrin = QString::fromLatin1(kDovrin);
    switch (status) {
    case LinkStatus::Ok:
        // Ok and Stopped leave the first two texts empty and carry only the third.
        return {{}, {}, QStringLiteral("success")};
    case LinkStatus::Stopped:
        return {{}, {}, QStringLiteral("stopped")};
    case LinkStatus::StopByte:
        return {QStringLiteral("Error in stopsign"), QStringLiteral("Wrong stop character in M-Bus telegram!"),
                QStringLiteral("the last byte of the answer is not the stop byte 16")};
    case LinkStatus::Checksum:
        return {QStringLiteral("Checksum error"), QStringLiteral("Checksum error in M-Bus telegram!"),
                QStringLiteral("checksum error in the answer")};
    case LinkStatus::StartByte:
        return {QStringLiteral("Startsign error"), QStringLiteral("Wrong second M-Bus start character!"),
                QStringLiteral("the fourth byte of the answer is not the start byte 68")};
    case LinkStatus::Length:
        return {QStringLiteral("Length error"), QStringLiteral("Wrong M-Bus telegram length!"),
                QStringLiteral("the two length bytes of the answer differ")};
    case LinkStatus::PartialAnswer:
        return {QStringLiteral("Other COM errror"), QStringLiteral("Other COM error occured!"),
                QStringLiteral("time-out after stray or partial bytes")};
    case LinkStatus::LineError:
        // LineError and Break share their first two texts and differ only in the third.
        return {QStringLiteral("Break signal"), QStringLiteral("Break signal during data reception!"),
                QStringLiteral("line error (overrun)")};
    case LinkStatus::Break:
        return {QStringLiteral("Break signal"), QStringLiteral("Break signal during data reception!"),
                QStringLiteral("break on the line")};
    case LinkStatus::Parity:
        // The \r\n sequences break the second text into lines ahead of the appended note.
        return {QStringLiteral("Read error"),
                QStringLiteral("Parity error in received data!\r\nCollision of several devices?\t\r\n") + dovrin,
                QStringLiteral("parity error (collision of several devices?)")};
    case LinkStatus::Framing:
        return {QStringLiteral("Read error"),
                QStringLiteral("Frame error (stop bit) in data reception!\r\nCollision of several devices?\r\n")
                    + dovrin,
                QStringLiteral("framing error (collision of several devices?)")};
    case LinkStatus::WriteRefused:
        return {QStringLiteral("Write error"), QStringLiteral("Error while writing to COM port!"),
                QStringLiteral("the port refused the write")};
    case LinkStatus::NoAnswer:
        return {QStringLiteral("Break signal"),
                QStringLiteral("No response from device.\r\nPlease check M-Bus wiring, COM port,\r\nbaudrate and "
                               "M-Bus address!\r\n")
                    + dovrin,
                QStringLiteral("no answer")};
    case LinkStatus::Refused:
        // Refused shares its first two texts with the generic fallback below.
        return {QStringLiteral("Aborting"), QStringLiteral("Communication error!"),
                QStringLiteral("another request is still waiting")};
    // Pending has no texts of its own. Like any value outside the switch, it falls to the generic
    // texts, whose third names Code(status).
    case LinkStatus::Pending:
        break;
    }
    return {QStringLiteral("Aborting"), QStringLiteral("Communication error!"),
            QStringLiteral("link status %1").arg(Code(status))};
}
