// chart_bench: the chart's figures under QT_QPA_PLATFORM=offscreen, on a
// capture of about 1,000,000 type-1 records (realistic mix, made by
// kestrova-gencapture), each the median of RUNS runs (default 9):
//   - channel selection (chart refilled and painted), record and time axis;
//   - switching the time axis on (stamps read) and off;
//   - one zoom step and one pan step, paint included, in bar and line style,
//     on the record axis and on the time axis;
// and the chart's memory per record.
//
// Environment: KESTROVA_GENCAPTURE, KESTROVA_BENCH_TMP and RUNS as for
// window_bench; KESTROVA_BENCH_CHART_CAPTURE (the capture; default: generated
// in the scratch folder); KESTROVA_SHOTS (a folder: also writes the chart
// frame pictures chart-bars.png, chart-lines.png and chart-time.png there).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/benchsupport.h"
#include "ui/chart/chartwidget.h"
#include "ui/window/mainwindow.h"

using namespace kestrova;

namespace {

using bench::Generate;
using bench::Median;
using bench::Ms;

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = std::max(1, qEnvironmentVariableIntValue("RUNS") ? qEnvironmentVariableIntValue("RUNS") : 9);
  QString gen = qEnvironmentVariable("KESTROVA_GENCAPTURE");
  if (gen.isEmpty()) gen = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/kestrova-gencapture");
  QTemporaryDir ownTmp;
  QString tmp = qEnvironmentVariable("KESTROVA_BENCH_TMP");
  if (tmp.isEmpty()) tmp = ownTmp.path();
  QString capture = qEnvironmentVariable("KESTROVA_BENCH_CHART_CAPTURE");
  if (capture.isEmpty()) {
    // The realistic mix holds about 55 type-1 frames in 80 telemetry frames.
    capture = tmp + QStringLiteral("/window-1000000.kss");
    if (!QFileInfo::exists(capture) && !Generate(gen, {QStringLiteral("--records"), QString::number(1000000L * 80 / 55),
                                                       QStringLiteral("-o"), capture})) {
      std::fprintf(stderr, "chart_bench: cannot run %s\n", qPrintable(gen));
      return 1;
    }
  }

  MainWindow window;
  window.show();
  MainViewModel& m = window.Model();
  ChartWidget* chart = window.Chart();
  bench::OpenAndFinish(m, {capture});
  const std::size_t n = m.Records().Type1Count();
  const double mid = chart->PlotRect().center().x();

  auto selection = [&](bool time, double& paint) {
    chart->SetTimeAxis(time);
    std::vector<double> t, p;
    for (int r = 0; r < runs; ++r) {
      t.push_back(Ms([&] {
        m.Option1_Click(r % 2 ? 11 : 26);
        p.push_back(Ms([&] { chart->repaint(); }));
      }));
    }
    paint = Median(p);
    return Median(t);
  };
  // Zoom in step by step to about 1/50 of the span, then pan; each step painted.
  auto steps = [&](bool bars, bool time, double& zoom, double& pan) {
    m.SetBarStyle(bars);
    m.Option1_Click(11);
    chart->SetTimeAxis(time);
    std::vector<double> z, p;
    for (int r = 0; r < runs; ++r) {
      chart->ShowAll();
      chart->repaint();
      for (int k = 0; k < 18; ++k)
        z.push_back(Ms([&] {
          chart->ZoomAt(0.8, mid + 40 * (k % 3 - 1));
          chart->repaint();
        }));
      for (int k = 0; k < 10; ++k)
        p.push_back(Ms([&] {
          chart->PanBy(k < 5 ? 15 : -15);
          chart->repaint();
        }));
    }
    zoom = Median(z);
    pan = Median(p);
  };

  std::printf("Chart on %zu type-1 records (channel 11, %d x %d plot):\n\n", n, chart->PlotRect().width(),
              chart->PlotRect().height());
  std::printf("| step | record axis | time axis |\n|---|---:|---:|\n");
  double paintRecord = 0, paintTime = 0;
  selection(false, paintRecord);  // warm-up: the first fills after decoding are slower
  const double selTime = selection(true, paintTime);
  const double selRecord = selection(false, paintRecord);
  std::printf("| channel selection (chart painted) | %.2f ms | %.2f ms |\n", selRecord, selTime);
  std::printf("| of which painting the whole range | %.2f ms | %.2f ms |\n", paintRecord, paintTime);
  // Four channels stacked: the selection and three more strips, each filled
  // and painted; then a zoom step over all four.
  auto stacked = [&](bool time, double& zoom, double& add) {
    chart->SetTimeAxis(time);
    std::vector<double> t, z, a;
    for (int r = 0; r < runs; ++r) {
      t.push_back(Ms([&] {
        m.Option1_Click(r % 2 ? 11 : 26);
        a.push_back(Ms([&] {
          for (int ch : {12, 13, 14}) m.AddChartChannel(ch);
        }));
        chart->repaint();
      }));
      z.push_back(Ms([&] {
        chart->ZoomAt(0.8, mid);
        chart->repaint();
      }));
    }
    zoom = Median(z);
    add = Median(a);
    return Median(t);
  };
  double stackZoomRecord = 0, stackZoomTime = 0, addRecord = 0, addTime = 0;
  const double stackRecord = stacked(false, stackZoomRecord, addRecord);
  const double stackTime = stacked(true, stackZoomTime, addTime);
  std::printf("| four channels stacked (selection and three added, filled and painted) | %.2f ms | %.2f ms |\n",
              stackRecord, stackTime);
  std::printf("| of which adding the three (filled, summarised, not painted) | %.2f ms | %.2f ms |\n", addRecord,
              addTime);
  std::printf("| zoom step, four channels stacked, painted | %.2f ms | %.2f ms |\n", stackZoomRecord, stackZoomTime);
  m.Option1_Click(11);
  std::vector<double> on, off;
  for (int r = 0; r < runs; ++r) {
    // A type-2 channel in between: the type-1 stamps are read again.
    chart->SetTimeAxis(false);
    m.Option1_Click(35);
    m.Option1_Click(r % 2 ? 11 : 26);
    chart->repaint();
    on.push_back(Ms([&] {
      chart->SetTimeAxis(true);
      chart->repaint();
    }));
    off.push_back(Ms([&] {
      chart->SetTimeAxis(false);
      chart->repaint();
    }));
  }
  std::printf("| switching the time axis on (every stamp read), painted | | %.2f ms |\n", Median(on));
  std::printf("| switching it off, painted | %.2f ms | |\n", Median(off));
  for (bool bars : {true, false}) {
    double zr = 0, pr = 0, zt = 0, pt = 0;
    steps(bars, false, zr, pr);
    steps(bars, true, zt, pt);
    std::printf("| zoom step, %s, painted | %.2f ms | %.2f ms |\n", bars ? "bars" : "line", zr, zt);
    std::printf("| pan step, %s, painted | %.2f ms | %.2f ms |\n", bars ? "bars" : "line", pr, pt);
  }
  chart->SetTimeAxis(true);
  std::printf(
      "\nMemory: the fill's values 8 bytes per record; block summaries and time index %.3f bytes per "
      "record (%zu bytes).\n",
      static_cast<double>(chart->IndexBytes()) / static_cast<double>(std::max<std::size_t>(1, n)), chart->IndexBytes());

  const QString shots = qEnvironmentVariable("KESTROVA_SHOTS");
  if (!shots.isEmpty()) {
    // As an operator gets them: the check boxes, the marker on the shown record.
    auto* frame = window.findChild<QGroupBox*>(QStringLiteral("Frame1"));
    auto* bars = window.findChild<QCheckBox*>(QStringLiteral("Check1"));
    auto* time = window.findChild<QCheckBox*>(QStringLiteral("Check2"));
    auto shoot = [&](const QString& name) { frame->grab().save(shots + QLatin1Char('/') + name); };
    time->setChecked(false);
    bars->setChecked(false);
    bars->setChecked(true);
    m.Option1_Click(11);
    chart->ShowAll();
    m.SetScrollValue(static_cast<int>(n * 2 / 5));
    shoot(QStringLiteral("chart-bars.png"));
    bars->setChecked(false);
    shoot(QStringLiteral("chart-lines.png"));
    time->setChecked(true);
    // About half an hour around the shown record: its pass.
    for (int k = 0; k < 33; ++k) chart->ZoomAt(0.7, chart->PlotRect().center().x());
    m.SetScrollValue(static_cast<int>(n * 2 / 5) + 1);
    shoot(QStringLiteral("chart-time-pass.png"));
    // Half a day: passes and the gaps between them.
    for (int k = 0; k < 9; ++k) chart->ZoomAt(1 / 0.7, chart->PlotRect().center().x());
    shoot(QStringLiteral("chart-time-passes.png"));
    time->setChecked(false);
    bars->setChecked(true);
    shoot(QStringLiteral("chart-zoomed-bars.png"));
    // Dates and modes on the value axis, zoomed to about a hundred records.
    for (int ch : {2, 3}) {
      m.Option1_Click(ch);
      bars->setChecked(false);
      for (int k = 0; k < 40; ++k) chart->ZoomAt(0.8, chart->PlotRect().center().x());
      shoot(ch == 2 ? QStringLiteral("chart-rtc.png") : QStringLiteral("chart-mode.png"));
    }
  }
  return 0;
}
