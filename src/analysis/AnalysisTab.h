#pragma once

#include "ClassAnalysis.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class AnalysisReport;
class QChart;
class QChartView;
class QSplitter;
class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QuestionTableModel;
class ReportJob;

// The teacher window's "Анализ" tab: the question table of the chosen lesson's test (sortable),
// the options chart of the selected question, the grade histograms and the progress chart of
// the runs the journal tab's filter selects. Print, PDF and PNG go through the report page
// machinery, the table to CSV as the journal's. It reads the course database of the data
// module each time it is shown or the filter changes while it is shown.
class AnalysisTab : public QWidget
{
    Q_OBJECT
public:
    explicit AnalysisTab(QWidget* parent = nullptr);
    ~AnalysisTab() override;

    // The journal tab's filter (student, group, check box); the tab adds the lesson.
    void setFilterSource(std::function<AnalysisScope()> source);
    // The filter changed: read again now when the tab is shown, else when it is next shown.
    void filterChanged();
    // Reads the lessons and analyses the chosen one. Throws LkError.
    void refresh();

    const AnalysisResult& result() const { return m_result; }
    QuestionTableModel* model() const { return m_model; }
    QSortFilterProxyModel* sortedModel() const { return m_sorted; }
    // The question whose options the chart shows, 0 for none.
    int selectedQuestion() const;
    QChart* optionsChart() const;
    QChart* percentsChart() const;
    QChart* gradesChart() const;
    QChart* progressChart() const;
    // The printable analysis of what the tab shows.
    std::shared_ptr<AnalysisReport> report() const;
    // What the tab analyses, in words: the lesson and the filter.
    QString scopeText() const;

    void printReport();
    void printOn(std::unique_ptr<QPrinter> printer);
    void savePdf();
    void savePdfTo(const QString& path);
    void savePng();
    // The first page of the report (figures and charts) as a picture. Throws LkError.
    void savePngTo(const QString& path);
    void exportCsv();
    void exportCsvTo(const QString& path);
    // The output under way (PDF, print run), if any.
    ReportJob* job() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showResult();
    void showOptions();
    enum ChartSlot { Options, Percents, Grades, Progress, ChartCount };
    void setChart(ChartSlot slot, QChart* chart);
    void makeChartViews();
    QString proposedPath(const QString& fileName) const;
    AnalysisScope scope() const;

    std::function<AnalysisScope()> m_filterSource;
    AnalysisResult m_result;
    bool m_stale = true;
    QComboBox* m_lesson = nullptr;
    QComboBox* m_step = nullptr;
    QLabel* m_scope = nullptr;
    QTableView* m_table = nullptr;
    QuestionTableModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    // The charts, and their views once the tab is first shown: a teacher window that never
    // comes to this tab makes no chart views (they slow the program's start).
    std::array<QChart*, ChartCount> m_charts{};
    std::array<QChartView*, ChartCount> m_views{};
    QSplitter* m_upper = nullptr;
    QSplitter* m_lower = nullptr;
    QList<QPushButton*> m_outputButtons;
    QPointer<ReportJob> m_job;
};
