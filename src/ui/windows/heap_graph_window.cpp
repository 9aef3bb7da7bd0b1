/*
 * Plots heap figures as four line series on one pair of value axes. In heap-status mode the window
 * is fed from outside through addheappoint, one point per series per call. In reallocation mode
 * showEvent runs the reallocation test once and adds all its samples with one replace per series.
 * Both paths pass their bounds to fitaxes, which widens the earlier ranges once empty_ is false;
 * settitles names the series and hides the legend entries of untitled ones.
 */
#include "ui/windows/heap_graph_window.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QtCharts/QChartView>
#include <QtCharts/QLegendMarker>
#include <algorithm>
#include <cmath>

#include "ui/windows/window_placement.h"

namespace morvalen::ui {
namespace {

constexpr double gigascale = 1e-9;
const QColor lime(0, 255, 0);

// A 10 x 10 lime triangle on a transparent background, the point marker of the used series.
QImage limetriangle() {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(5, 0);
    path.lineTo(10, 10);
    path.lineTo(0, 10);
    path.closeSubpath();
    painter.fillPath(path, lime);
    return image;
}

}  // namespace

TForm3::TForm3(int32_t graphmode, QWidget* parent, int32_t reallocationsteps)
    : QDialog(parent),
      graphmode_(graphmode),
      reallocationsteps_(reallocationsteps),
      chart_(new QChart),
      chartview_(new QChartView(chart_, this)),
      axisx_(new QValueAxis),
      axisy_(new QValueAxis),
      btnok_(new QPushButton("ok", this)) {
    centrewhenshown(this);
    setWindowTitle("Graph of RAM use");
    resize(802, 433);
    chartview_->setGeometry(48, 16, 696, 336);
    btnok_->setGeometry(647, 374, 75, 25);
    connect(btnok_, &QPushButton::clicked, this, &TForm3::btnokClick);

    chart_->setTitle("HEAP STATUS");
    chart_->setTitleBrush(QBrush(Qt::blue));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    axisx_->setTitleText("User operations");
    axisy_->setTitleText("Gb");
    // Whole operations and array lengths: integer ticks only.
    axisx_->setLabelFormat("%d");
    axisx_->setTickType(QValueAxis::TicksDynamic);
    // Anchored at 0 with whole-number intervals, the ticks fall on integers.
    axisx_->setTickAnchor(0);
    axisx_->setTickInterval(1);
    axisy_->setLabelFormat("%g");
    chart_->addAxis(axisx_, Qt::AlignBottom);
    chart_->addAxis(axisy_, Qt::AlignLeft);

    for (QLineSeries*& s : series_) {
        s = new QLineSeries;
        chart_->addSeries(s);
        s->attachAxis(axisx_);
        s->attachAxis(axisy_);
    }
    // Colours after addSeries, which applies the theme's own.
    // The size series is drawn wider than the used series, which often lies on
    // it, so that its red stays visible around the lime.
    QPen red(Qt::red);
    red.setWidth(5);
    series_[1]->setPen(red);
    series_[1]->setPointsVisible(true);
    series_[1]->setMarkerSize(14);
    series_[2]->setColor(lime);
    series_[2]->setPointsVisible(true);
    series_[2]->setMarkerSize(10);
    series_[2]->setLightMarker(limetriangle());
    series_[3]->setColor(Qt::blue);
    series_[3]->setPointsVisible(true);
    settitles({"", "", "", ""});
    // A placeholder unit range: empty_ is still true, so the first real data replaces these bounds
    // instead of merging with them.
    fitaxes(0, 1, 0, 1);
}

void TForm3::settitles(const char* const (&titles)[4]) {
    for (size_t i = 0; i < series_.size(); ++i) {
        series_[i]->setName(titles[i]);
        // An untitled series keeps no empty entry in the legend.
        for (QLegendMarker* marker : chart_->legend()->markers(series_[i])) {
            marker->setVisible(titles[i][0] != '\0');
        }
    }
}

void TForm3::fitaxes(double minx, double maxx, double miny, double maxy) {
    if (empty_) {
        minx_ = minx, maxx_ = maxx, miny_ = miny, maxy_ = maxy;
    } else {
        minx_ = std::min(minx_, minx), maxx_ = std::max(maxx_, maxx);
        miny_ = std::min(miny_, miny), maxy_ = std::max(maxy_, maxy);
    }
    // A flat range would give a zero span; 1 keeps the headroom above it positive.
    const double yspan = maxy_ > miny_ ? maxy_ - miny_ : 1;
    axisx_->setRange(minx_, maxx_ > minx_ ? maxx_ : minx_ + 1);
    // At most about ten ticks, each on a whole number.
    axisx_->setTickInterval(std::max(1.0, std::ceil((maxx_ - minx_) / 10.0)));
    // Zero stays in view and the top gets 5% of the span as headroom: 0 to 2 Gb becomes 0 to 2.1
    // before the nice numbers round it.
    axisy_->setRange(std::min(0.0, miny_), maxy_ + yspan * 0.05);
    axisy_->applyNiceNumbers();
}

void TForm3::addheappoint(int32_t x, const memory::HeapFigures& heap) {
    // The first operation names the three plotted series; series 0 stays untitled, hidden from the
    // legend and holding zeros.
    if (x == 1) {
        settitles({"", "Cur. heap size (Gb)", "Cur. heap used (Gb)", "Cur. heap free (Gb)"});
    }
    const double ys[4] = {0, static_cast<double>(heap.curheap) * gigascale,
                          static_cast<double>(heap.curheapused) * gigascale,
                          static_cast<double>(heap.curheapfree) * gigascale};
    for (size_t i = 0; i < series_.size(); ++i) series_[i]->append(x, ys[i]);
    const double maxy = *std::max_element(std::begin(ys), std::end(ys));
    // The x range starts at 1 unless a point left of it arrives.
    fitaxes(std::min(x, 1), x, 0, maxy);
    // Cleared only after fitaxes, so the first point replaces the constructor's placeholder range.
    empty_ = false;
}

void TForm3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once per window: a second run would draw its lines back over the first.
    if (graphmode_ == reallocationgraphmode && !experimentdone_) {
        experimentdone_ = true;
        runreallocationexperiment();
    }
}

void TForm3::runreallocationexperiment() {
    // Runs synchronously, so the window does not respond until the test returns.
    const std::vector<memory::ReallocationSample> samples =
        memory::runreallocationtest(reallocationsteps_);
    settitles({"Reallocations", "Curr heap size", "Curr. heap used", "Curr. heap free"});
    std::array<QList<QPointF>, 4> points;
    double maxy = 0;
    for (QList<QPointF>& p : points) p.reserve(static_cast<qsizetype>(samples.size()));
    for (const memory::ReallocationSample& s : samples) {
        // x is the array's length; the four y values are the sample's fields as they stand, with
        // no gigascale.
        const double x = s.length;
        const double ys[4] = {static_cast<double>(s.lastmovelength), static_cast<double>(s.curheap),
                              static_cast<double>(s.curheapused),
                              static_cast<double>(s.curheapfree)};
        for (size_t i = 0; i < points.size(); ++i) {
            points[i].append(QPointF(x, ys[i]));
            maxy = std::max(maxy, ys[i]);
        }
    }
    // Appending a list goes point by point (minutes for this many); replacing the
    // whole list at once takes milliseconds.
    for (size_t i = 0; i < series_.size(); ++i) {
        // Points already in the series are kept ahead of the new ones.
        QList<QPointF> all = series_[i]->points();
        all.append(points[i]);
        series_[i]->replace(all);
    }
    // With no samples, the axes and empty_ are left as they were.
    if (!samples.empty()) {
        fitaxes(1, samples.back().length, 0, maxy);
        empty_ = false;
    }
}

void TForm3::btnokClick() {
    // Only hidden: the window keeps its points, and experimentdone_ keeps a later show from
    // running the test again.
    hide();
}

}  // namespace morvalen::ui
