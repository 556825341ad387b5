/*
 * Implements TConnect's shared helpers on top of the shell and its link, plus two ready-made
 * connect steps. Every accessor reads the link's current answer, so its value comes from the last
 * request that ran. Select replaces that answer. ConnectShowAndDecode handles a single-tab kind.
 * ConnectTwoPorts decodes the answering port and, only at address 254, selects and decodes the
 * other port.
 */
#include "pages/connectstep.h"

#include "codec/codecs.h"
#include "link/mb_sio.h"
#include "ui/shell.h"

TMB_Sio &TConnect::sio() { return shell().Sio(); }
uint8_t TConnect::address() { return shell().CurrentAddress(); }
bool TConnect::at254() { return address() == 254; }
uint8_t TConnect::L() { return sio().Answer[1]; }
uint8_t TConnect::version() { return sio().Version; }

QString TConnect::TypeText() { return kind().type(version()); }

void TConnect::Identity() { Identity(TypeText()); }

void TConnect::Identity(const QString &type)
{
    shell().ShowHeader();
    shell().SetTypeText(type);
}

void TConnect::ShowFront(int tab) { shell().ShowTab(tab, true); }
void TConnect::Show(int tab) { shell().ShowTab(tab, false); }
void TConnect::Decode(int tab) { shell().Decode(tab); }

bool TConnect::Select(const QByteArray &data)
{
    const uint8_t a = address();
    // The && short-circuits: if the SND_UD fails, REQ_UD2 is never sent and the result is false.
    return Further([&] { sio().SndUD(a, 0x51, data); }) && Further([&] { sio().ReqUD2(a); });
}

bool TConnect::ReadAgain(const std::function<void()> &read, const std::function<bool(uint8_t l)> &accepted,
                         const std::function<void()> &decode)
{
    shell().WaitMs(1000);
    // Resetting to Ok first keeps a status left by earlier requests from making this read look
    // failed.
    sio().SetStatus(LinkStatus::Ok);
    read();
    if (sio().Status() != LinkStatus::Ok)
        return false;
    // An answer of one byte or less counts as got through but is not decoded.
    if (sio().AnswerLen > 1 && accepted(sio().Answer[1]))
        decode();
    return true;
}

TConnectResult ConnectShowAndDecode(TConnect &c)
{
    const int tab = c.kind().tabs.value(0);
    c.ShowFront(tab);
    c.Identity();
    c.Decode(tab);
    return TConnectResult::Done;
}

bool ConnectTwoPorts(TConnect &c, int firstTab, const QString &captionStem)
{
    TMB_Sio &s = c.sio();
    // Example: Answer[L] = 0x03 gives p = 1, so tab firstTab + 1 gets the caption stem + "2", and
    // port q = 0 is selected next.
    const int p = s.Answer[s.Answer[1]] & 1;
    c.shell().SetTabCaption(firstTab + p, captionStem + QString::number(p + 1));
    c.ShowFront(firstTab + p);
    c.Decode(firstTab + p);
    if (!c.at254())
        return true;
    const int q = 1 - p;
    if (!c.Select(PortSelect(uint8_t(q))))
        return false;
    c.Show(firstTab + q);
    c.shell().SetTabCaption(firstTab + q, captionStem + QString::number(q + 1));
    c.Decode(firstTab + q);
    return true;
}
