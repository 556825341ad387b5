#include "link/guard.h"

#include "link/vacomm.h"

#include <QtGlobal>

namespace {
TExceptionReporter &reporter()
{
    static TExceptionReporter r;
    return r;
}

void report(const QString &message)
{
    // A copy: the reporter may install another one while it runs.
    const TExceptionReporter r = reporter();
    if (r)
        r(message);
    else
        qCritical("Exception: %s", qUtf8Printable(message));
}
} // namespace

TExceptionReporter SetExceptionReporter(TExceptionReporter r)
{
    TExceptionReporter old = std::move(reporter());
    reporter() = std::move(r);
    return old;
}

QString ExceptionMessage(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const EVaCommError &v) {
        return v.message();
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown exception");
}

void ReportExceptionMessage(const QString &message)
{
    report(message);
}

bool GuardedCall(const std::function<void()> &handler)
{
    QString message;
    try {
        if (handler)
            handler();
        return true;
    } catch (...) {
        message = ExceptionMessage(std::current_exception());
    }
    // Reported after the catch block: the reporter shows a message box, whose
    // event loop may run other handlers.
    report(message);
    return false;
}
