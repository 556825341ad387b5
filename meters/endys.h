// ENDYS analog input modules: AN (TabSheet28, controls ending in AN) and ANI
// (TabSheet29, ending in ANI; with a counter and, in its extended telegram,
// a load profile).
#pragma once

#include "pages/pagetable.h"

TRows DecodeEndysAn(const AnswerView &a, const TLinkHeader &h);
TRows DecodeEndysAni(const AnswerView &a, const TLinkHeader &h);
// The load-profile lines of an extended ANI telegram (L = 0x73), else none.
QStringList EndysLoadProfile(const AnswerView &a);

class TEndysPage : public TTablePage {
    Q_OBJECT
public:
    TEndysPage(TShell &shell, QObject *owner, bool ani);
    bool WriteProtect();
    bool SetMode();
    TPayload BuildWrite();
    void Decode();

private:
    // The rows, then for an extended ANI telegram its load profile and the
    // question whether to switch the device to the standard telegram.
    void Show(const TRows &rows);
    bool m_ani;
};
