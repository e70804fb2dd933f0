#include "AnalysisTab.h"

#include "AnalysisCharts.h"
#include "AnalysisCsv.h"
#include "AnalysisReport.h"
#include "QuestionTableModel.h"

#include "app/FileDialogs.h"
#include "app/Globals.h"
#include "app/Guard.h"
#include "store/CourseDatabase.h"
#include "store/LkError.h"
#include "store/TDataModule2.h"
#include "teacher/ReportJob.h"

#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>

namespace {
const QString AllLessons = QStringLiteral("Все темы");

// Pictures are made at this resolution: an A4 page of 1240 × 1754 pixels.
constexpr int PictureDpi = 150;

[[noreturn]] void cannotCreate(const QString& path, const QString& reason)
{
    throw LkError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason),
        LkErrorKind::FileCreate);
}

QChartView* chartView(const QString& name, QWidget* parent)
{
    auto* view = new QChartView(parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(160, 150);
    return view;
}
} // namespace

AnalysisTab::AnalysisTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AnalysisTab"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Тема:"), this));
    m_lesson = new QComboBox(this);
    m_lesson->setObjectName(QStringLiteral("ComboLesson"));
    m_lesson->setMinimumContentsLength(28);
    m_lesson->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    top->addWidget(m_lesson, 1);
    m_step = new QComboBox(this);
    m_step->setObjectName(QStringLiteral("ComboStep"));
    m_step->addItem(QStringLiteral("По дням"), int(ProgressSeries::Step::Day));
    m_step->addItem(QStringLiteral("По неделям"), int(ProgressSeries::Step::Week));
    top->addWidget(m_step);
    const auto button = [this, top](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        top->addWidget(b);
        m_outputButtons << b;
        return b;
    };
    QPushButton* print = button("AnalysisPrint", QStringLiteral("Печать"));
    QPushButton* pdf = button("AnalysisPdf", QStringLiteral("PDF"));
    QPushButton* png = button("AnalysisPng", QStringLiteral("PNG"));
    QPushButton* csv = button("AnalysisCsv", QStringLiteral("CSV"));

    m_scope = new QLabel(this);
    m_scope->setObjectName(QStringLiteral("LabelScope"));

    m_model = new QuestionTableModel(this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(QuestionTableModel::SortRole);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("TableQuestions"));
    m_table->setModel(m_sorted);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(QuestionTableModel::Question, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setMinimumSectionSize(24);
    // Narrow columns for the figures, yet each wide enough for its whole title and the sort mark.
    const int widths[] = {30, 46, 56, 40, 42, 26, 26, 26, 26, 26, 32};
    const QFontMetrics titles(m_table->horizontalHeader()->font());
    for (int c = 0; c < int(std::size(widths)); ++c) {
        const QString title = m_sorted->headerData(c, Qt::Horizontal).toString();
        m_table->setColumnWidth(c, std::max(widths[c], titles.horizontalAdvance(title) + 14));
    }

    m_upper = new QSplitter(Qt::Horizontal);
    m_upper->addWidget(m_table);
    m_lower = new QSplitter(Qt::Horizontal);
    auto* both = new QSplitter(Qt::Vertical);
    both->addWidget(m_upper);
    both->addWidget(m_lower);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(m_scope);
    layout->addWidget(both, 1);

    for (QChart*& chart : m_charts)
        chart = new QChart;

    connect(m_lesson, &QComboBox::currentIndexChanged, this, guarded([this](int) { refresh(); }));
    connect(m_step, &QComboBox::currentIndexChanged, this, guarded([this](int) { showResult(); }));
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            guarded([this](const QModelIndex&, const QModelIndex&) { showOptions(); }));
    connect(print, &QPushButton::clicked, this, guarded(this, &AnalysisTab::printReport));
    connect(pdf, &QPushButton::clicked, this, guarded(this, &AnalysisTab::savePdf));
    connect(png, &QPushButton::clicked, this, guarded(this, &AnalysisTab::savePng));
    connect(csv, &QPushButton::clicked, this, guarded(this, &AnalysisTab::exportCsv));
}

AnalysisTab::~AnalysisTab()
{
    // A chart shown in a view goes with the view's scene; the others are the tab's own.
    for (int i = 0; i < ChartCount; ++i) {
        if (m_views[size_t(i)] == nullptr)
            delete m_charts[size_t(i)];
    }
}

void AnalysisTab::makeChartViews()
{
    if (m_views[Options] != nullptr)
        return;
    const std::pair<ChartSlot, const char*> names[] = {{Options, "ChartOptions"},
                                                       {Percents, "ChartPercents"},
                                                       {Grades, "ChartGrades"},
                                                       {Progress, "ChartProgress"}};
    for (const auto& [slot, name] : names) {
        m_views[slot] = chartView(QLatin1String(name), this);
        m_views[slot]->setChart(m_charts[slot]);
    }
    m_upper->addWidget(m_views[Options]);
    m_upper->setStretchFactor(0, 3);
    m_upper->setStretchFactor(1, 2);
    m_upper->setSizes({490, 270});
    m_lower->addWidget(m_views[Percents]);
    m_lower->addWidget(m_views[Grades]);
    m_lower->addWidget(m_views[Progress]);
    m_lower->setStretchFactor(0, 3);
    m_lower->setStretchFactor(1, 2);
    m_lower->setStretchFactor(2, 3);
    m_lower->setSizes({300, 170, 290});
}

void AnalysisTab::setFilterSource(std::function<AnalysisScope()> source)
{
    m_filterSource = std::move(source);
}

void AnalysisTab::filterChanged()
{
    m_stale = true;
    if (isVisible())
        refresh();
}

void AnalysisTab::showEvent(QShowEvent* event)
{
    makeChartViews();
    QWidget::showEvent(event);
    // The journal may have grown since: read it again each time the tab comes up.
    runGuarded([this] { refresh(); });
}

AnalysisScope AnalysisTab::scope() const
{
    AnalysisScope s = m_filterSource ? m_filterSource() : AnalysisScope{};
    s.lesson = m_lesson->currentIndex() > 0 ? m_lesson->currentText() : QString();
    return s;
}

QString AnalysisTab::scopeText() const
{
    const AnalysisScope& s = m_result.scope;
    QString text = s.allLessons() ? AllLessons : QStringLiteral("Тема: ") + s.lesson;
    QStringList filter;
    if (s.filtered && !s.student.isEmpty())
        filter << QStringLiteral("учащийся «%1»").arg(s.student);
    if (s.filtered && !s.group.isEmpty())
        filter << QStringLiteral("группа «%1»").arg(s.group);
    text += filter.isEmpty() ? QStringLiteral("; все учащиеся")
                             : QStringLiteral("; ") + filter.join(QStringLiteral(", "));
    return text;
}

void AnalysisTab::refresh()
{
    m_stale = false;
    CourseDatabase* db = DataModule2 ? DataModule2->ADOConnection1.get() : nullptr;
    if (!db || !db->isOpen()) {
        m_result = {};
        showResult();
        return;
    }
    ClassAnalysis analysis(*db);

    // The lessons to choose from; the choice stays where it was when it is still there, and
    // at first falls on the first lesson with a test.
    const QStringList lessons = analysis.lessons();
    const QString chosen = m_lesson->count() > 0 ? m_lesson->currentText() : QString();
    {
        const QSignalBlocker block(m_lesson);
        m_lesson->clear();
        m_lesson->addItem(AllLessons);
        m_lesson->addItems(lessons);
        int index = chosen.isEmpty() ? (lessons.isEmpty() ? 0 : 1) : m_lesson->findText(chosen);
        m_lesson->setCurrentIndex(std::max(index, 0));
    }
    m_result = analysis.analyse(scope());
    showResult();
}

void AnalysisTab::showResult()
{
    const int question = selectedQuestion();
    m_model->setQuestions(m_result.questions);
    m_scope->setText(scopeText() +
                     QStringLiteral(". Тестов: %1, средний балл %2 %")
                         .arg(m_result.grades.runs)
                         .arg(QuestionTableModel::number(m_result.grades.averagePercent, 1)) +
                     (m_result.scope.allLessons()
                          ? QStringLiteral(" (вопросы — по одной теме)")
                          : QStringLiteral(", ответов %1").arg(m_result.answers)));
    const auto step = ProgressSeries::Step(m_step->currentData().toInt());
    setChart(Percents, AnalysisCharts::percents(m_result.grades));
    setChart(Grades, AnalysisCharts::grades(m_result.grades));
    setChart(Progress, AnalysisCharts::progress(m_result.progress(step), step));

    // The same question stays selected when it is still there, else the first row.
    int row = m_sorted->rowCount() > 0 ? 0 : -1;
    for (int r = 0; r < m_sorted->rowCount(); ++r) {
        if (m_sorted->index(r, 0).data(QuestionTableModel::QuestionRole).toInt() == question)
            row = r;
    }
    if (row >= 0)
        m_table->setCurrentIndex(m_sorted->index(row, 0));
    showOptions();
}

int AnalysisTab::selectedQuestion() const
{
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? current.data(QuestionTableModel::QuestionRole).toInt() : 0;
}

void AnalysisTab::showOptions()
{
    const int question = selectedQuestion();
    const QuestionStats* stats = nullptr;
    for (const QuestionStats& q : m_result.questions) {
        if (q.question == question)
            stats = &q;
    }
    setChart(Options, AnalysisCharts::options(stats));
}

void AnalysisTab::setChart(ChartSlot slot, QChart* chart)
{
    // A view does not delete the chart it gives up.
    QChart* old = m_charts[slot];
    m_charts[slot] = chart;
    if (m_views[slot] != nullptr)
        m_views[slot]->setChart(chart);
    delete old;
}

QChart* AnalysisTab::optionsChart() const
{
    return m_charts[Options];
}
QChart* AnalysisTab::percentsChart() const
{
    return m_charts[Percents];
}
QChart* AnalysisTab::gradesChart() const
{
    return m_charts[Grades];
}
QChart* AnalysisTab::progressChart() const
{
    return m_charts[Progress];
}

std::shared_ptr<AnalysisReport> AnalysisTab::report() const
{
    return std::make_shared<AnalysisReport>(m_result, scopeText(),
                                            ProgressSeries::Step(m_step->currentData().toInt()));
}

ReportJob* AnalysisTab::job() const
{
    return m_job;
}

QString AnalysisTab::proposedPath(const QString& fileName) const
{
    return QDir::current().filePath(fileName);
}

void AnalysisTab::printReport()
{
    if (m_job)
        return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(report()->layout());
    QPrintDialog dialog(printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printOn(std::move(printer));
}

void AnalysisTab::printOn(std::unique_ptr<QPrinter> printer)
{
    if (m_job)
        return;
    const auto r = report();
    m_job = ReportJob::print(this, r, std::move(printer), 0, r->pageCount() - 1);
}

void AnalysisTab::savePdf()
{
    FileDialogs::Request request;
    request.startFolder = proposedPath(QStringLiteral("Анализ.pdf"));
    request.filter = QStringLiteral("Документ PDF|*.pdf");
    const QString path = FileDialogs::saveFile(this, request);
    if (!path.isEmpty())
        savePdfTo(path);
}

void AnalysisTab::savePdfTo(const QString& path)
{
    if (m_job)
        return;
    m_job = ReportJob::savePdf(this, report(), path);
}

void AnalysisTab::savePng()
{
    FileDialogs::Request request;
    request.startFolder = proposedPath(QStringLiteral("Анализ.png"));
    request.filter = QStringLiteral("Рисунок PNG|*.png");
    const QString path = FileDialogs::saveFile(this, request);
    if (!path.isEmpty())
        savePngTo(path);
}

void AnalysisTab::savePngTo(const QString& path)
{
    const auto r = report();
    const QRect page = r->layout().fullRectPixels(PictureDpi);
    QImage image(page.size(), QImage::Format_RGB32);
    image.setDotsPerMeterX(int(PictureDpi / 0.0254));
    image.setDotsPerMeterY(int(PictureDpi / 0.0254));
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        r->paintPage(painter, 0, PictureDpi, PictureDpi);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotCreate(path, file.errorString());
    if (!image.save(&file, "PNG") || !file.commit())
        cannotCreate(path, file.errorString());
}

void AnalysisTab::exportCsv()
{
    FileDialogs::Request request;
    request.startFolder = proposedPath(QStringLiteral("Анализ.csv"));
    request.filter = QStringLiteral("Таблица CSV|*.csv");
    const QString path = FileDialogs::saveFile(this, request);
    if (!path.isEmpty())
        exportCsvTo(path);
}

void AnalysisTab::exportCsvTo(const QString& path)
{
    AnalysisCsv::save(*m_sorted, path);
}
