#include "LkApplication.h"

#include "AppTitle.h"
#include "FontFaces.h"
#include "Icons.h"
#include "MessageBoxes.h"
#include "store/LkError.h"

#include <QIcon>

LkApplication::LkApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    describe();
    // The desktop entry the window belongs to (a Wayland compositor takes its icon from it).
    setDesktopFileName(QStringLiteral(LK_DESKTOP_ID));
    setWindowIcon(Icons::program());
    FontFaces::install();
    setQuitOnLastWindowClosed(false);
    // The menus belong in their windows, with their images beside the captions; asking the
    // session bus for a desktop's global menu would also hold up the first window.
    setAttribute(Qt::AA_DontUseNativeMenuBar);
}

void LkApplication::describe()
{
    setApplicationName(appTitle());
    setApplicationVersion(QStringLiteral(LK_VERSION));
}

bool LkApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const LkError& e) {
        MessageBoxes::error(e.message());
    } catch (const std::exception& e) {
        MessageBoxes::error(QString::fromUtf8(e.what()));
    }
    return false;
}
