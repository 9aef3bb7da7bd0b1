#pragma once
// `TForm3`: how the program's heap evolves while memory is reserved and released,
// or, in its reallocation mode, where an array that grows one element at a time was
// moved by the allocator.

#include <QDialog>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <array>
#include <cstdint>

#include "memory/heap_figures.h"
#include "memory/reallocation_test.h"

class QChartView;
class QPushButton;

namespace morvalen::ui {

inline constexpr int32_t reallocationgraphmode = 0;
inline constexpr int32_t heapstatusgraphmode = 1;

class TForm3 : public QDialog {
    Q_OBJECT

  public:
    // `reallocationsteps` is the length the experiment grows the array to.
    explicit TForm3(int32_t graphmode, QWidget* parent = nullptr,
                    int32_t reallocationsteps = memory::reallocationsteps);

    int32_t graphmode() const { return graphmode_; }
    // One point per series at x = the "go" counter; y in bytes x 1e-9.
    void addheappoint(int32_t x, const memory::HeapFigures& heap);

    QChart* chart() const { return chart_; }
    // Chart1LineSeries1 ... Chart1LineSeries4 as index 0 to 3.
    QLineSeries* series(int index) const { return series_.at(static_cast<size_t>(index)); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void btnokClick();
    void runreallocationexperiment();
    void settitles(const char* const (&titles)[4]);
    void fitaxes(double minx, double maxx, double miny, double maxy);

    int32_t graphmode_;
    int32_t reallocationsteps_;
    bool experimentdone_ = false;
    QChart* chart_;
    QChartView* chartview_;
    QValueAxis* axisx_;
    QValueAxis* axisy_;
    std::array<QLineSeries*, 4> series_{};
    QPushButton* btnok_;
    bool empty_ = true;
    double minx_ = 0, maxx_ = 0, miny_ = 0, maxy_ = 0;
};

}  // namespace morvalen::ui
