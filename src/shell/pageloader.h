#pragma once
// Loading the web windows when they are first needed. The pages library
// carries the web engine, whose start-up is costly (its libraries, an OpenGL
// context for sharing with the pages' renderer); a program that shows only
// its list never pays for it.

#include <QString>

class PageHost;

/// The web windows' host. The first call loads the pages library from the
/// folder of the program's libraries; nullptr (after a warning, and
/// PagesLoadError() says why) when it cannot be loaded, and the next call
/// tries again. A process that links the pages library itself gets its host.
PageHost *WebPages();

/// Why the last WebPages() returned nullptr: the library's path and the
/// loader's message, on two lines.
QString PagesLoadError();

/// The host when the library is loaded, else nullptr; never loads it.
PageHost *LoadedWebPages();

/// Once the program is idle after start-up, loads the pages library and starts
/// the web engine (PageHost::Prepare), unless that has happened already or the
/// library is not there.
void PrepareWebPagesWhenIdle();

/// The file the pages library is loaded from.
QString PagesLibraryPath();
