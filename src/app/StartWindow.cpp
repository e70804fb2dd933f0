#include "StartWindow.h"

#include "AppTitle.h"
#include "CourseChooser.h"
#include "FileDialogs.h"
#include "Guard.h"
#include "Icons.h"
#include "MessageBoxes.h"
#include "RecentCourses.h"
#include "RecentCoursesModel.h"
#include "ui_StartWindow.h"

#include <QDir>
#include <QIcon>
#include <QScopeGuard>

StartWindow::StartWindow(CourseChooser& chooser, RecentCourses& recent, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::StartWindow>()), m_chooser(chooser),
      m_recent(recent), m_model(new RecentCoursesModel(recent, this))
{
    ui->setupUi(this);
    setWindowTitle(appTitle());
    const QIcon icon = Icons::program();
    setWindowIcon(icon);
    ui->Logo->setPixmap(icon.pixmap(64, 64));
    ui->RecentList->setModel(m_model);

    connect(ui->ButtonOpen, &QPushButton::clicked, this,
            guarded(this, &StartWindow::ButtonOpenClick));
    connect(ui->ButtonCreate, &QPushButton::clicked, this,
            guarded(this, &StartWindow::ButtonCreateClick));
    connect(ui->ButtonDemo, &QPushButton::clicked, this,
            guarded(this, &StartWindow::ButtonDemoClick));
    connect(ui->ButtonOpenRecent, &QPushButton::clicked, this,
            guarded(this, &StartWindow::ButtonOpenRecentClick));
    connect(ui->ButtonForget, &QPushButton::clicked, this,
            guarded(this, &StartWindow::ButtonForgetClick));
    connect(ui->ButtonQuit, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->RecentList, &QListView::activated, this,
            guarded([this](const QModelIndex& index) { openRecent(index); }));
    connect(ui->RecentList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { updateButtons(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateButtons(); });

    if (m_model->rowCount() > 0)
        ui->RecentList->setCurrentIndex(m_model->index(0, 0));
    updateButtons();
}

StartWindow::~StartWindow() = default;

QString StartWindow::demoQuestion()
{
    return QStringLiteral("Демонстрационный курс можно открыть только для просмотра (записи "
                          "журнала и изменения не сохранятся после выхода) или скопировать в "
                          "свою папку и работать с копией.");
}

QString StartWindow::viewAnswer()
{
    return QStringLiteral("Только просмотр");
}

QString StartWindow::copyAnswer()
{
    return QStringLiteral("Скопировать в папку…");
}

QString StartWindow::cancelAnswer()
{
    return QStringLiteral("Отмена");
}

void StartWindow::ButtonOpenClick()
{
    FileDialogs::Request request;
    request.caption = QStringLiteral("Открыть курс");
    request.startFolder = QDir::homePath();
    const QString folder = FileDialogs::chooseFolder(this, request);
    if (!folder.isEmpty())
        attempt([&] { m_chooser.openFolder(folder); });
}

void StartWindow::ButtonCreateClick()
{
    FileDialogs::Request request;
    request.caption = QStringLiteral("Папка нового курса (пустая или новая)");
    request.startFolder = QDir::homePath();
    const QString folder = FileDialogs::chooseFolder(this, request);
    if (!folder.isEmpty())
        attempt([&] { m_chooser.createCourse(folder); });
}

void StartWindow::ButtonDemoClick()
{
    const QString answer =
        MessageBoxes::show(MessageBoxes::Icon::Question, appTitle(), demoQuestion(),
                           {viewAnswer(), copyAnswer(), cancelAnswer()});
    if (answer == viewAnswer()) {
        attempt([this] { m_chooser.openDemoReadOnly(); });
    } else if (answer == copyAnswer()) {
        FileDialogs::Request request;
        request.caption =
            QStringLiteral("Папка для копии демонстрационного курса (пустая или новая)");
        request.startFolder = QDir::homePath();
        const QString folder = FileDialogs::chooseFolder(this, request);
        if (!folder.isEmpty())
            attempt([&] { m_chooser.copyDemo(folder); });
    }
}

void StartWindow::ButtonOpenRecentClick()
{
    openRecent(ui->RecentList->currentIndex());
}

void StartWindow::ButtonForgetClick()
{
    const QString folder = m_model->folder(ui->RecentList->currentIndex().row());
    if (folder.isEmpty())
        return;
    m_recent.remove(folder);
    m_model->refresh();
}

void StartWindow::openRecent(const QModelIndex& index)
{
    const QString folder = m_model->folder(index.row());
    if (!folder.isEmpty())
        attempt([&] { m_chooser.openFolder(folder); });
}

void StartWindow::updateButtons()
{
    const bool selected = ui->RecentList->currentIndex().isValid();
    ui->ButtonOpenRecent->setEnabled(selected);
    ui->ButtonForget->setEnabled(selected);
}

void StartWindow::attempt(const std::function<void()>& step)
{
    // The list may have changed either way (a course added, a vanished one dropped).
    const auto refresh = qScopeGuard([this] { m_model->refresh(); });
    step();
    if (m_chooser.hasChoice())
        accept();
}
