// The drawing operations of the chart dialog, painted into an image and
// checked at computed pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/charts/KEL_ChartData.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "tests/support/TestEnv.h"

namespace test_chart_draw {

struct Value {
  const char* name;
  uint64_t value;
};

// The default n is larger than any list used here, so nothing is folded and each non-zero value
// gets its own entry. The drawing functions work on the display list, so it has to be built before
// they are called.
void Fill(KEL_ChartData* chart, const std::vector<Value>& values, uint32_t n = 100) {
  for (const auto& v : values) ASSERT_EQ(chart->AddValue(v.name, v.value, 0), 1);
  ASSERT_EQ(chart->LimitValues(UINT32_MAX), 1);
  ASSERT_EQ(chart->BuildDisplayList(n), 1);
}

// Corrections in percentage points, largest entry first. What small entries gain, the largest
// loses.
std::vector<double> Deltas(const KEL_ChartData& chart) {
  std::vector<double> out;
  for (auto* node = chart.m_display.GetHead(); node; node = node->GetNext()) out.push_back(node->GetItem()->delta);
  return out;
}

// Compares channel by channel and ignores alpha. The tolerance absorbs rounding in gradients.
bool Near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pixel at `degrees` (counter-clockwise from three o'clock) and
// `radius` from the centre.
QColor PolarPixel(const QImage& image, double cx, double cy, double degrees, double radius) {
  // Image rows grow downwards, so the sine is subtracted to make angles run counter-clockwise.
  const double a = degrees * M_PI / 180.0;
  return image.pixelColor(static_cast<int>(std::lround(cx + radius * std::cos(a))),
                          static_cast<int>(std::lround(cy - radius * std::sin(a))));
}

// The margins tell the first two palette rows apart even where a gradient lightens them: #6070C0
// has blue 192 against red 96 and green 112.
bool Blueish(QColor c) { return c.blue() > c.red() + 30 && c.blue() > c.green() + 20; }
bool Greenish(QColor c) { return c.green() > c.red() + 30 && c.green() > c.blue() + 30; }

constexpr int kW = 640, kH = 380;

TEST(ChartDraw, ThinSliceIsWidenedOnASmallPie) {
  KEL_ChartData chart;
  Fill(&chart, {{"big", 995}, {"small", 5}});
  QImage image(kW, kH, QImage::Format_ARGB32);
  QPainter p(&image);
  // A QImage created from a size holds undefined pixels, so InitChart has to paint the background
  // before anything is drawn on it.
  ASSERT_EQ(KEL_ChartDlg::InitChart(&chart, &p, kW, kH, 30, 20), 1);
  // Diameter 250: the minimum share is 2.0 percent.
  ASSERT_EQ(KEL_ChartDlg::DrawChartPie(&chart, &p, kW, kH, 10, 30, 250, 250), 1);
  // Painting has to be finished before the pixels are read.
  p.end();
  const auto deltas = Deltas(chart);
  ASSERT_EQ(deltas.size(), 2u);
  // The shares are 99.5 and 0.5 percent. The small one lacks 1.5 points to reach 2.0, and the
  // largest gives them up.
  EXPECT_NEAR(deltas[0], -1.5, 1e-9);
  EXPECT_NEAR(deltas[1], 1.5, 1e-9);

  // Centre (2m + 125, t + 2m + 125). The small slice spans from
  // 5644/16 degrees to 360 less the gaps; its middle is at about -3.6 degrees.
  const double cx = 20 + 125, cy = 30 + 20 + 125;
  EXPECT_TRUE(Blueish(PolarPixel(image, cx, cy, -3.6, 80))) << "the widened slice is drawn in row 1";
  EXPECT_TRUE(Greenish(PolarPixel(image, cx, cy, 180, 80)));
}

TEST(ChartDraw, NormalisationRefusesWhatTheLargestCannotGive) {
  // Created first, so it is in place when the refusal below is reported.
  qrxtest::ReportCapture reports;
  KEL_ChartData chart;
  // Ten entries of 1 percent each under a largest of 90: it must give 10 points.
  std::vector<Value> values = {{"big", 90}};
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (const char* name : names) values.push_back({name, 1});
  Fill(&chart, values);
  // The values add up to 100, so each small entry has 1 percent and needs 1 more point to reach
  // 2.0.
  EXPECT_EQ(KEL_ChartDlg::NormalizeDisplayList(&chart, 2.0), 1);
  EXPECT_NEAR(Deltas(chart)[0], -10.0, 1e-9);

  KEL_ChartData tight;
  Fill(&tight, {{"a", 3}, {"b", 1}, {"c", 1}, {"d", 1}});  // largest 50 percent, others 16.7
  // Each of the three others would need about 23.3 points, 70 in all, but the largest has only 50.
  EXPECT_EQ(KEL_ChartDlg::NormalizeDisplayList(&tight, 40.0), 0);
  EXPECT_TRUE(reports.Has("KEL_SqlChartsDlg::NormalizeDisplayList: invalid max value delta", 5));
}

TEST(ChartDraw, OneEntryIsAWholeDiscAndTheSeparatorFollowsTheList) {
  KEL_ChartData chart;
  Fill(&chart, {{"only", 10}});
  QImage image(kW, kH, QImage::Format_ARGB32);
  QPainter p(&image);
  KEL_ChartDlg::InitChart(&chart, &p, kW, kH, 30, 20);
  KEL_ChartDlg::DrawChartPie(&chart, &p, kW, kH, 10, 30, 250, 250);
  p.end();
  const double cx = 20 + 125, cy = 30 + 20 + 125;
  // No gap at angle 0, where the slices would start.
  EXPECT_TRUE(Greenish(PolarPixel(image, cx, cy, 0, 75)));
  EXPECT_TRUE(Greenish(PolarPixel(image, cx, cy, 0, 100)));
  // The only entry already has 100 percent, so nothing is widened.
  EXPECT_EQ(Deltas(chart), std::vector<double>{0.0});
  EXPECT_EQ(image.pixelColor(kW - 338, 100), QColor("#A0A0A0"));

  KEL_ChartData empty;
  QImage blank(kW, kH, QImage::Format_ARGB32);
  QPainter q(&blank);
  KEL_ChartDlg::InitChart(&empty, &q, kW, kH, 30, 20);
  q.end();
  // The same pixel that carried the separator above is plain background when the list is empty.
  // The frame and the bottom strip are painted regardless.
  EXPECT_EQ(blank.pixelColor(kW - 338, 100), QColor("#F0F0F0"));
  EXPECT_EQ(blank.pixelColor(0, 100), QColor("#A0A0A0"));
  EXPECT_EQ(blank.pixelColor(100, kH - 10), QColor("#E4E4E4"));
}

TEST(ChartDraw, BarsColoursAndMinimumHeight) {
  KEL_ChartData chart;
  // The values already fall from left to right, so a bar's index is its position here and "Others"
  // is bar 5.
  std::vector<Value> values = {{"e0", 100000}, {"e1", 9000}, {"e2", 8000}, {"e3", 7000}, {"e4", 6000},
                               {"Others", 5000}, {"e6", 4000}, {"e7", 3000}, {"e8", 1}};
  Fill(&chart, values);
  ASSERT_EQ(chart.m_display.GetCount(), 9u);
  const int m = 10, t = 30, aw = 400, ah = 250;
  QImage image(kW, kH, QImage::Format_ARGB32);
  QPainter p(&image);
  KEL_ChartDlg::InitChart(&chart, &p, kW, kH, 30, 20);
  ASSERT_EQ(KEL_ChartDlg::DrawChartBars(&chart, &p, kW, kH, m, t, aw, ah), 1);
  p.end();
  // Nine bars share the width with eight gaps of 8 pixels: (400 + 4 - 64) / 9 = 37, so bars start
  // 45 pixels apart.
  const int bw = (aw + 4 - 8 * 8) / 9;
  auto x = [&](int i) { return 2 * m + i * (bw + 8); };
  // The lowest pixel row of the bars, 30 + 20 + 250 - 1 = 299.
  const int bottom = t + 2 * m + ah - 1;

  // The tiny ninth bar is 3 pixels tall, in the first row's colours.
  EXPECT_EQ(image.pixelColor(x(8), bottom - 2), QColor("#40B020"));
  // In proportion, 1 of 100000 would be far less than a pixel of the 250. The minimum fills rows
  // 297 to 299, so row 296 is still background.
  EXPECT_EQ(image.pixelColor(x(8), bottom - 3), QColor("#F0F0F0"));
  EXPECT_EQ(image.pixelColor(x(0), bottom - 100), QColor("#40B020"));
  // "Others" is grey.
  EXPECT_EQ(image.pixelColor(x(5), bottom - 1), QColor("#808080"));
  // The middle stop follows the index's lightening factor (120 at 0, 130 at 8).
  const QColor middle0 = image.pixelColor(x(0) + bw / 2, bottom - 1);
  const QColor middle8 = image.pixelColor(x(8) + bw / 2, bottom - 1);
  // The left edge has the exact base colour, but the middle of a bar lies on an interpolated
  // gradient, so it is compared with a tolerance.
  EXPECT_TRUE(Near(middle0, QColor("#40B020").lighter(120))) << middle0.name().toStdString();
  EXPECT_TRUE(Near(middle8, QColor("#40B020").lighter(130))) << middle8.name().toStdString();
}

TEST(ChartDraw, LegendSwatches) {
  KEL_ChartData chart;
  Fill(&chart, {{"a", 50}, {"b", 30}, {"Other stuff", 20}});
  QImage image(kW, kH, QImage::Format_ARGB32);
  QPainter p(&image);
  KEL_ChartDlg::InitChart(&chart, &p, kW, kH, 30, 20);
  ASSERT_EQ(KEL_ChartDlg::DrawChartLegend(&chart, &p, kW, kH, 10, 30), 1);
  p.end();
  // The left edge of the swatches is 640 - 10 - 308 = 322 and the first one starts at 52. Rows are
  // 25 pixels apart, and each is sampled 5 pixels down.
  const int xL = kW - 10 - 308, y = 30 + 20 + 2;
  EXPECT_EQ(image.pixelColor(xL, y + 5), QColor("#40B020"));
  EXPECT_EQ(image.pixelColor(xL, y + 25 + 5), QColor("#6070C0"));
  // Grey instead of the third palette colour: a name that merely begins with "Other" is enough.
  EXPECT_EQ(image.pixelColor(xL, y + 50 + 5), QColor("#808080"));
}

}  // namespace
