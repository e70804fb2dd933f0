// Start-up: the time from starting the program to its opening screen on the screen, and from
// entry (a click on the hot spot) to the first page in the main window, beside a bare Qt window
// in a program linked against the same libraries, in the same run. Each copy is a process of its
// own (this program started again with --child), timed from its start by this one. Run it in a
// desktop session or under xvfb-run; it brings a session bus of its own where there is none.
#include "DemoCourse.h"
#include "app/FileDialogs.h"
#include "app/Globals.h"
#include "app/LkApplication.h"
#include "app/MessageBoxes.h"
#include "app/Startup.h"
#include "app/TForm6.h"
#include "pages/CourseScheme.h"
#include "viewer/TForm1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

const int runs = 5;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Calls `then` once after the first paint of a widget of `window`.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget* window, std::function<void()> then) : m_window(window), m_then(then)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window && m_then) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, qApp, std::exchange(m_then, nullptr));
        }
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_then;
};

// The program as it starts: the nine objects, the opening screen; entry once it has faded in
// (3 s); the main window's first page.
int childProgram(int argc, char** argv)
{
    CourseScheme::registerScheme();
    LkApplication app(argc, argv);
    MessageBoxes::startRecording();
    Startup::createAll();
    auto* view = Form1->findChild<QWebEngineView*>(QStringLiteral("WebBrowser1"));
    bool pageLoaded = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { pageLoaded = true; });
    QElapsedTimer sinceEntry;
    FirstPaint opening(Form6, [&] {
        say("opening");
        // The student types while the screen fades in, then enters.
        QTimer::singleShot(3000, [&] {
            sinceEntry.start();
            Form6->Image2Click();
            auto* poll = new QTimer(qApp);
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                if (Form1->isVisible() && pageLoaded) {
                    poll->stop();
                    std::printf("page %.1f\n", double(sinceEntry.nsecsElapsed()) / 1e6);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                }
            });
            poll->start(5);
        });
    });
    Form6->show();
    const int status = QCoreApplication::exec();
    Startup::destroyAll();
    return status;
}

// A bare window; at "entry" a bare web view loading the title page from disk.
int childBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(712, 390);
    QWebEngineView* view = nullptr;
    QElapsedTimer sinceEntry;
    FirstPaint opening(&window, [&] {
        say("opening");
        QTimer::singleShot(3000, [&] {
            sinceEntry.start();
            view = new QWebEngineView();
            view->resize(993, 716);
            QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) {
                std::printf("page %.1f\n", double(sinceEntry.nsecsElapsed()) / 1e6);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
            view->setUrl(QUrl::fromLocalFile(QDir::current().filePath(QStringLiteral("zas.mht"))));
            view->show();
        });
    });
    window.show();
    const int status = QCoreApplication::exec();
    delete view;
    return status;
}

struct Times
{
    double opening = 0;
    double page = 0;
};

Times runChild(const QString& mode, const QString& course)
{
    QProcess child;
    child.setWorkingDirectory(course);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    Times times;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line == "opening")
                times.opening = double(timer.nsecsElapsed()) / 1e6;
            else if (line.startsWith("page "))
                times.page = line.mid(5).toDouble();
        }
    });
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    if (!child.waitForFinished(120000))
        qFatal("the %s copy did not end", qPrintable(mode));
    QCoreApplication::processEvents();
    // A copy that could not show its window has no figures: none are printed for it.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || times.opening <= 0 ||
        times.page <= 0)
        qFatal("the %s copy failed (exit code %d)", qPrintable(mode), child.exitCode());
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return qstrcmp(argv[2], "bare") == 0 ? childBare(argc, argv) : childProgram(argc, argv);

    QCoreApplication app(argc, argv);
    // A desktop session always has a session bus, which the accessibility bridge of any window
    // with item views connects to; without one, the bus library would try to launch one for
    // each copy, a cost no school desktop has. A bus of the run's own stands in for it.
    QProcess bus;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
        if (bus.waitForReadyRead(10000))
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
        else
            std::printf("no session bus (dbus-daemon did not start): copies run without one\n");
    }
    DemoCourse course;
    if (!course.make())
        qFatal("cannot copy the demo course");
    std::vector<double> programOpening, programPage, bareOpening, barePage;
    runChild(QStringLiteral("bare"), course.dir.path()); // the libraries into the page cache
    for (int i = 0; i < runs; ++i) {
        const Times bare = runChild(QStringLiteral("bare"), course.dir.path());
        const Times program = runChild(QStringLiteral("program"), course.dir.path());
        bareOpening.push_back(bare.opening);
        barePage.push_back(bare.page);
        programOpening.push_back(program.opening);
        programPage.push_back(program.page);
    }
    const double bare = median(bareOpening);
    const double opening = median(programOpening);
    std::printf("Start-up, median of %d runs (each a process of its own)\n", runs);
    std::printf("bare Qt window, start to window painted: %.1f ms\n", bare);
    std::printf("%s\n",
                qPrintable(benchLine(
                    QStringLiteral("start to opening screen"), opening, QStringLiteral("ms"),
                    QStringLiteral("<= %1 ms, 1.3 x bare").arg(1.3 * bare, 0, 'f', 1),
                    opening <= 1.3 * bare)));
    std::printf("bare web view, entry to its page loaded (engine start included): %.1f ms\n",
                median(barePage));
    const double page = median(programPage);
    // The fade-out takes 22 steps of 100 ms by design; the page is to be ready when it ends.
    std::printf("%s\n", qPrintable(benchLine(
                            QStringLiteral("entry to first page (2.2 s fade-out included)"), page,
                            QStringLiteral("ms"), QStringLiteral("<= 2500 ms"), page <= 2500)));
    bus.kill();
    bus.waitForFinished();
    return 0;
}
