// Builds every device page family into the shell's tab sheets.
#pragma once

class QObject;
class TShell;

// Called once by the main window after its forty tab sheets exist and before
// the settings are applied. The page objects are owned by `owner`.
void CreateAllPages(TShell &shell, QObject *owner);
