// Click to painted preview: for each fixture photo, the time from a click on its row in the
// photo list until the preview box has painted it, and how long the click itself holds the
// window (the time until the window takes input again). Beside them, the same load done on
// the window's thread, as the preview once was: the window was held for all of it.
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
#include <vector>

#include "app/Application.h"
#include "app/FormControls.h"
#include "app/MainForm.h"
#include "app/PreviewLoader.h"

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
  std::vector<double> ClickReturns, Painted, OnWindowThread;
};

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

  const QDir photos(QStringLiteral(LARKSPAN_FIXTURES_DIR) + "/photos");
  const QStringList names = photos.entryList({"*.jpg"}, QDir::Files, QDir::Name);
  TfrmMain window(program.path() + u'/', services);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  Ui::TfrmMain* ui = window.Controls();
  for (const QString& name : names) ui->lvwPhotos->addItem(photos.filePath(name));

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

      QElapsedTimer load;
      load.start();
      const TPreviewPicture picture =
          LoadPreviewPicture(photos.filePath(names[row]), ui->pbxPreview->size());
      times[row].OnWindowThread.push_back(load.nsecsElapsed() / 1e6);
      if (!picture.Error.isEmpty()) ++errors;
    }
  }

  std::printf("Click to painted preview, median of %d rounds, ms\n\n", rounds);
  std::printf(
      "| photo | click holds the window | click to painted | load on the window's thread |\n");
  std::printf("|---|---|---|---|\n");
  double sumHeld = 0, sumPainted = 0, sumThread = 0, worstHeld = 0;
  for (int row = 0; row < names.size(); ++row) {
    const double held = Median(times[row].ClickReturns);
    const double painted = Median(times[row].Painted);
    const double thread = Median(times[row].OnWindowThread);
    sumHeld += held;
    sumPainted += painted;
    sumThread += thread;
    for (const double each : times[row].ClickReturns) worstHeld = std::max(worstHeld, each);
    std::printf("| %s | %.1f | %.1f | %.1f |\n", qPrintable(names[row]), held, painted, thread);
  }
  std::printf("| sum | %.1f | %.1f | %.1f |\n\n", sumHeld, sumPainted, sumThread);
  std::printf("Longest a click held the window: %.1f ms; errors: %d\n", worstHeld, errors);
  return errors == 0 ? 0 : 1;
}
