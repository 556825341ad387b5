// Event handlers that can reach the link run through GuardedCall. An exception
// that escapes them (EVaCommError from a port lost during a request, any other
// std::exception) must never unwind through Qt's signal or event code: it is
// caught at the handler's own boundary and handed to the reporter, which the
// main window sets to its HandleException ("Exception!" in the log, the
// message shown, the controls enabled again).
//
//     connect(button, &QPushButton::clicked, this, [this] { GuardedCall([this] { Read(); }); });
#pragma once

#include <QString>
#include <exception>
#include <functional>

using TExceptionReporter = std::function<void(const QString &message)>;

// Installs the reporter (an empty one restores the default, which only
// prints the message as a critical Qt message). Returns the one it replaced.
TExceptionReporter SetExceptionReporter(TExceptionReporter reporter);

// Runs the handler. Returns true when it ended normally, false when an
// exception escaped it and was reported.
bool GuardedCall(const std::function<void()> &handler);

// Hands a message to the reporter.
void ReportExceptionMessage(const QString &message);

// The text of an exception as the user sees it: the channel's message for
// EVaCommError, what() for other standard exceptions, "Unknown exception".
QString ExceptionMessage(std::exception_ptr e);
