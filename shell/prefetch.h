// Start-up work that does not need the window is done on other threads while
// the application object and the main window are being made: the font
// configuration (fontconfig reads its configuration and caches, the largest
// single piece of a start), the system's serial ports and the Info page's
// pictures. The window takes each where it used to read it itself. Without
// Start() (tests, other programs that make the window) each is read at once
// where it is asked for.
//
//   prefetch::Start();                       // first thing in main
//   QApplication app(argc, argv);
//   prefetch::StartPictures();               // image readers need the application
//   ... prefetch::WaitForFonts() ... prefetch::SystemPorts() ...
//   ... prefetch::Picture(":/pictures/info.jpg") ...
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace prefetch {

// Starts loading the font configuration, then reading the serial port list.
// From the program's main thread, before the application object.
void Start();
// Starts decoding the Info page's pictures (after the application object exists).
void StartPictures();

// Returns once the font configuration started by Start() is loaded (at once
// without Start()). Called before the first text is measured, so that Qt's
// font database finds it loaded instead of loading it a second time.
void WaitForFonts();
// The system's serial ports (device paths), as QSerialPortInfo lists them.
QStringList SystemPorts();
// A picture of the resources, decoded.
QImage Picture(const QString &resource);

} // namespace prefetch
