// Click to painted preview: for each fixture photo and bitmap, the time from a click on its
// row in the photo list until the preview box has painted it, and how long the click itself
// holds the window (the time until the window takes input again). Beside them, the preview's
// load alone, and the fast load of the whole file that the preview made before it read a
// progressive JPEG's DC scans alone. Prints the load average at the start and the end.
//
// Usage: preview_bench [ROUNDS]   (offscreen unless QT_QPA_PLATFORM says otherwise)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/Application.h"
#include "app/FormControls.h"
#include "app/MainForm.h"
#include "app/PreviewLoader.h"
#include "imaging/PictureLoader.h"

namespace {

using namespace larkspan;

// Notes when the preview box is first painted with the picture asked for last.
class TPaintWatch : public QObject {
 public:
  qint64 PaintedAt = -1;
  const QElapsedTimer* Clock = nullptr;
  const TfrmMain* Window = nullptr;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && PaintedAt < 0 && !Window->PreviewPending())
      PaintedAt = Clock->nsecsElapsed();
    return false;
  }
};

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

struct TTimes {
  std::vector<double> ClickReturns, Painted, Load, WholeFile;
};

void PrintLoad(const char* When) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("Load average at the %s: %.2f %.2f %.2f\n", When, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  ApplyApplicationFont();
  QTemporaryDir settings, program;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QDir(program.path()).mkdir("schemes");
  int errors = 0;
  TWindowServices services = DefaultWindowServices();
  services.ErrorBox = [&errors](QWidget*, const QString&) { ++errors; };

  const QDir fixtures(QStringLiteral(LARKSPAN_FIXTURES_DIR));
  QStringList names;  // relative to the fixtures
  for (const char* folder : {"photos", "bitmaps"}) {
    const QDir dir(fixtures.filePath(QString::fromLatin1(folder)));
    for (const QString& name : dir.entryList({"*.jpg", "*.bmp"}, QDir::Files, QDir::Name))
      names.append(QString::fromLatin1(folder) + u'/' + name);
  }
  PrintLoad("start");
  TfrmMain window(program.path() + u'/', services);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  Ui::TfrmMain* ui = window.Controls();
  for (const QString& name : names) ui->lvwPhotos->addItem(fixtures.filePath(name));

  QElapsedTimer clock;
  clock.start();
  TPaintWatch watch;
  watch.Clock = &clock;
  watch.Window = &window;
  ui->pbxPreview->installEventFilter(&watch);
  QWidget* viewport = ui->lvwPhotos->viewport();
  std::vector<TTimes> times(names.size());
  for (int round = 0; round < rounds; ++round) {
    for (int row = 0; row < names.size(); ++row) {
      const QPoint at = ui->lvwPhotos->visualItemRect(ui->lvwPhotos->item(row)).center();
      watch.PaintedAt = -1;
      const qint64 start = clock.nsecsElapsed();
      QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
      const qint64 returned = clock.nsecsElapsed();
      while (window.PreviewPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      while (watch.PaintedAt < 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      times[row].ClickReturns.push_back((returned - start) / 1e6);
      times[row].Painted.push_back((watch.PaintedAt - start) / 1e6);

      const QString path = fixtures.filePath(names[row]);
      QElapsedTimer load;
      load.start();
      const TPreviewPicture picture = LoadPreviewPicture(path, ui->pbxPreview->size());
      times[row].Load.push_back(load.nsecsElapsed() / 1e6);
      if (!picture.Error.isEmpty()) ++errors;
      load.restart();
      QImage whole;
      LoadFittedBitmap(path, whole, ui->pbxPreview->width(), ui->pbxPreview->height(), true);
      times[row].WholeFile.push_back(load.nsecsElapsed() / 1e6);
    }
  }

  PrintLoad("end");
  std::printf("\nClick to painted preview, median of %d rounds, ms\n\n", rounds);
  std::printf(
      "| photo | click holds the window | click to painted | preview load | whole file, fast "
      "|\n");
  std::printf("|---|---|---|---|---|\n");
  double sumHeld = 0, sumPainted = 0, sumLoad = 0, sumWhole = 0, worstHeld = 0, worstPainted = 0;
  for (int row = 0; row < names.size(); ++row) {
    const double held = Median(times[row].ClickReturns);
    const double painted = Median(times[row].Painted);
    const double load = Median(times[row].Load);
    const double whole = Median(times[row].WholeFile);
    sumHeld += held;
    sumPainted += painted;
    sumLoad += load;
    sumWhole += whole;
    worstPainted = std::max(worstPainted, painted);
    for (const double each : times[row].ClickReturns) worstHeld = std::max(worstHeld, each);
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f |\n", qPrintable(names[row]), held, painted, load,
                whole);
  }
  std::printf("| sum | %.1f | %.1f | %.1f | %.1f |\n\n", sumHeld, sumPainted, sumLoad, sumWhole);
  std::printf(
      "Longest a click held the window: %.1f ms; slowest median click to paint: %.1f ms; "
      "errors: %d\n",
      worstHeld, worstPainted, errors);
  return errors == 0 ? 0 : 1;
}
