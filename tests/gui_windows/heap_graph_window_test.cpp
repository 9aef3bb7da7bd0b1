/*
 * Tests TForm3 in its two modes. In heap-status mode, the test adds points by hand through
 * addheappoint, taking x from each MemoryLoad::go outcome's gocounter and y from its heap figures.
 * The checks cover four series with fixed titles, colours and markers, y values in Gb (bytes times
 * 1e-9), and a hidden first series kept at zero. In reallocation mode, the window fills every
 * series itself when first shown, with the point count given to the constructor. Hiding the window
 * and showing it again keeps the existing points and adds none.
 */
#include "ui/windows/heap_graph_window.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QtCharts/QLegendMarker>
#include <vector>

#include "common/temp_workdir.h"
#include "control/program_state.h"
#include "memory/memory_load.h"

namespace morvalen::ui {
namespace {

TEST(HeapGraphWindowTest, ThreeGoClicksDrawThreePointsPerSeriesInTheirLooks) {
    tests::TempWorkdir workdir;  // the memory log goes there
    control::ProgramState state;
    // The load works on the same program state as the rest of the test.
    memory::MemoryLoad load{state, {}};
    TForm3 graph(heapstatusgraphmode);
    std::vector<memory::GoOutcome> outcomes;
    for (int i = 0; i < 3; ++i) {
        outcomes.push_back(load.go("0.125", true));
        // Each go call gives one point per series: x from gocounter, y from the heap figures.
        graph.addheappoint(outcomes.back().gocounter, outcomes.back().heap);
    }

    EXPECT_EQ(graph.windowTitle(), "Graph of RAM use");
    EXPECT_EQ(graph.chart()->title(), "HEAP STATUS");
    ASSERT_EQ(graph.chart()->series().size(), 4);
    const char* titles[4] = {"", "Cur. heap size (Gb)", "Cur. heap used (Gb)",
                             "Cur. heap free (Gb)"};
    // Series 0 is compared with its own colour, so any colour passes for it. The other three must
    // be red, lime and blue.
    const QColor colours[4] = {graph.series(0)->color(), Qt::red, QColor(0, 255, 0), Qt::blue};
    for (int s = 0; s < 4; ++s) {
        QLineSeries* series = graph.series(s);
        EXPECT_EQ(series->name(), titles[s]) << s;
        EXPECT_EQ(series->color(), colours[s]) << s;
        // Only the three named series show point markers. Series 0, the unnamed zero line, shows
        // none.
        EXPECT_EQ(series->pointsVisible(), s != 0) << s;
        EXPECT_FALSE(series->pointLabelsVisible()) << s;
        ASSERT_EQ(series->count(), 3) << s;
        // gocounter counts from 1, so the three points sit at x = 1, 2, 3.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(series->at(i).x(), i + 1) << s;
    }
    // Series 0's legend marker is hidden as well, so its empty name never shows.
    EXPECT_FALSE(graph.chart()->legend()->markers(graph.series(0)).front()->isVisible());
    // Lime triangles, 10 by 10.
    const QImage triangle = graph.series(2)->lightMarker();
    ASSERT_EQ(triangle.size(), QSize(10, 10));
    EXPECT_EQ(graph.series(2)->markerSize(), 10);
    EXPECT_EQ(triangle.pixelColor(5, 8), QColor(0, 255, 0));
    // A lime pixel near the base and a transparent corner show the marker is drawn as a shape, not
    // a filled square.
    EXPECT_EQ(triangle.pixelColor(0, 0).alpha(), 0);

    for (int i = 0; i < 3; ++i) {
        const memory::HeapFigures& heap = outcomes[static_cast<size_t>(i)].heap;
        EXPECT_EQ(graph.series(0)->at(i).y(), 0);
        // Bytes become Gb by multiplying by 1e-9, so 2000000000 bytes gives 2.0, as the next test
        // checks.
        EXPECT_DOUBLE_EQ(graph.series(1)->at(i).y(), heap.curheap * 1e-9);
        EXPECT_DOUBLE_EQ(graph.series(2)->at(i).y(), heap.curheapused * 1e-9);
        EXPECT_DOUBLE_EQ(graph.series(3)->at(i).y(), heap.curheapfree * 1e-9);
    }
    // Two more blocks of 0.125 x 1024^3 bytes (0.268e9) in use at the third point.
    EXPECT_GT(graph.series(2)->at(2).y() - graph.series(2)->at(0).y(), 0.26);
}

TEST(HeapGraphWindowTest, OkHidesAndShowFindsTheSameWindowWithItsPoints) {
    TForm3 graph(heapstatusgraphmode);
    memory::HeapFigures heap;
    heap.curheap = 2000000000;
    graph.addheappoint(1, heap);
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
    // The form's only push button is its OK button.
    graph.findChild<QPushButton*>()->click();
    EXPECT_FALSE(graph.isVisible());
    graph.show();
    EXPECT_TRUE(graph.isVisible());
    // The point added before the hide is still there after showing again.
    EXPECT_EQ(graph.series(1)->count(), 1);
    EXPECT_DOUBLE_EQ(graph.series(1)->at(0).y(), 2.0);
}

TEST(HeapGraphWindowTest, ReallocationModeRunsTheExperimentOnceWhenShown) {
    // The third argument sets how many points the experiment produces: 3000 here.
    TForm3 graph(reallocationgraphmode, nullptr, 3000);
    // Nothing is computed at construction; the experiment waits for the first show.
    EXPECT_EQ(graph.series(0)->count(), 0);
    graph.show();
    const char* titles[4] = {"Reallocations", "Curr heap size", "Curr. heap used",
                             "Curr. heap free"};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(graph.series(s)->name(), titles[s]);
        ASSERT_EQ(graph.series(s)->count(), 3000) << s;
        EXPECT_EQ(graph.series(s)->at(2999).x(), 3000);
    }
    // The first point's y is 1, and the last one's y is at most the point count.
    EXPECT_EQ(graph.series(0)->at(0).y(), 1);
    EXPECT_LE(graph.series(0)->at(2999).y(), 3000);
    graph.hide();
    graph.show();
    // Showing the window again does not rerun the experiment or add points.
    EXPECT_EQ(graph.series(0)->count(), 3000);
}

}  // namespace
}  // namespace morvalen::ui
